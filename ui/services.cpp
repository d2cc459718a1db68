/*
 * Carries out a refusal through replaceable parts, and assembles the real ones. refuse() picks the
 * box by kind, then calls endProcess, so dialogs and endProcess must both be set before it runs;
 * production() fills every field.
 */
#include "ui/services.h"

#include "system/platform.h"
#include "system/powerrequest.h"
#include "system/refusal.h"
#include "system/taskbarprogress.h"
#include "ui/dialogs.h"

void Services::refuse(QWidget *parent, const Refusal &refusal) const
{
    switch (refusal.box) {
    case Refusal::Box::CriticalClose:
        dialogs->critical(parent, refusal.title, refusal.text, QMessageBox::Close);
        break;
    case Refusal::Box::WarningOk:
        dialogs->warning(parent, refusal.title, refusal.text, QMessageBox::Ok);
        break;
    case Refusal::Box::CriticalOk:
        // This system cannot run the installer at all: no window stands behind the box.
        dialogs->critical(nullptr, refusal.title, refusal.text, QMessageBox::Ok);
        break;
    }
    // An empty endProcess would throw std::bad_function_call here.
    endProcess(refusal.code);
}

Services Services::production()
{
    Services services;
    services.platform = &Platform::system();
    services.dialogs = &Dialogs::standard();
    services.taskbar = TaskbarProgress::system();
    services.power = PowerRequest::system();
    // The leading :: picks the global function; inside this class the plain name means the member.
    services.endProcess = [](ExitCode code) { ::endProcess(code); };
    return services;
}
