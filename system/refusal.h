#pragma once

#include "system/exitcodes.h"

#include <QMetaType>
#include <QString>

// What ends a run: the box the user reads and the code the process ends with. Every
// layer words its own refusals; the window alone shows them and ends the process.
struct Refusal {
    enum class Box {
        CriticalClose, // refused before or at the start of a download
        WarningOk,     // a running download or the hand-off failed
        CriticalOk,    // this Windows cannot run the installer; shown without a parent
    };

    Box box = Box::CriticalClose;
    QString title;
    QString text;
    ExitCode code = ExitCode::DownloadFailed;
};

Q_DECLARE_METATYPE(Refusal)
