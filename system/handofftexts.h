#pragma once

#include <QString>

// The texts of the boxes of the hand-off, in the window's translation context.
QString errorAfterCompleteText();
QString setupNotStartedTitle();
QString setupNotStartedText();
