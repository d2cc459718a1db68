#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui { class MiniProgressClass; }
class OrbMini;

// The download progress page: banner, bar and the four figures, with the stall watch.
class MiniProgress : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniProgress)

public:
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

protected slots:
    void onTimer();
    void onElapsedTimer();

private:
    std::unique_ptr<Ui::MiniProgressClass> ui;
    OrbMini *mainWindow = nullptr;
};
