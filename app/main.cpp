#include "ui/services.h"
#include "app/singleapplication.h"
#include "app/startup.h"

int main(int argc, char *argv[])
{
    SingleApplication app(QStringLiteral("QVT Mini-Installer"), argc, argv);
    return runInstaller(app, Services::production());
}
