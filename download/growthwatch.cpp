/*
 * Remembers the largest size and when it was reached: after 500 bytes, a file restarted from 0
 * counts again at 501.
 */
#include "download/growthwatch.h"

GrowthWatch::GrowthWatch(qint64 sizeAtStart, qint64 nowMs) : m_largest(sizeAtStart), m_grewAtMs(nowMs) {}

bool GrowthWatch::sizeSeen(qint64 size, qint64 nowMs)
{
    if (size <= m_largest)
        return false;
    m_largest = size;
    m_grewAtMs = nowMs;
    return true;
}

bool GrowthWatch::stalledFor(qint64 windowMs, qint64 nowMs) const
{
    return nowMs - m_grewAtMs >= windowMs;
}
