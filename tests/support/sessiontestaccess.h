#pragma once

#include "digest/digestworker.h"
#include "download/downloadfolder.h"
#include "download/downloadsession.h"
#include "net/httpclient.h"

#include <QFile>

// Places the state that the requests of earlier steps would have left, so a test can
// hand the session one report of the client on its own.
class DownloadSessionTestAccess
{
public:
    static void setChecksumRequestId(DownloadSession &session, int id) { session.m_md5RequestId = id; }
    // The checksum file open for writing, as the checksum request leaves it; what a test
    // writes to it may still be buffered.
    static QFile *openChecksumFile(DownloadSession &session)
    {
        session.folder().openChecksumFile();
        return session.folder().checksumFile();
    }
    // The setup program open for appending, as a setup-program request leaves it.
    static QFile *openSetupFile(DownloadSession &session)
    {
        session.folder().releaseSetupFile();
        session.folder().openSetupFile();
        return session.folder().setupProgram();
    }
    static bool isComplete(const DownloadSession &session) { return session.downloadComplete; }
    static void setDownloadComplete(DownloadSession &session, bool complete) { session.downloadComplete = complete; }
    static qint64 downloadSize(const DownloadSession &session) { return session.downloadSize; }
    // The size the checksum file named.
    static void setDownloadSize(DownloadSession &session, qint64 size) { session.downloadSize = size; }
    static QString expectedMd5(const DownloadSession &session) { return session.expectedMd5; }
    // The digest the checksum file named.
    static void setExpectedMd5(DownloadSession &session, const QString &md5) { session.expectedMd5 = md5; }
    // The worker that computes the digests while the bytes arrive.
    static DigestWorker &digests(DownloadSession &session) { return *session.m_digests; }
    static int lastRequestId(const DownloadSession &session) { return session.lastRequestId; }
    // The session's own client, to watch it or ask what its last request ended with.
    static HttpClient *client(DownloadSession &session) { return session.netClient.get(); }
    // A wait before a retry runs.
    static bool waitsToRetry(const DownloadSession &session) { return session.m_retryTimer.isActive(); }
};
