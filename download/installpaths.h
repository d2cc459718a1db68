#pragma once

#include <QString>

// The download folder below the Program Files folder: a null base (no such folder
// known) falls back to the temporary folder. The folder is created when missing.
QString installFolderFor(const QString &programFilesDir);

inline QString setupFileName() { return QStringLiteral("VantoriConnectSetup.exe"); }
inline QString recordFileName() { return QStringLiteral("VantoriConnectSetup.exe.md5"); }
inline QString tmpFileName() { return QStringLiteral("VantoriConnectSetup.exe.tmp"); }
// Held locked for a whole run, so that two installers never write the same files.
inline QString lockFileName() { return QStringLiteral("VantoriConnectSetup.exe.lock"); }
