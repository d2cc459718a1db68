#pragma once

#include "app/services.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui { class MiniProgressClass; }
class OrbMini;

// The download progress page: banner, bar and the four figures, with the stall watch.
class MiniProgress : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniProgress)

public:
    // Milliseconds from any fixed point; only differences are used.
    using Clock = std::function<qint64()>;

    explicit MiniProgress(QWidget *parent = nullptr);
    ~MiniProgress() override;

    void setMainWindow(OrbMini *window);
    void startTiming();
    void pauseTiming();
    void resumeTiming();
    void stopTimers();
    void setRange(int minimum, int maximum);
    void setStartBytes(int bytes);
    void setProgress(int bytes);

    // Seams for tests: the clock, the two timer intervals, and the boxes and end of
    // the process used when no main window is set (a set window lends its own).
    void setClock(Clock now);
    void setIntervals(int figuresMs, int bannerMs);
    void setServices(const Services &services);

protected slots:
    void onTimer();
    void onElapsedTimer();

private:
    void showBanner();
    void stalled();
    qint64 clockElapsed() const;

    std::unique_ptr<Ui::MiniProgressClass> ui;
    OrbMini *mainWindow = nullptr;
    qint64 clockStartMs = 0;
    qint64 resumeElapsedMs = 0;
    QTimer timer;
    QTimer elapsedTimer;
    double totalBytes = 52428800.0;
    double startBytes = 0.0;
    double lastSeenBytes = -2.0;
    double currentBytes = -1.0;
    int stallCount = 0;
    int bannerIndex = 0;
    bool paused = false;

    QElapsedTimer m_monotonic;
    Clock m_now;
    int m_figuresInterval = 1000;
    int m_bannerInterval = 20000;
    Services m_services = Services::production();
};
