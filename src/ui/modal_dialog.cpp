/*
 * A ModalRoute drawn as a panel in the middle of the window. The panel is as wide as the larger of
 * 420 and the content's minimum width, and as tall as the content wants at that width. Both sizes
 * are capped to the window less a 40 px margin on each side. Its background fades in with progress
 * over a three-step shadow. Return in a one-line field clicks the dialog's only visible filled
 * button.
 */
#include "ui/modal_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"
#include "ui/button.h"

namespace {
constexpr int kMargin = 40;
constexpr int kDialogMaxWidth = 420;
}  // namespace

ModalDialog::ModalDialog(QWidget* origin, QWidget* content, bool dismissible)
    : ModalRoute(origin, content, dismissible) {
    setObjectName(QStringLiteral("modalDialog"));
    setFocusesFirstField(true);
}

QCoro::Task<QVariant> ModalDialog::show(QWidget* context, QWidget* content, bool dismissible) {
    auto* dialog = new ModalDialog(context, content, dismissible);
    // The caller resumes only once the dialog completes its result.
    const Completer<QVariant> done = dialog->result();
    dialog->open();
    co_return co_await done;
}

QSize ModalDialog::room(const QSize& window) {
    // Clamping at 0 keeps a window narrower than 80 px from giving negative room.
    return {std::max(0, window.width() - 2 * kMargin), std::max(0, window.height() - 2 * kMargin)};
}

QRect ModalDialog::panelRect(qreal progress) const {
    // In a 600 wide window the room is 520, and a content minimum of 300 gives a width of 420. In
    // a 400 wide window the room is 320, so the width is 320.
    const int wanted = std::max(kDialogMaxWidth, content() != nullptr ? content()->minimumWidth() : 0);
    const int w = std::min(wanted, room(size()).width());
    int h = content() != nullptr ? content()->heightForWidth(w) : 0;
    // A content without height-for-width gives -1, so its size hint height is used instead.
    if (h <= 0 && content() != nullptr) {
        h = content()->sizeHint().height();
    }
    h = std::min(h, room(size()).height());
    // Grows from 90 % to full size as it appears.
    const qreal scale = 0.9 + 0.1 * progress;
    // At progress 0, a 420 by 200 panel is drawn at 378 by 180, still centred.
    const QSize size(qRound(w * scale), qRound(h * scale));
    QRect r(QPoint(0, 0), size);
    r.moveCenter(rect().center());
    return r;
}

void ModalDialog::paintPanel(QPainter& p, const QRect& panel) {
    const ThemeTokens& t = Theme::of(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(panel), t.dialog.radius, t.dialog.radius);
    QColor shadow = t.shadow;
    // Three outlines are drawn, each one pixel wider and shifted 2 down, with alpha falling to 60
    // % each step: 0.3, then 0.18, then 0.108.
    for (int i = 1; i <= 3; ++i) {
        QPainterPath s;
        s.addRoundedRect(QRectF(panel).adjusted(-i, -i + 2, i, i + 2), t.dialog.radius + i,
                         t.dialog.radius + i);
        p.fillPath(s, shadow);
        shadow.setAlphaF(shadow.alphaF() * 0.6);
    }
    QColor bg = t.dialog.background;
    // Only the panel's colour fades with progress; the shadow is drawn at full strength from the
    // start.
    bg.setAlphaF(progress());
    p.fillPath(path, bg);
}

void ModalDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only from a one-line field: Return on a focused button is that button's, a multi-line field
    // takes it for a new line.
    const auto* field = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
    if (enter && content() != nullptr && field != nullptr && content()->isAncestorOf(field)) {
        Button* filled = nullptr;
        for (Button* b : content()->findChildren<Button*>()) {
            if (b->kind() == Button::Kind::Raised && b->isVisible()) {
                // The first filled button found is kept; a second one clears it and stops the
                // search.
                filled = filled == nullptr ? b : nullptr;
                if (filled == nullptr) {
                    break;  // two filled buttons: neither is the obvious one
                }
            }
        }
        // A disabled lone button is not clicked, but Return is still accepted so it goes no
        // further.
        if (filled != nullptr && filled->isEnabled()) {
            filled->click();
        }
        event->accept();
        return;
    }
    // Every other key, and Return outside a one-line field of the content, goes to ModalRoute.
    ModalRoute::keyPressEvent(event);
}
