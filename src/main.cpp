#include <QApplication>

#include "orlimo_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    OrlimoApp root;
    root.show();
    return QApplication::exec();
}
