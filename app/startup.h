#pragma once

class SingleApplication;
struct Services;

// Everything main does once the application object exists: hands over to a running
// instance, refuses an unsupported Windows, builds and shows the window and runs the
// event loop. Returns the process's exit code.
int runInstaller(SingleApplication &app, const Services &services);
