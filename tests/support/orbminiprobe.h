#pragma once

#include "ui/orbmini.h"

// Lets tests reach the window's run state without widening its public interface.
struct OrbMiniProbe {
    static QFile *&setupFile(OrbMini &window) { return window.setupFile; }
    static MiniProgress &progressPage(OrbMini &window) { return window.progressPage; }
};
