#pragma once

#include <qcoro/qcorotask.h>

#include "ui/modal_route.h"

// A dialog in the middle of the window, on the theme's dialog surface. Return in one of its one-line
// fields presses its filled button (while that is shown and enabled), as a dialog's default button.
class ModalDialog : public ModalRoute {
    Q_OBJECT

public:
    // Shows `content` (ownership taken) and answers what it is closed with (ModalRoute::of(w)->close).
    static QCoro::Task<QVariant> show(QWidget* context, QWidget* content, bool dismissible = true);
    // The largest panel a window of `window` size gives a dialog. Dialogs are at most 420 wide, unless
    // their content asks for more with its minimum width (a picture to confirm); never wider than this.
    static QSize room(const QSize& window);

protected:
    QRect panelRect(qreal progress) const override;
    void paintPanel(QPainter& painter, const QRect& panel) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ModalDialog(QWidget* origin, QWidget* content, bool dismissible);
};
