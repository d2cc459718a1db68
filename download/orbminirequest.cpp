#include "ui/orbmini.h"

// Placeholder until the setup-program request is written.
void OrbMini::startDownload(bool) {}
void OrbMini::downloadHeader(const HttpResponseHeader &) {}
void OrbMini::downloadProgress(int, int) {}
