#pragma once

#include "download/downloadsession.h"
#include "download/downloadsettings.h"
#include "download/httpheader.h"
#include "ui/miniprogress.h"
#include "ui/miniwelcome.h"
#include "ui/services.h"
#include "ui_orbmini.h"

#include <QMainWindow>

class QCloseEvent;
class QKeyEvent;
class QMessageBox;
struct Refusal;

// The installer's only window: the face of one download session. It owns the run
// state through the session it holds, forwards the client's reports to it and shows
// what the session reports; its slots stay thin.
class OrbMini : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrbMini)

public:
    explicit OrbMini(QWidget *parent = nullptr, Qt::WindowFlags flags = {},
                     const Services &services = Services::production());
    ~OrbMini() override;

    DownloadSession &session() { return m_session; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void downloadHeader(const HttpResponseHeader &responseHeader);
    void downloadProgress(int bytesRead, int totalBytes);
    void downloadFinished(int requestId, bool error);
    void allDone(bool error);
    void on_nextButton_clicked();
    void on_cancelButton_clicked();
    void dismissMsgBox();

private:
    // Before the first request: the administrator and free-space checks.
    bool checksPass();
    void showTransfer();
    void handOff();
    void downloadStalled();
    // Every refusal ends here: the page's timers stop, the box is shown, the run ends.
    void refuse(const Refusal &refusal);
    // Ends the run with a code; returns only under a test's replacement.
    void endRun(ExitCode code) const;

    Ui::OrbMiniClass ui;
    QMessageBox *msgBox = nullptr;
    MiniProgress progressPage;
    MiniWelcome welcomePage;
    Services m_services;
    DownloadSettings m_settings;
    DownloadSession m_session;
    // The button that closed the cancel confirmation, kept from the moment it closed
    // until dismissMsgBox acts on it.
    int m_cancelAnswer = 0;
};
