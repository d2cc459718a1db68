#pragma once

// Which of the session's requests a finished id belongs to.
enum class FinishedRequest {
    StartUp,      // the host (and user) setting queued by the constructor
    Checksum,     // the checksum file
    SetupProgram, // the first setup-program request or one queued by Resume
};

// Told apart by the id the client gave the checksum request (0 while it is not sent):
// everything before it was queued at start-up, everything after it fetches the setup
// program. Counting positions would break when the URL carries a user name.
FinishedRequest classifyFinishedRequest(int requestId, int checksumRequestId);
