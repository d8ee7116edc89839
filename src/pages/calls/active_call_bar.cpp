/*
 * Shows a strip for a call that is outgoing or connected while the call screen is closed, and
 * opens that screen again on a tap or release. The constructor registers a listener on the call
 * service and sets up a 500 ms timer, and both feed refresh. refresh picks the bar's height and
 * visibility, and it runs the timer only while a call is under way. paintEvent centres a phone
 * glyph and the elided peer name as a single run. openCallPage asks the shell for a call page and
 * pushes it on the root navigator.
 */
#include "pages/calls/active_call_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "pages/calls/call_glyphs.h"
#include "pages/shell/shell_services.h"
#include "services/calls/call_service.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"

ActiveCallBar::ActiveCallBar(QWidget* parent) : QWidget(parent), _service(&CallService::instance()) {
    setObjectName(QStringLiteral("activeCallBar"));
    setCursor(Qt::PointingHandCursor);
    FocusRing::tapTarget(
        this, [this] { openCallPage(); }, 0);
    // The listener holds a guarded pointer, so a notification that reaches it after the bar is
    // deleted does nothing.
    QPointer<ActiveCallBar> self(this);
    _listener = _service->addListener([self] {
        if (self) {
            self->refresh();
        }
    });
    // The call screen's opening and closing is not announced: while a call is under way the bar looks
    // again now and then. Without a call nothing runs (refresh starts and stops the timer).
    _refreshTimer.setInterval(500);
    connect(&_refreshTimer, &QTimer::timeout, this, &ActiveCallBar::refresh);
    refresh();
}

ActiveCallBar::~ActiveCallBar() {
    if (_service) {
        _service->removeListener(_listener);
    }
}

void ActiveCallBar::refresh() {
    // A missing service counts as idle, which stops the timer and hides the bar.
    const auto state = _service ? _service->state() : calls::CallState::idle;
    const bool underWay = state == calls::CallState::outgoing || state == calls::CallState::connected;
    const bool shown = _service && !_service->isCallPageOpen() && underWay;
    if (!underWay) {
        _refreshTimer.stop();
    } else if (!_refreshTimer.isActive()) {
        _refreshTimer.start();
    }
    // A 20-pixel row with 6 pixels above and below gives 32 pixels; a height of 0 when hidden
    // keeps the strip from taking space in its layout.
    setFixedHeight(shown ? 6 + 20 + 6 : 0);
    setVisible(shown);
    if (shown) {
        update();
    }
}

void ActiveCallBar::paintEvent(QPaintEvent*) {
    if (!_service) {
        return;
    }
    const auto& t = Theme::of(this).call;
    QPainter p(this);
    p.fillRect(rect(), t.bar);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const QFontMetrics fm(f);
    // 60 pixels are kept back for the glyph, its gap and the margins; a longer name is cut with an
    // ellipsis at the right.
    const QString name = fm.elidedText(_service->shownName(), Qt::ElideRight, width() - 60);
    // Glyph width 14 plus a gap of 6 plus the text is centred as one run: at width 400 with text
    // 100 wide, total is 120, left is 140, the glyph sits at 140 and the text at 160.
    const int total = 14 + 6 + fm.horizontalAdvance(name);
    const int left = (width() - total) / 2;
    paintCallGlyph(p, CallGlyph::Phone, QRectF(left, (height() - 14) / 2.0, 14, 14), t.onCall);
    p.setPen(t.onCall);
    p.drawText(QRect(left + 20, 0, width() - left - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
}

void ActiveCallBar::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the bar opens the page, so a press dragged off it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openCallPage();
    }
}

void ActiveCallBar::openCallPage() {
    if (!_service) {
        return;
    }
    // The video flag is true only when the media type is exactly "video", and an absent peer id is
    // passed as an empty string.
    QWidget* page =
        ShellServices::current().callPage(_service->peerId().value_or(QString()), _service->shownName(),
                                          _service->mediaType() == QStringLiteral("video"), false, true);
    Navigator* root = Navigator::rootOf(this);
    if (page && root) {
        auto pushed = root->push(page);
        Q_UNUSED(pushed);
    } else {
        // With no page or no root navigator nothing has taken the page, so it is deleted here;
        // deleting a null page does nothing.
        delete page;
    }
}
