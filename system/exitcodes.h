#pragma once

// Every way the process can end, with the code the caller sees. Nothing else
// in the program knows these numbers.
enum class ExitCode : int {
    Success = 0,                  // cancelled by the user, setup started, or another instance woken
    UnsupportedWindows = -1,      // returned by main, the version gate refused
    NotAdministrator = 2,
    SetupFileNotWritable = 3,     // the setup file or the download folder can't be used, or is in use
    ServerBusy = 4,               // refused status code or unusable checksum file
    InsufficientDiskSpace = 5,
    DownloadFailed = 6,           // request error, wrong size or digest, or a stall
    ErrorAfterComplete = 7,
    SetupNotStarted = 8,
    SecurityFunctionsMissing = 9, // the administrator check cannot run on this Windows
};

constexpr int exitStatus(ExitCode code) { return static_cast<int>(code); }

// Ends the process at once with the code: the standard streams are flushed, the event
// loop is not left and nothing on disk is removed. No exit handler or library
// destructor runs: they only tidy up memory the system takes back anyway, some 80
// libraries' worth, which took milliseconds. The only caller of std::_Exit.
[[noreturn]] void endProcess(ExitCode code);
