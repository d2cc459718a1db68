#include "ui/orbmini.h"

// Placeholder until the completion handling is written.
void OrbMini::downloadFinished(int requestId, bool) { lastRequestId = requestId; }
