#include "ui/progressfigures.h"

#include "download/stallwindow.h"

#include <QTime>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
constexpr double bytesPerKb = 1024.0;
constexpr double bytesPerMb = 1048576.0;

} // namespace

QString spokenFigure(const QString &caption, const QString &value)
{
    QString name = caption.trimmed();
    while (name.endsWith(u':'))
        name.chop(1);
    return name.trimmed() + u' ' + value.simplified().replace(QStringLiteral("/ "), QStringLiteral("/"));
}

QString clockText(qint64 ms)
{
    // QTime::addMSecs takes an int, so bring the time into one day first.
    return QTime(0, 0).addMSecs(int(ms % msPerDay)).toString(Qt::TextDate);
}

ProgressFigures progressFigures(const ProgressSample &sample)
{
    ProgressFigures figures;
    figures.elapsed = clockText(sample.elapsedMs);

    const double diff = sample.currentBytes - sample.startBytes;
    if (!(diff > 0) || sample.elapsedMs <= 0)
        return figures;

    figures.downloaded = QString::asprintf("%4.1f/%4.1f MB", sample.currentBytes / bytesPerMb,
                                           sample.totalBytes / bytesPerMb);

    // A tick in the same millisecond as the start or resume has no rate yet.
    const qint64 span = sample.elapsedMs - sample.resumeElapsedMs;
    if (span <= 0)
        return figures;

    const double rate = diff / double(span); // bytes per ms
    figures.speed = sample.paused ? QStringLiteral("0 KB/s")
                                  : QString::asprintf("%3.1f KB/s", rate / bytesPerKb * 1000.0);

    // A remaining time beyond what 32 bits of milliseconds hold keeps the old text.
    const double remaining = std::trunc((sample.totalBytes - sample.currentBytes) / rate);
    const bool fits = remaining >= double(std::numeric_limits<int>::min())
        && remaining <= double(std::numeric_limits<int>::max());
    if (!sample.paused && fits)
        figures.remaining = clockText(qint64(remaining));
    return figures;
}

bool countStallCheck(double currentBytes, bool paused, qint64 sinceLastCheckMs, qint64 intervalMs,
                     double &lastSeenBytes, int &stallCount)
{
    if (paused || cameLate(sinceLastCheckMs, intervalMs) || lastSeenBytes != currentBytes) {
        stallCount = 0;
        lastSeenBytes = currentBytes;
        return false;
    }
    return ++stallCount >= stallChecks;
}
