#include "ui/orbmini.h"

#include "download/downloadtexts.h"
#include "system/handofftexts.h"
#include "system/platform.h"
#include "ui/dialogs.h"

#include <QMessageBox>

void OrbMini::allDone(bool error)
{
    // An open confirmation must never outlive the hand-off or be taken as Yes.
    if (msgBox)
        msgBox->done(0);
    // The client also goes idle after its start-up setting, a pause or a failure.
    if (!downloadComplete)
        return;
    // A download found complete at the start leaves the page's timers running; no
    // stall warning may end the run while a box below is open.
    progressPage.stopTimers();
    if (error) {
        m_services.dialogs->warning(this, downloadErrorTitle(), errorAfterCompleteText(), QMessageBox::Ok);
        endRun(ExitCode::ErrorAfterComplete);
        return;
    }
    setVisible(false);
    if (!launchSetup())
        return;
    endRun(ExitCode::Success);
}

bool OrbMini::launchSetup()
{
    const QString setupPath = setupFilePath();
    // What is started must be what was verified: nothing put in its place since.
    if (m_verifiedSetup && !m_verifiedSetup->isStillAtItsPath()) {
        const PathCheck check = checkRegularFile(setupPath);
        if (check.outcome == PathCheck::Link || check.outcome == PathCheck::WrongKind) {
            refuseDownloadFolder(setupPath, check, false);
        } else {
            m_services.dialogs->warning(this, downloadErrorTitle(), downloadCorruptText(), QMessageBox::Ok);
            endRun(ExitCode::DownloadFailed);
        }
        return false;
    }
    // The path goes as it is: a platform that joins a command line quotes it there.
    const QStringList arguments{QStringLiteral("-device"), QStringLiteral("quex")};
    if (m_services.platform->startDetached(setupPath, arguments))
        return true;
    m_services.dialogs->warning(this, setupNotStartedTitle(), setupNotStartedText(), QMessageBox::Ok);
    endRun(ExitCode::SetupNotStarted);
    return false;
}
