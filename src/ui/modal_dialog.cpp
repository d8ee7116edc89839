#include "ui/modal_dialog.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"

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
    const Completer<QVariant> done = dialog->result();
    dialog->open();
    co_return co_await done;
}

QSize ModalDialog::room(const QSize& window) {
    return {std::max(0, window.width() - 2 * kMargin), std::max(0, window.height() - 2 * kMargin)};
}

QRect ModalDialog::panelRect(qreal progress) const {
    const int wanted = std::max(kDialogMaxWidth, content() != nullptr ? content()->minimumWidth() : 0);
    const int w = std::min(wanted, room(size()).width());
    int h = content() != nullptr ? content()->heightForWidth(w) : 0;
    if (h <= 0 && content() != nullptr) {
        h = content()->sizeHint().height();
    }
    h = std::min(h, room(size()).height());
    // Grows from 90 % to full size as it appears.
    const qreal scale = 0.9 + 0.1 * progress;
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
    for (int i = 1; i <= 3; ++i) {
        QPainterPath s;
        s.addRoundedRect(QRectF(panel).adjusted(-i, -i + 2, i, i + 2), t.dialog.radius + i,
                         t.dialog.radius + i);
        p.fillPath(s, shadow);
        shadow.setAlphaF(shadow.alphaF() * 0.6);
    }
    QColor bg = t.dialog.background;
    bg.setAlphaF(progress());
    p.fillPath(path, bg);
}
