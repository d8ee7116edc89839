// The yardstick for the client's first window: an empty Qt Widgets window of the same size, shown as
// soon as the application object exists. It stays open until it is killed.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
