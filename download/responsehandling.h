#pragma once

#include <QString>

#include <optional>

struct ChecksumInfo;

// A Content-Range value: "bytes FIRST-LAST/COMPLETE" (COMPLETE "*" when the server
// does not know it), or "bytes */COMPLETE" as a 416 names the whole length.
struct ContentRange {
    qint64 first = -1; // -1, like last, in the "*/COMPLETE" form
    qint64 last = -1;
    qint64 completeLength = -1; // -1 for "*"
};

// Null when the value is missing or not of that form, or names a range that ends
// before it starts or past the complete length.
std::optional<ContentRange> parseContentRange(const QString &value);

// What the session knows when a response header arrives.
struct ResponseFacts {
    int status = 0;
    bool setupRequest = false;      // a setup-program request, not the checksum file
    bool firstSetupRequest = false; // the first setup-program request of the run
    bool fileHasContent = false;    // the setup file held bytes when the request started
    qint64 rangeFrom = -1;          // the request's "Range: bytes=N-"; -1 without one
    qint64 expectedSize = 0;        // the setup program's size from the checksum file
    qint64 contentLength = -1;      // the response's Content-Length; -1 when absent
    QString contentRange;           // the response's lines; null when absent
    QString contentEncoding;
};

enum class ResponseRefusal {
    None,
    Status,     // an error page or any other answer that is no setup program
    Redirect,   // the program has moved; redirects are not followed
    Encoded,    // a compressed body, which nothing here decodes
    WrongRange, // a 206 that is not the range asked for
    NotTheProgram, // a body whose announced length is not what was asked for: a
                   // sign-in or error page a network put in the program's place
};

// What the session does with a response header.
struct ResponseHandling {
    ResponseRefusal refusal = ResponseRefusal::None; // end the run before any byte of the body is stored
    bool rangeLines = false;         // write the "size=..., range=..." debug line
    bool startOver = false;          // the answer starts the program afresh: empty the file first
    bool askAfresh = false;          // the range can't be served: drop this answer and
                                     // ask for the whole program without a range
    bool retryLater = false;         // a busy or failing server: rather than the refusal
                                     // or the stored answer, ask again after a wait
};

ResponseHandling handleResponse(const ResponseFacts &facts);

// What the checksum file's answer said besides its body.
struct ChecksumAnswer {
    int status = 0; // 0: no answer came
    QString reasonPhrase;
    QString contentEncoding;
    QString location;
};

// Why a checksum file was refused, for the debug output: its answer's status, encoding
// or redirect when they explain it, else the key it lacks. `stored`: a file arrived.
QString checksumRefusalReason(const ChecksumAnswer &answer, const ChecksumInfo &info, bool stored);
