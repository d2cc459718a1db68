#pragma once

#include "net/httpclient.h"
#include "system/regularfile.h"

#include <QString>

#include <optional>

// The texts of the boxes that end a download, in the window's translation context.
QString setupFileNotWritableText();
QString refusedStatusText();
// The refused-status box for a redirect, which is not followed: it names the answer.
QString redirectedText(int status, const QString &reasonPhrase);
// A page came in the setup program's place, as a network that wants a sign-in sends.
QString pageInsteadOfProgramText();
QString notEnoughSpaceText();
QString serverBusyText();
QString downloadIncompleteText();
QString downloadCorruptText();
QString connectionFailedText();
// The download folder, or the file at `path` in it, cannot be used, and why: a link or
// something else in its place, or the system's reason.
QString downloadFolderErrorText(const QString &path, const PathCheck &check, bool isFolder);
// The setup program does not carry the publisher's signature and was not started.
QString setupNotSignedText();
// The proxy at `proxy` ("host:port") wanted credentials that were declined or not accepted.
QString proxySignInRefusedText(const QString &proxy);
// Another installer holds the download folder's lock.
QString downloadInProgressText();

// The message for a failed request: none for an aborted one (Pause, a refusal, the
// stall watch), which is not a failure of its own.
std::optional<QString> requestFailureText(HttpClient::Error code, const QString &clientText);
