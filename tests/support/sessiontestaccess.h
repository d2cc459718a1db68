#pragma once

#include "download/downloadsession.h"

#include <QFile>

// Places the state that the requests of earlier steps would have left, so a test can
// hand the session one report of the client on its own.
class DownloadSessionTestAccess
{
public:
    static void setChecksumRequestId(DownloadSession &session, int id) { session.m_md5RequestId = id; }
    // The session's own file object for the checksum file, open for writing as the
    // checksum request leaves it; what a test writes to it may still be buffered.
    static QFile *openChecksumFile(DownloadSession &session)
    {
        delete session.tmpFile;
        session.tmpFile = new RegularFile(session.tmpFilePath());
        session.tmpFile->open(QIODevice::WriteOnly);
        return session.tmpFile;
    }
    // The setup program open for appending, as a setup-program request leaves it.
    static QFile *openSetupFile(DownloadSession &session)
    {
        delete session.setupFile;
        session.setupFile = new RegularFile(session.setupFilePath());
        session.setupFile->open(QIODevice::Append);
        return session.setupFile;
    }
    static RegularFile *&setupFile(DownloadSession &session) { return session.setupFile; }
    static bool holdsChecksumFile(const DownloadSession &session) { return session.tmpFile != nullptr; }
    static bool holdsSetupFile(const DownloadSession &session) { return session.setupFile != nullptr; }
    static void setDownloadComplete(DownloadSession &session, bool complete) { session.downloadComplete = complete; }
    static qint64 downloadSize(const DownloadSession &session) { return session.downloadSize; }
    // The size the checksum file named.
    static void setDownloadSize(DownloadSession &session, qint64 size) { session.downloadSize = size; }
    static QString expectedMd5(const DownloadSession &session) { return session.expectedMd5; }
    static int lastRequestId(const DownloadSession &session) { return session.lastRequestId; }
};
