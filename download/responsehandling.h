#pragma once

// What the window does with a response header.
struct ResponseHandling {
    bool refuse = false;     // end the run: the body is not the setup program
    bool rangeLines = false; // write the "size=..., range=..." debug line
    bool startOver = false;  // the server ignored the range: empty the file first
};

// `setupRequest`: the response belongs to a setup-program request, not to the
// checksum file; `firstSetupRequest`: the first of the run; `fileHasContent`: the
// setup file held bytes when the request started.
ResponseHandling handleResponse(int status, bool setupRequest, bool firstSetupRequest, bool fileHasContent);

