#pragma once

#include "testservices.h"
#include "ui/orbmini.h"

#include <QDir>
#include <QMetaObject>
#include <QTemporaryDir>

#include <memory>

// A window built on test services, with a Program Files folder whose name holds a
// space (as the real one does), and the client's reports delivered by hand.
struct WindowRun {
    QTemporaryDir programFiles{QDir::tempPath() + QStringLiteral("/Program Files XXXXXX")};
    TestServices test;
    std::unique_ptr<OrbMini> window;

    WindowRun()
    {
        test.platform.programFiles = programFiles.path();
        window = std::make_unique<OrbMini>(nullptr, Qt::WindowFlags(), test.services());
    }

    bool requestFinished(int requestId, bool error)
    {
        return QMetaObject::invokeMethod(window.get(), "downloadFinished", Q_ARG(int, requestId),
                                         Q_ARG(bool, error));
    }

    bool done(bool error)
    {
        return QMetaObject::invokeMethod(window.get(), "allDone", Q_ARG(bool, error));
    }
};
