#include "ui/orbmini.h"

// Placeholder until the hand-off is written.
void OrbMini::allDone(bool) {}
void OrbMini::launchSetup() {}
