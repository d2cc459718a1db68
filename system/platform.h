#pragma once

#include "system/publishercheck.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QFile;

// What the installer asks of the operating system. The production build gets the
// answers of the system it runs on; tests hand in their own.
class Platform
{
public:
    struct Version {
        bool ok = false; // false when the query itself failed
        quint32 major = 0;
        quint32 minor = 0;
        quint32 build = 0;
    };

    struct AdministratorAnswer {
        int flag = 0;   // 1 = administrator, 0 = not (also after any failure)
        int status = 0; // 0, or the failing call's status as an HRESULT
        bool functionsMissing = false; // the system lacks what the check needs
    };

    virtual ~Platform() = default;

    // The Windows version as the version gate sees it.
    virtual Version windowsVersion() const = 0;
    virtual AdministratorAnswer administrator() const = 0;
    // Bytes available to the calling user on the volume holding the folder; 0 when unknown.
    virtual quint64 freeBytes(const QString &canonicalPath) const = 0;
    // The Program Files folder as the system names it; a null string when there is none.
    virtual QString programFilesDir() const = 0;
    // Starts the program as an independent process; false when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments) const = 0;
    // Judges the setup program's publisher just before its start, reading the file held
    // open since its digest was checked (null when none is held).
    virtual PublisherCheck checkPublisher(const QFile *setupProgram) const = 0;

    // The answers of the system this build runs on.
    static const Platform &system();
};
