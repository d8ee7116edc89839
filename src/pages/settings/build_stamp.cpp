#include "pages/settings/about_page.h"

#ifndef CORVANE_BUILD_TIME
#define CORVANE_BUILD_TIME "unknown"
#endif

// Kept in a file of its own: only this one is compiled again when the stamp changes.
QString AboutPage::buildStamp() {
    return QStringLiteral(CORVANE_BUILD_TIME);
}
