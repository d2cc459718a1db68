#pragma once

#include "system/platform.h"

#include <QFile>
#include <QList>

// A platform whose answers each test sets, and which records what it was asked to start.
class FakePlatform : public Platform
{
public:
    struct Started {
        QString program;
        QStringList arguments;
    };

    Version version{true, 10, 0, 19045};
    AdministratorAnswer admin{1, 0, false};
    quint64 free = quint64(1) << 40;
    QString programFiles;   // null: no such folder
    bool startSucceeds = true;
    mutable QList<Started> started;
    mutable QStringList freeSpaceQueries;
    PublisherCheck publisher;         // not applicable, as on Linux
    mutable QStringList checkedFiles; // the open files the check was handed

    Version windowsVersion() const override { return version; }
    AdministratorAnswer administrator() const override { return admin; }
    quint64 freeBytes(const QString &canonicalPath) const override
    {
        freeSpaceQueries.append(canonicalPath);
        return free;
    }
    QString programFilesDir() const override { return programFiles; }
    bool startDetached(const QString &program, const QStringList &arguments) const override
    {
        started.append({program, arguments});
        return startSucceeds;
    }
    PublisherCheck checkPublisher(const QFile *setupProgram) const override
    {
        if (setupProgram && setupProgram->isOpen())
            checkedFiles.append(setupProgram->fileName());
        return publisher;
    }
};
