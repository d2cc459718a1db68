#pragma once

#include <QtGlobal>

// Whether the setup file still grows: the measure the retries of one run are held to.
// Only growth past the largest size the file had in the run counts, so answers that
// start the file over and break off at the same place never pass for progress.
class GrowthWatch
{
public:
    // The file's size when the run's transfer starts, at that moment (milliseconds of
    // any steady clock).
    GrowthWatch(qint64 sizeAtStart, qint64 nowMs);

    // True when the file grew past its largest size.
    bool sizeSeen(qint64 size, qint64 nowMs);
    qint64 largestSize() const { return m_largest; }
    // No growth for the whole window.
    bool stalledFor(qint64 windowMs, qint64 nowMs) const;

private:
    qint64 m_largest;
    qint64 m_grewAtMs;
};
