#include "orlimo_app.h"

OrlimoApp::OrlimoApp(QWidget* parent) : QMainWindow(parent) {
    setObjectName("orlimoApp");
    setWindowTitle(QStringLiteral("Corvane"));
    resize(1200, 800);
}
