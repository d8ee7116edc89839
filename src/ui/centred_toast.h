#pragma once

#include <QString>
#include <QWidget>

// A plain toast in the middle of the window: a dark rounded box with the message in white, shown for
// two seconds. It takes no input, so what lies under it stays usable. One at a time: a new toast
// takes the place of the one shown.
class CentredToast : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShownMs = 2000;
    static constexpr int kMaxWidth = 320;

    CentredToast(const QString& message, QWidget* host);

    QString message() const { return _message; }
    // Places the toast in the middle of its host.
    void place();

    // Shows `message` over the window of `context`.
    static void show(QWidget* context, const QString& message);
    // The toast on screen, if any (for the screens' tests).
    static CentredToast* current();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _message;
};
