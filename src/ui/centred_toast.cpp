/*
 * Shows one toast at a time, tracked by a file-level QPointer. show first removes any toast
 * already shown. It then builds the new one on the overlay's host, places it, and re-places it on
 * each host resize. A single-shot timer from UiClock removes it after kShownMs, unless another
 * toast has taken its place by then. The widget lets mouse events through and paints its own
 * translucent rounded box.
 */
#include "ui/centred_toast.h"

#include <QPainter>
#include <QPointer>
#include <QTextLayout>

#include "theme/theme.h"
#include "ui/overlay.h"
#include "ui/plain_text.h"
#include "ui/ui_clock.h"

namespace {

// The QPointer turns null when its toast is deleted, so a deleted toast is never reached through
// it.
QPointer<CentredToast> shownToast;
constexpr int kPadH = 16;
constexpr int kPadV = 10;

QFont toastFont(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(14);
    return f;
}

void removeToast(CentredToast* toast) {
    if (toast == nullptr) {
        return;
    }
    if (Overlay* overlay = Overlay::of(toast)) {
        overlay->remove(toast);
    } else {
        // A toast outside any overlay is deleted with deleteLater, once the current event is done.
        toast->deleteLater();
    }
}

}  // namespace

CentredToast::CentredToast(const QString& message, QWidget* host)
    : QWidget(host), _message(PlainText::cut(message)) {
    setObjectName(QStringLiteral("centredToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CentredToast::place() {
    QWidget* host = parentWidget();
    if (host == nullptr) {
        return;
    }
    const QFontMetrics m(toastFont(this));
    // The room is the host width less 64, at least 80 and at most kMaxWidth: a 300-pixel host
    // gives 236, a 1000-pixel host gives 320.
    const int room = std::min(kMaxWidth, std::max(80, host->width() - 64));
    // The text wraps within the room less the side padding; the height of 10000 leaves it
    // effectively unbounded.
    const QRect text = m.boundingRect(QRect(0, 0, room - 2 * kPadH, 10000), Qt::TextWordWrap, _message);
    const QSize size(text.width() + 2 * kPadH, text.height() + 2 * kPadV);
    setGeometry((host->width() - size.width()) / 2, (host->height() - size.height()) / 2, size.width(),
                size.height());
}

void CentredToast::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t.mediaBackground;
    // The media background is drawn at 80% opacity.
    fill.setAlphaF(0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setFont(toastFont(this));
    p.setPen(t.onMedia);
    p.drawText(rect().adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignCenter | Qt::TextWordWrap, _message);
}

void CentredToast::show(QWidget* context, const QString& message) {
    // The earlier toast goes even when nothing new is shown, so an empty message just clears the
    // screen.
    removeToast(shownToast);
    shownToast = nullptr;
    Overlay* overlay = context != nullptr ? Overlay::of(context) : nullptr;
    if (overlay == nullptr || message.isEmpty()) {
        return;
    }
    auto* toast = new CentredToast(message, overlay->host());
    // With the toast as receiver, the connection ends when the toast is deleted.
    QObject::connect(overlay, &Overlay::hostResized, toast, &CentredToast::place);
    shownToast = toast;
    overlay->insert(toast, false, context);
    toast->place();
    QPointer<CentredToast> guard(toast);
    UiClock::current().singleShot(kShownMs, toast, [guard] {
        // Removal happens only while this toast is still current, so the timer of a replaced toast
        // cannot remove its successor.
        if (guard && shownToast == guard) {
            removeToast(guard);
            shownToast = nullptr;
        }
    });
}

CentredToast* CentredToast::current() {
    return shownToast;
}
