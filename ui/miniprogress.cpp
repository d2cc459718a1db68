#include "ui/miniprogress.h"

#include "system/producttexts.h"
#include "ui/flowtexts.h"
#include "ui/noticelabel.h"
#include "ui/picture.h"
#include "ui/progressfigures.h"
#include "ui_miniprogress.h"

#include <QFile>
#include <QLabel>
#include <QPalette>

#include <utility>

namespace {
// A frame of a 60 Hz display: the bar is painted no more often than it can be seen.
constexpr int barFrameMs = 16;
} // namespace

MiniProgress::MiniProgress(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MiniProgressClass>())
{
    ui->setupUi(this);

    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::All, QPalette::Window, QColor(38, 127, 157));
    setPalette(pagePalette);
    ui->progressBar->setTextVisible(false);
    setRange(0, initialTotalBytes);

    showFigure(ui->labelTimeElapsed, ui->label, ui->labelTimeElapsed->text());
    showFigure(ui->labelTimeRemaining, ui->label_2, ui->labelTimeRemaining->text());
    showFigure(ui->labelDownloadSpeed, ui->label_3, ui->labelDownloadSpeed->text());
    showFigure(ui->labelDownloaded, ui->label_4, ui->labelDownloaded->text());
    ui->progressBar->setAccessibleName(tr("Download progress"));
    // The focus waits here while nothing on the page can be pressed: a screen reader
    // then names the bar.
    setFocusProxy(ui->progressBar);

    m_retryLine = new NoticeLabel(this);
    m_retryLine->setObjectName(QStringLiteral("retryLine"));
    m_retryLine->setAutoFillBackground(true);
    m_retryLine->setAlignment(Qt::AlignCenter);
    m_retryLine->hide();

    m_monotonic.start();
    m_now = [this] { return m_monotonic.elapsed(); };
    showBanner();

    // A fast transfer reports many pieces a frame, and the bar repaints itself at once
    // for each, waiting for the display server every time: it is painted once a frame
    // instead, with the value of that moment.
    m_barPaint.setSingleShot(true);
    m_barPaint.setInterval(barFrameMs);
    connect(&m_barPaint, &QTimer::timeout, this, [this] { ui->progressBar->setUpdatesEnabled(true); });

    connect(&m_bannerTimer, &QTimer::timeout, this, &MiniProgress::onTimer);
    connect(&m_figuresTimer, &QTimer::timeout, this, &MiniProgress::onElapsedTimer);
}

MiniProgress::~MiniProgress()
{
    stopTimers();
}

void MiniProgress::setClock(Clock now)
{
    m_now = std::move(now);
}

void MiniProgress::setIntervals(int figuresMs, int bannerMs)
{
    m_figuresInterval = figuresMs;
    m_bannerInterval = bannerMs;
    if (m_bannerTimer.isActive())
        m_bannerTimer.start(m_bannerInterval);
}

qint64 MiniProgress::clockElapsed() const
{
    return m_now() - clockStartMs;
}

void MiniProgress::startTiming()
{
    clockStartMs = m_now();
    paused = false;
    resumeElapsedMs = clockElapsed();
    m_lastCheckMs = resumeElapsedMs;
    m_bannerTimer.start(m_bannerInterval);
    m_figuresTimer.start(m_figuresInterval);
}

void MiniProgress::pauseTiming()
{
    endRetryWait();
    startBytes = currentBytes;
    paused = true;
}

void MiniProgress::resumeTiming()
{
    paused = false;
    resumeElapsedMs = clockElapsed();
    m_lastCheckMs = resumeElapsedMs;
    m_bannerTimer.start(m_bannerInterval);
}

void MiniProgress::stopTimers()
{
    m_bannerTimer.stop();
    m_figuresTimer.stop();
    endRetryWait();
}

void MiniProgress::showRetryWait(int seconds, bool serverBusy)
{
    m_retryAtMs = clockElapsed() + qint64(seconds) * 1000;
    m_serverBusy = serverBusy;
    const QRect from = ui->label_2->geometry();
    const QRect to = ui->labelDownloadSpeed->geometry();
    m_retryLine->setGeometry(QRect(from.topLeft(), QPoint(to.right(), from.bottom())));
    // Painted like what shows behind the row (the page fills no background of its own),
    // so that the line reads as part of it.
    if (const QWidget *behind = parentWidget()) {
        QPalette linePalette = m_retryLine->palette();
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText})
            linePalette.setColor(role, behind->palette().color(role));
        m_retryLine->setPalette(linePalette);
    }
    showRetryCountdown();
    m_retryLine->show();
    m_retryLine->raise();
}

