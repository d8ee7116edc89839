/*
 * Draws the connection chip and keeps it current. The constructor reads the status from the core
 * library once, then listens to global events: it re-reads the status on resume and passes
 * wsConnectStatus payloads to the state object. Every change goes through _applyLook, which
 * refreshes the tooltip and spinner and restarts the fade when the look differs from the one
 * before. paintEvent then draws the old chip shrinking away and the new one growing in, following
 * the fade's progress. The spinner is a child widget placed over the icon slot; it is not painted
 * here.
 */
#include "widgets/connection_status.h"

#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "common/event_bus.h"
#include "libso/bridge_error.h"
#include "libso/handler.h"
#include "libso/json_readers.h"
#include "theme/theme.h"
#include "ui/plain_text.h"
#include "ui/shell_icons.h"
#include "ui/spinner.h"

namespace {

// Fixed chip height: sizeHint reports it, and _applyLook centres the spinner vertically in it.
constexpr int kHeight = 28;
constexpr int kIcon = 16;
constexpr int kPadH = 10;
constexpr int kGap = 6;
// Length of the cross-fade between two looks, used by both chips drawn in paintEvent.
constexpr int kFadeMs = 300;

using Look = ConnectionStatusState::Look;

// Connecting takes the warning colour. Ready, Closed and Unknown all fall to the muted default
// colour.
QColor lookColor(const ThemeTokens& t, Look look) {
    switch (look) {
        case Look::Connecting:
            return t.status.warning;
        case Look::Connected:
            return t.status.connected;
        case Look::Failed:
            return t.error;
        default:
            return t.onSurfaceVariant;
    }
}

QFont labelFont(const ThemeTokens& t) {
    TextStyle s = t.labelSmall;
    s.weight = 600;
    return s.font();
}

}  // namespace

