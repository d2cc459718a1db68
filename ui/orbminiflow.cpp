#include "ui/orbmini.h"

#include <QCloseEvent>
#include <QKeyEvent>

// Placeholder controller until the wizard flow is written.
void OrbMini::on_nextButton_clicked() {}
void OrbMini::on_cancelButton_clicked() {}
void OrbMini::dismissMsgBox() {}
void OrbMini::keyPressEvent(QKeyEvent *event) { event->ignore(); }
void OrbMini::closeEvent(QCloseEvent *event) { event->ignore(); }