void MiniProgress::retryStarted()
{
    endRetryWait();
    // Only the bytes of the new request, over the time since it went out.
    startBytes = currentBytes;
    resumeElapsedMs = clockElapsed();
}

void MiniProgress::holdStallWatch(bool held)
{
    m_stallWatchHeld = held;
}

void MiniProgress::endRetryWait()
{
    m_retryAtMs = -1;
    m_retryLine->hide();
}

void MiniProgress::showRetryCountdown()
{
    const qint64 left = m_retryAtMs - clockElapsed();
    m_retryLine->setText(retryWaitText(int(qMax<qint64>((left + 999) / 1000, 1)), m_serverBusy));
}

void MiniProgress::setRange(int minimum, int maximum)
{
    ui->progressBar->setRange(minimum, maximum);
    totalBytes = maximum;
}

void MiniProgress::setStartBytes(int bytes)
{
    startBytes = bytes;
}

void MiniProgress::setProgress(int bytes)
{
    currentBytes = bytes;
    // The bar holds the value at once; it shows with the frame's paint.
    ui->progressBar->setUpdatesEnabled(false);
    ui->progressBar->setValue(bytes);
    if (!m_barPaint.isActive())
        m_barPaint.start();
}

void MiniProgress::onElapsedTimer()
{
    ProgressSample sample;
    sample.elapsedMs = clockElapsed();
    sample.resumeElapsedMs = resumeElapsedMs;
    sample.startBytes = startBytes;
    sample.currentBytes = currentBytes;
    sample.totalBytes = totalBytes;
    // Nothing arrives while waiting: counted like a pause, but the stall watch goes on.
    sample.paused = paused || m_retryAtMs >= 0;
    const ProgressFigures figures = progressFigures(sample);
    if (m_retryAtMs >= 0)
        showRetryCountdown();

    showFigure(ui->labelTimeElapsed, ui->label, figures.elapsed);
    showFigure(ui->labelDownloadSpeed, ui->label_3, figures.speed);
    showFigure(ui->labelTimeRemaining, ui->label_2, figures.remaining);
    showFigure(ui->labelDownloaded, ui->label_4, figures.downloaded);
}

void MiniProgress::showFigure(QLabel *figure, const QLabel *caption, const QString &text)
{
    if (text.isNull())
        return;
    figure->setText(text);
    // A screen reader reads a label by its name alone: the name carries the value.
    figure->setAccessibleName(spokenFigure(caption->text(), text));
}

void MiniProgress::onTimer()
{
    const qint64 now = clockElapsed();
    const qint64 sinceLastCheck = now - std::exchange(m_lastCheckMs, now);
    if (countStallCheck(currentBytes, paused || m_stallWatchHeld, sinceLastCheck, m_bannerInterval, lastSeenBytes,
                        stallCount)) {
        // Nothing moves any more: the window releases the file and ends the run.
        stopTimers();
        emit stalled();
        return;
    }
    ++bannerIndex;
    showBanner();
}

void MiniProgress::showBanner()
{
    const auto bannerPath = [](int index) {
        return QStringLiteral(":/MiniProgress/bannerad%1.png").arg(index);
    };
    // The first number without a picture ends the rotation, so a banner added under
    // the next number joins it.
    QPixmap banner = loadPicture(bannerPath(bannerIndex));
    if (banner.isNull()) {
        bannerIndex = 0;
        banner = loadPicture(bannerPath(bannerIndex));
    }
    ui->quibinfo->setPixmap(banner);
    ui->quibinfo->setAccessibleName(bannerName(bannerIndex));
    update();
}

QString MiniProgress::bannerName(int index)
{
    switch (index) {
    case 0:
        return tr("The %1 and its library of titles").arg(deviceName());
    case 1:
        return tr("Your titles, from the computer to the %1").arg(deviceName());
    case 2:
        return tr("Accessories for the %1").arg(deviceName());
    case 3:
        return tr("See what your child is learning");
    }
    return tr("About the %1").arg(deviceName());
}
