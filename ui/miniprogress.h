#pragma once

#include "download/stallwindow.h"
#include "ui/progressfigures.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace Ui { class MiniProgressClass; }

// The download progress page: banner, bar and the four figures, with the stall watch.
// Members named by the design keep their names; the others carry m_.
class MiniProgress : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniProgress)

public:
    // Milliseconds from any fixed point; only differences are used.
    using Clock = std::function<qint64()>;

    explicit MiniProgress(QWidget *parent = nullptr);
    ~MiniProgress() override;

    void startTiming();
    void pauseTiming();
    void resumeTiming();
    void stopTimers();
    void setRange(int minimum, int maximum);
    void setStartBytes(int bytes);
    void setProgress(int bytes);
    // The download waits `seconds` before it continues by itself: the page says so in
    // the figures' row and counts down; no speed is counted meanwhile. Ended by
    // retryStarted(), pauseTiming() or stopTimers().
    void showRetryWait(int seconds, bool serverBusy);
    // The request that continues the transfer is under way: its speed counts from now.
    void retryStarted();
    // While the run waits for the user (the proxy's sign-in), no stall check counts; the
    // count starts over once the wait has ended.
    void holdStallWatch(bool held);

    // Seams for tests: the clock and the two timer intervals.
    void setClock(Clock now);
    void setIntervals(int figuresMs, int bannerMs);

signals:
    // Nothing arrived for two banner intervals in a row while not paused; the timers
    // have stopped.
    void stalled();

protected slots:
    void onTimer();
    void onElapsedTimer();

private:
    void showBanner();
    // A null text leaves the figure as it is.
    void showFigure(QLabel *figure, const QLabel *caption, const QString &text);
    // What a screen reader calls each banner; one added later gets a name for all.
    static QString bannerName(int index);
    qint64 clockElapsed() const;
    void endRetryWait();
    void showRetryCountdown();

    std::unique_ptr<Ui::MiniProgressClass> ui;
    qint64 clockStartMs = 0;
    qint64 resumeElapsedMs = 0;
    QTimer m_bannerTimer;  // the banner's turn and the stall watch
    QTimer m_figuresTimer; // the four figures
    QTimer m_barPaint;     // the bar's next paint: at most one a frame
    double totalBytes = initialTotalBytes;
    double startBytes = 0.0;
    double lastSeenBytes = -2.0;
    double currentBytes = -1.0;
    int stallCount = 0;
    bool m_stallWatchHeld = false;
    qint64 m_lastCheckMs = 0; // clockElapsed() at the last stall check, or when the watch started
    int bannerIndex = 0;
    bool paused = false;

    // Over the middle of the figures' row, where the remaining time and the speed mean
    // nothing while waiting; laid over them, so that nothing else moves.
    QLabel *m_retryLine = nullptr;
    qint64 m_retryAtMs = -1; // clockElapsed() when the wait ends; -1: not waiting
    bool m_serverBusy = false;

    QElapsedTimer m_monotonic;
    Clock m_now;
    int m_figuresInterval = 1000;
    int m_bannerInterval = int(stallCheckInterval.count());
};