ConnectionStatus::ConnectionStatus(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionStatus"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The spinner is two pixels smaller than the icon slot. It stays hidden until _applyLook sees
    // the Connecting look.
    _spinner = new Spinner(kIcon - 2, 2, this);
    _spinner->hide();
    _fade = new QVariantAnimation(this);
    _fade->setDuration(kFadeMs);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    // Every step of the animation repaints, so paintEvent reads the new progress.
    connect(_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // A theme change passes the current look as the previous one, so colours are refreshed without
    // starting a fade.
    connect(Theme::instance(), &Theme::changed, this, [this] { _applyLook(_state.look()); });

    // The status is read before the subscription starts, so the first look comes from the library
    // rather than from a default.
    _refreshStatus();
    // The guard turns the callback into a no-op once the widget has been destroyed.
    QPointer<ConnectionStatus> self(this);
    _subscription = listenGlobalEvents([self](const GlobalEvent& event) {
        if (self.isNull()) {
            return;
        }
        // Captured before the state changes, so _applyLook can tell whether the look moved and a
        // fade is due.
        const Look before = self->_state.look();
        if (event.type == GlobalEventType::wsConnectStatus) {
            // The payload may arrive as a JSON object or as text. An object is serialised
            // compactly, so applyEvent always parses text.
            const QString payload =
                event.data.metaType() == QMetaType::fromType<QJsonObject>()
                    ? QString::fromUtf8(QJsonDocument(event.map()).toJson(QJsonDocument::Compact))
                    : event.text();
            // A rejected payload changes nothing, so nothing is redrawn.
            if (self->_state.applyEvent(payload)) {
                self->_applyLook(before);
            }
        } else if (event.type == GlobalEventType::appResumed) {
            self->_refreshStatus();
            // The re-read status may equal the old one. In that case _applyLook only refreshes the
            // tooltip and size, with no fade.
            self->_applyLook(before);
        }
    });
    _applyLook(_state.look());
}

ConnectionStatus::~ConnectionStatus() = default;

void ConnectionStatus::_refreshStatus() {
    try {
        // A successful reply with no number is read as 0 (Ready). A reply that is not ok leaves
        // the last status in place.
        const auto reply = handler().callTyped<qint64>(QStringLiteral("ws.getConnectionStatus"), QString(),
                                                       JsonRead::integer);
        if (reply.ok()) {
            _state.setStatus(static_cast<int>(reply.data.value_or(0)));
        }
    } catch (const std::exception&) {
        // An unreadable reply leaves the chip as it was.
    }
}

void ConnectionStatus::_applyLook(Look previous) {
    const Look look = _state.look();
    setToolTip(PlainText::toolTip(_state.tooltip()));
    _spinner->setVisible(look == Look::Connecting);
    // The colour is set even while the spinner is hidden, so a theme change made while not
    // connecting still reaches it.
    _spinner->setColor(lookColor(Theme::of(this), Look::Connecting));
    _spinner->move(kPadH, (kHeight - _spinner->height()) / 2);
    // Only a real change of look fades. _previousLook keeps the outgoing look for paintEvent, and
    // stop() then start() restarts from 0 even in the middle of a fade.
    if (previous != look) {
        _previousLook = previous;
        _fade->stop();
        _fade->start();
    }
    // The label's width changes with the look, so the layout must re-read sizeHint.
    updateGeometry();
    update();
}

QSize ConnectionStatus::sizeHint() const {
    const QFontMetrics fm(labelFont(Theme::of(this)));
    const int text = fm.horizontalAdvance(ConnectionStatusState::label(_state.look()));
    // Padding on both sides, then icon, gap and text. For example, a 60-pixel label gives 10*2 +
    // 16 + 6 + 60 = 102 by 28.
    return {kPadH * 2 + kIcon + kGap + text, kHeight};
}

void ConnectionStatus::paintChip(QPainter& p, Look look, qreal opacity) {
    const ThemeTokens& t = Theme::of(this);
    const QColor c = lookColor(t, look);
    // The chip grows in as it fades in and shrinks away as it fades out, about its centre.
    p.save();
    // Scaling around the centre shrinks the chip toward its middle. At opacity 0.5 it is drawn at
    // half size, centred in the widget.
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(opacity, opacity);
    p.translate(-centre);
    p.setOpacity(opacity);
    QColor bg = c;
    bg.setAlphaF(0.10f);
    QColor border = c;
    border.setAlphaF(0.30f);
    // Inset by half of the 1.5-pixel pen, so the border stroke is not clipped at the widget's
    // edge.
    const QRectF chip = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(border, 1.5));
    p.setBrush(bg);
    p.drawRoundedRect(chip, 16, 16);
    const QRectF icon(kPadH, (height() - kIcon) / 2.0, kIcon, kIcon);
    switch (look) {
        case Look::Connecting:
            break;  // the spinner stands in for the symbol
        case Look::Connected:
            ShellIcons::paint(p, ShellIcon::CloudDone, icon, c);
            break;
        case Look::Failed:
            ShellIcons::paint(p, ShellIcon::CloudOff, icon, c);
            break;
        case Look::Unknown:
            ShellIcons::paint(p, ShellIcon::Help, icon, c);
            break;
        default:
            ShellIcons::paint(p, ShellIcon::Cloud, icon, c);
            break;
    }
    p.setFont(labelFont(t));
    p.setPen(c);
    p.drawText(QRectF(kPadH + kIcon + kGap, 0, width() - kPadH - kIcon - kGap, height()),
               Qt::AlignVCenter | Qt::AlignLeft, ConnectionStatusState::label(look));
    p.restore();
}

void ConnectionStatus::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When the fade is not running, because it has finished or never started, the current look is
    // drawn in full.
    const qreal progress =
        _fade->state() == QAbstractAnimation::Running ? _fade->currentValue().toReal() : 1.0;
    // During a fade the outgoing chip is drawn first at the complementary opacity. At progress
    // 0.3, for example, the old chip is at 0.7 and the new one at 0.3.
    if (progress < 1.0) {
        paintChip(p, _previousLook, 1.0 - progress);
    }
    paintChip(p, _state.look(), progress);
}
