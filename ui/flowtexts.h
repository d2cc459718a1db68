#pragma once

#include <QString>

// The wizard flow's user texts, each written once. The Next button's text is the
// flow's state, so the dispatch compares against these same functions.
QString nextButtonText();
QString pauseButtonText();
QString resumeButtonText();
QString downloadProgressTitle();

// The two refusals made on leaving the welcome page.
QString notAdministratorText();
QString insufficientSpaceTitle();
QString insufficientSpaceText();

// The question asked before the program ends at the user's request.
QString cancelConfirmationText();
