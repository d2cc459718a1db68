/*
 * Fills the welcome page with a single picture and gives screen readers the words that are drawn
 * in it.
 */
#include "ui/miniwelcome.h"

#include "ui/picture.h"
#include "ui_miniwelcome.h"

MiniWelcome::MiniWelcome(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MiniWelcomeClass>())
{
    // Creates the widgets that ui points to, so it must run before the welcome label is touched.
    ui->setupUi(this);
    ui->welcome->setPixmap(loadPicture(QStringLiteral(":/MiniWelcome/welcome.png")));
    // The words are only in the picture; a screen reader gets them here.
    ui->welcome->setAccessibleName(tr("Welcome to the Vantori Zoroduz Application"));
    ui->welcome->setAccessibleDescription(
        tr("You are about to download the Vantori Zoroduz Application for your Pello Reader. "
           "It downloads the titles you buy to your computer and transfers them to your Pello Reader. "
           "It also shows you what your child is learning. "
           "Please close all other open programs before downloading. "
           "Click Next to get started."));
}

// Defined here because unique_ptr needs the complete Ui::MiniWelcomeClass to delete it, and the
// header only declares that type.
MiniWelcome::~MiniWelcome() = default;
