#pragma once

#include "download/httpheader.h"

#include <QFileDevice>
#include <QString>
#include <QUrl>

// The setup-program request: the request line, then Host (the host alone), Accept,
// Accept-Language, Accept-Encoding and Connection. Range is added by the caller
// once it knows the file's size.
HttpRequestHeader setupRequestHeader(const QUrl &downloadUrl);
QString rangeValue(qint64 offset);

// Owner may write; everyone may read and run the setup program.
constexpr QFileDevice::Permissions setupFilePermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
}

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

// The texts of the request and response handling, in the window's context (the
// title is completiontexts.h's downloadErrorTitle).
QString setupFileNotWritableText();
// The refusal of an error status; the checksum file's busy text is another one.
QString refusedStatusText();
QString notEnoughSpaceText();
