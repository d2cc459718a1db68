/*
 * Fills Services with the real implementations; it holds bare pointers, so both objects must
 * outlive it.
 */
#include "app/services.h"

#include "system/platform.h"
#include "ui/dialogs.h"

Services Services::production()
{
    Services services;
    services.platform = &Platform::system();
    services.dialogs = &Dialogs::standard();
    services.endProcess = [](ExitCode code) { ::endProcess(code); };
    return services;
}
