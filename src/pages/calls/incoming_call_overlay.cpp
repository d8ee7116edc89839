/*
 * Shows a banner for a ringing call on top of the application window and turns taps and drags on
 * it into call service actions. The overlay listens to the service and, on each change, decides
 * whether the banner is wanted: only while the state is incoming, the service still asks for the
 * banner, and the lock screen is down. The banner paints the caller and a pulsing phone glyph from
 * the service's current values and reports a tap as opened or a long upward drag as dismissed. The
 * overlay answers opened by building the call page and pushing it on the root navigator, and a
 * half-second poll runs only while ringing.
 */
#include "pages/calls/incoming_call_overlay.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "pages/calls/call_glyphs.h"
#include "pages/calls/call_page_state.h"
#include "pages/shell/shell_services.h"
#include "services/calls/call_service.h"
#include "theme/theme.h"
#include "ui/navigator.h"

namespace {
constexpr int kMargin = 16;
constexpr int kHeight = 72;
// An upward drag of at least this many pixels dismisses; drags under 8 pixels count as taps, and
// anything in between only springs the card back.
constexpr int kDismissDrag = 24;
}  // namespace

IncomingCallBanner::IncomingCallBanner(CallService* service, QWidget* parent)
    : QWidget(parent), _service(service), _pulseCtrl(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("incomingCallBanner"));
    // The extra 8 pixels below the 72-pixel card leave room for the shadow painted 4 pixels lower.
    setFixedHeight(kHeight + 8);
    setCursor(Qt::PointingHandCursor);
    // The phone glyph grows to 15 percent larger over 1.2 seconds, then shrinks back, by reversing
    // direction at each end.
    _pulseCtrl->setStartValue(1.0);
    _pulseCtrl->setEndValue(1.15);
    _pulseCtrl->setDuration(1200);
    _pulseCtrl->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_pulseCtrl, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _pulse = v.toReal();
        update();
    });
    connect(_pulseCtrl, &QVariantAnimation::finished, this, [this] {
        // A stop at the very end also reports finished: a hidden banner does not start again.
        if (!isVisible()) {
            return;
        }
        // Reversing and restarting gives a ping-pong loop between 1.0 and 1.15 that lasts until
        // hideEvent stops it.
        _pulseCtrl->setDirection(_pulseCtrl->direction() == QAbstractAnimation::Forward
                                     ? QAbstractAnimation::Backward
                                     : QAbstractAnimation::Forward);
        _pulseCtrl->start();
    });
}

bool IncomingCallBanner::isPulsing() const {
    // The show and hide handlers tie this to the banner being on screen.
    return _pulseCtrl->state() == QAbstractAnimation::Running;
}

// The banner lives, hidden, for as long as the window: it pulses only while it is on screen, so an idle
// client with no call does not paint sixty frames a second for nobody.
void IncomingCallBanner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _pulseCtrl->start();
}

void IncomingCallBanner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _pulseCtrl->stop();
}

void IncomingCallBanner::refresh() {
    update();
}

QRectF IncomingCallBanner::declineRect() const {
    // A 44-pixel circle 16 pixels from the right edge, centred on the 72-pixel card: its top is at
    // (72 - 44) / 2 = 14.
    return QRectF(width() - 16 - 44, (kHeight - 44) / 2.0, 44, 44);
}

void IncomingCallBanner::paintEvent(QPaintEvent*) {
    // The service is held weakly; once it is gone nothing is painted.
    if (!_service) {
        return;
    }
    const auto& t = Theme::of(this).call;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While the user drags, the whole card is drawn higher by the drag distance; the widget itself
    // does not move.
    p.translate(0, -_dragUp);
    const QRectF card(0, 0, width(), kHeight);
    QPainterPath shadow;
    shadow.addRoundedRect(card.translated(0, 4), 16, 16);
    p.fillPath(shadow, t.bannerShadow);
    QPainterPath body;
    body.addRoundedRect(card, 16, 16);
    p.fillPath(body, t.banner);

    // The glyph stays centred in its 28-pixel slot while it scales: at pulse 1.15 it is 32.2
    // pixels wide and starts 2.1 pixels left of the slot.
    const qreal icon = 28 * _pulse;
    paintCallGlyph(p, CallGlyph::Phone, QRectF(16 + (28 - icon) / 2, (kHeight - icon) / 2, icon, icon),
                   t.onCall);

    // The text column runs between the glyph slot and the decline button: it starts at 56 and
    // leaves 72 on the right (a 12 gap, the 44 button, a 16 margin), so its width is the banner's
    // less 128.
    const QRectF text(16 + 28 + 12, 12, width() - 16 - 28 - 12 - 16 - 44 - 12, kHeight - 24);
    QFont name = font();
    name.setPixelSize(16);
    name.setWeight(QFont::DemiBold);
    p.setFont(name);
    p.setPen(t.onCall);
    const QString shown = _service->shownName();
    p.drawText(QRectF(text.left(), text.top(), text.width(), 24), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name).elidedText(shown, Qt::ElideRight, static_cast<int>(text.width())));
    QFont sub = font();
    sub.setPixelSize(12);
    p.setFont(sub);
    QColor dim = t.onCall;
    dim.setAlphaF(0.7);
    p.setPen(dim);
    const bool video = _service->mediaType() == QStringLiteral("video");
    // Without a peer id the line starts with the separator; eliding in the middle keeps both the
    // id's start and the call kind visible.
    const QString line = _service->peerId().value_or(QString()) + QStringLiteral(" \u00B7 ") +
                         (video ? l10n().incomingVideoCall() : l10n().incomingVoiceCall());
    p.drawText(QRectF(text.left(), text.top() + 26, text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(sub).elidedText(line, Qt::ElideMiddle, static_cast<int>(text.width())));

    p.setPen(Qt::NoPen);
    p.setBrush(t.decline);
    p.drawEllipse(declineRect());
    paintCallGlyph(p, CallGlyph::HangUp, declineRect().adjusted(11, 11, -11, -11), t.onCall);
}

