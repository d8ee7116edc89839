#pragma once

#include <QMainWindow>

// The application's root window. Start-up wiring, lifecycle and deep links grow here.
class OrlimoApp : public QMainWindow {
    Q_OBJECT

public:
    explicit OrlimoApp(QWidget* parent = nullptr);
};
