#include "ui/miniprogress.h"

// Placeholder page until the progress page is written.
namespace Ui { class MiniProgressClass {}; }

MiniProgress::MiniProgress(QWidget *parent) : QWidget(parent) {}
MiniProgress::~MiniProgress() = default;
void MiniProgress::setMainWindow(OrbMini *window) { mainWindow = window; }
void MiniProgress::startTiming() {}
void MiniProgress::pauseTiming() {}
void MiniProgress::resumeTiming() {}
void MiniProgress::stopTimers() {}
void MiniProgress::setRange(int, int) {}
void MiniProgress::setStartBytes(int) {}
void MiniProgress::setProgress(int) {}
void MiniProgress::onTimer() {}
void MiniProgress::onElapsedTimer() {}
