#pragma once

#include <QString>
#include <QtGlobal>

// The bar's range before the checksum file names the real size: 50 MiB.
constexpr int initialTotalBytes = 52428800;

// What the progress page knows at a display tick. Byte counts are doubles because
// all display arithmetic is done in double precision; times are milliseconds.
struct ProgressSample {
    qint64 elapsedMs = 0;       // since the download started
    qint64 resumeElapsedMs = 0; // elapsedMs when the current request started or resumed
    double startBytes = 0.0;    // bytes present when the current request started (or paused)
    double currentBytes = -1.0; // bytes present now
    double totalBytes = initialTotalBytes;
    bool paused = false;
};

// The four texts of the figure row. A null text means: leave that label as it is.
struct ProgressFigures {
    QString elapsed;
    QString remaining;
    QString speed;
    QString downloaded;
};

ProgressFigures progressFigures(const ProgressSample &sample);

// What a screen reader hears for a figure: its caption without the colon, then the value
// as shown, without the padding that only lines the figures up ("Downloaded 10.0/50.0 MB").
QString spokenFigure(const QString &caption, const QString &value);

// A time as the clock face shows it: hh:mm:ss, modulo 24 hours, negative times
// counting back from midnight.
QString clockText(qint64 ms);

// One stall check over the bytes seen by the previous one, `sinceLastCheckMs` after it,
// with checks due every `intervalMs`. Returns true when this is the third check in a
// row without new bytes; a paused check, or one that came far later than it was due
// (the process did not run meanwhile), starts the count over.
bool countStallCheck(double currentBytes, bool paused, qint64 sinceLastCheckMs, qint64 intervalMs,
                     double &lastSeenBytes, int &stallCount);
