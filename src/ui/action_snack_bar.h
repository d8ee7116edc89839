#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class Button;
class QVariantAnimation;

// A floating bar at the bottom of a window with a message and one action. It stays until its action is
// pressed or it is hidden (the toast functions hide it after its time); it rises in and sinks out over
// 250 ms.
class ActionSnackBar : public QWidget {
    Q_OBJECT

public:
    ActionSnackBar(const QString& actionLabel, const QString& message, std::function<void()> onAction,
                   QWidget* host);

    static constexpr int kMargin = 16;

    // Bars float above `floor` while it shows in their window (a chat's composer with its microphone),
    // instead of covering it at the window's bottom edge. Kept for as long as `floor` lives.
    static void floatAbove(QWidget* floor);

    QString message() const { return _message; }
    bool isLeaving() const { return _leaving; }
    // Sinks out, then removes itself and calls `after` (when given).
    void leave(std::function<void()> after = {});
    void place();
    QSize sizeHint() const override;

signals:
    // The bar has sunk out and is gone from the screen (it deletes itself next).
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _message;
    QPointer<QWidget> _host;
    Button* _action;
    QVariantAnimation* _anim;
    qreal _progress = 0;
    bool _leaving = false;
};
