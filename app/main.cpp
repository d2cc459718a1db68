/*
 * Runs the installer with the production services; keepStreamingMemory() comes first, before the
 * application object exists.
 */
#include "ui/services.h"
#include "app/singleapplication.h"
#include "app/startup.h"
#include "system/allocator.h"

int main(int argc, char *argv[])
{
    keepStreamingMemory();
    SingleApplication app(QStringLiteral("QVT Mini-Installer"), argc, argv);
    return runInstaller(app, Services::production());
}