void IncomingCallBanner::mousePressEvent(QMouseEvent* event) {
    _pressed = true;
    _pressAt = event->position().toPoint();
    // Every press starts from no drag.
    _dragUp = 0;
}

void IncomingCallBanner::mouseMoveEvent(QMouseEvent* event) {
    if (_pressed) {
        // Only upwards.
        _dragUp = std::max(0, _pressAt.y() - event->position().toPoint().y());
        update();
    }
}

void IncomingCallBanner::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || !_service) {
        return;
    }
    _pressed = false;
    // The distance is kept before the reset, so the repaint shows the card back in place while the
    // decision below still uses it.
    const int dragged = _dragUp;
    _dragUp = 0;
    update();
    QPointer<CallService> service = _service;
    // Checked in order: 24 or more pixels up dismisses the banner and the call keeps ringing;
    // under 8 on the red circle rejects the call; under 8 elsewhere opens the call screen.
    if (dragged >= kDismissDrag) {
        service->dismissIncomingBanner();
        emit dismissed();
    } else if (dragged < 8 && declineRect().contains(event->position())) {
        service->rejectCall();
    } else if (dragged < 8) {
        emit opened();
    }
}

IncomingCallOverlay::IncomingCallOverlay(QWidget* window, CallService* service)
    : QWidget(window), _service(service), _banner(new IncomingCallBanner(service, this)) {
    setObjectName(QStringLiteral("incomingCallOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Watching the window's events lets the overlay follow resizes and stay above children added
    // later.
    window->installEventFilter(this);
    // The listener holds a guarded pointer, so a callback after the overlay is destroyed does
    // nothing.
    QPointer<IncomingCallOverlay> self(this);
    _listener = service->addListener([self] {
        if (self) {
            self->refresh();
        }
    });
    connect(_banner, &IncomingCallBanner::opened, this, [this] {
        if (!_service) {
            return;
        }
        const QString peer = _service->peerId().value_or(QString());
        const QString name = _service->shownName();
        const bool video = _service->mediaType() == QStringLiteral("video");
        _service->dismissIncomingBanner();
        // The page is built as incoming and not resumed, from the ringing peer's id, shown name
        // and kind read above.
        QWidget* page = ShellServices::current().callPage(peer, name, video, true, false);
        Navigator* root = nullptr;
        // The root navigator is the first descendant of the window that is its own root.
        for (auto* nav : parentWidget()->findChildren<Navigator*>()) {
            if (Navigator::rootOf(nav) == nav) {
                root = nav;
                break;
            }
        }
        if (page && root) {
            auto pushed = root->push(page);
            Q_UNUSED(pushed);
        } else {
            delete page;  // no navigator to show it on: the banner is only dismissed
        }
    });
    // With its screen put away, a call that cannot begin is told here, above whatever screen shows.
    connect(service, &CallService::callFailed, this, [this](const QString& reason, const QString& detail) {
        if (_service && !_service->isCallPageOpen()) {
            // The text comes from failureText, so a missing microphone gets its own message.
            ShellServices::current().showError(parentWidget(), CallPageState::failureText(reason, detail));
        }
    });
    // The fall-back-to-voice notice follows the same rule: shown here only while the call page is
    // closed.
    connect(service, &CallService::fellBackToVoice, this, [this] {
        if (_service && !_service->isCallPageOpen()) {
            ShellServices::current().showInfo(parentWidget(), l10n().callNoCamera());
        }
    });
    // The lock screen tells nobody when it closes: look again now and then while a call rings, and
    // only then (refresh starts and stops it), so an idle client does not wake up for it.
    _ringPoll = new QTimer(this);
    _ringPoll->setInterval(500);
    connect(_ringPoll, &QTimer::timeout, this, &IncomingCallOverlay::refresh);
    // Deciding at once means a call already ringing when the overlay is created shows its banner.
    refresh();
}

IncomingCallOverlay::~IncomingCallOverlay() {
    // The service may already be destroyed; the listener is removed only if it still exists.
    if (_service) {
        _service->removeListener(_listener);
    }
}

void IncomingCallOverlay::place() {
    // The overlay spans the window's width less 16 pixels on each side, 8 pixels from the top, and
    // is raised above its siblings.
    setGeometry(kMargin, 8, parentWidget()->width() - 2 * kMargin, kHeight + 8);
    _banner->setGeometry(rect());
    raise();
}

void IncomingCallOverlay::refresh() {
    // Called from the service listener, the poll and the constructor; each call first starts or
    // stops the poll to match ringing.
    const bool ringing = _service && _service->state() == calls::CallState::incoming;
    if (!ringing) {
        _ringPoll->stop();
    } else if (!_ringPoll->isActive()) {
        _ringPoll->start();
    }
    // Held while the lock screen shows; it appears once the window is unlocked.
    const bool wanted = ringing && _service->showIncomingBanner() && !Global::lockScreenShowing();
    if (wanted) {
        place();
        _banner->refresh();
    }
    // Showing or hiding the overlay sends show and hide events to the banner, which start and stop
    // its pulse.
    setVisible(wanted);
}

bool IncomingCallOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            place();
        } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            // A dialog or overlay layer added later stays under the banner.
            QTimer::singleShot(0, this, [this] {
                if (isVisible()) {
                    raise();
                }
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}
