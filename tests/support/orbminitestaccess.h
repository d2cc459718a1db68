#pragma once

#include "ui/orbmini.h"

#include <QFile>
#include <QMessageBox>

// Places the run state that the wizard flow and the requests would have left, so a
// test can call one slot of the window on its own.
class OrbMiniTestAccess
{
public:
    static void setChecksumRequestId(OrbMini &window, int id) { window.m_md5RequestId = id; }

    // The window's own file object for the checksum file, open for writing as the
    // checksum request leaves it; what a test writes to it may still be buffered.
    static QFile *openChecksumFile(OrbMini &window)
    {
        delete window.tmpFile;
        window.tmpFile = new RegularFile(window.tmpFilePath());
        window.tmpFile->open(QIODevice::WriteOnly);
        return window.tmpFile;
    }

    // The setup program open for appending, as a setup-program request leaves it.
    static QFile *openSetupFile(OrbMini &window)
    {
        delete window.setupFile;
        window.setupFile = new RegularFile(window.setupFilePath());
        window.setupFile->open(QIODevice::Append);
        return window.setupFile;
    }

    static bool holdsChecksumFile(const OrbMini &window) { return window.tmpFile != nullptr; }
    static bool holdsSetupFile(const OrbMini &window) { return window.setupFile != nullptr; }
    static bool downloadComplete(const OrbMini &window) { return window.downloadComplete; }
    static void setDownloadComplete(OrbMini &window, bool complete) { window.downloadComplete = complete; }
    static qint64 downloadSize(const OrbMini &window) { return window.downloadSize; }
    // The size the checksum file named.
    static void setDownloadSize(OrbMini &window, qint64 size) { window.downloadSize = size; }
    static QString expectedMd5(const OrbMini &window) { return window.expectedMd5; }
    static int lastRequestId(const OrbMini &window) { return window.lastRequestId; }
    static RegularFile *&setupFile(OrbMini &window) { return window.setupFile; }
    static MiniProgress &progressPage(OrbMini &window) { return window.progressPage; }
};
