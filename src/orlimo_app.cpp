#include "orlimo_app.h"

#include "pages/splash_page.h"
#include "ui/navigator.h"

OrlimoApp::OrlimoApp(QWidget* parent) : QMainWindow(parent) {
    setObjectName("orlimoApp");
    setWindowTitle(QStringLiteral("Corvane"));
    resize(1200, 800);
    // The root navigator; the splash screen is its first route.
    auto* navigator = new Navigator(this);
    navigator->setObjectName(QStringLiteral("rootNavigator"));
    setCentralWidget(navigator);
    navigator->push(new SplashPage());
}
