/*
 * Builds and animates a floating message bar over a host widget. The constructor lays out an
 * optional text button after room for an icon, then starts an animation whose 0..1 value is stored
 * in _progress and turned into a vertical offset by place(). place() also lifts the bar above any
 * registered floor that is visible in the same window, using a process-wide list that floatAbove()
 * fills. leave() runs the same animation back to 0, and after the same duration it hides the bar,
 * emits left() and deletes it. paintEvent draws either a plain themed pill or the action variant
 * with a check icon, eliding the message to fit before the button.
 */
#include "ui/action_snack_bar.h"

#include <vector>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "theme/theme.h"
#include "ui/button.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/ui_clock.h"

namespace {
constexpr int kIconSize = 20;
constexpr int kGap = 12;
constexpr int kPadH = 16;
constexpr int kHeight = 48;
constexpr qreal kRadius = 8;

QFont messageFont() {
    QFont f;
    f.setPixelSize(14);
    return f;
}
}  // namespace

ActionSnackBar::ActionSnackBar(const QString& actionLabel, const QString& message,
                               std::function<void()> onAction, QWidget* host)
    : _message(message), _host(host), _anim(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("actionSnackBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    // The left margin reserves the space paintEvent uses for the icon and its gap (16 + 20 + 12 =
    // 48 px), so the button never lies under the icon; the stretch then pushes the button to the
    // right edge.
    row->setContentsMargins(kPadH + kIconSize + kGap, 0, 8, 0);
    row->addStretch(1);
    _action = new Button(actionLabel, Button::Kind::Text, this);
    _action->setObjectName(QStringLiteral("snackBarAction"));
    _action->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::of(host).status.actionBarAction.name()));
    row->addWidget(_action);
    // Without an action label the bar is a plain message.
    _action->setVisible(!actionLabel.isEmpty());
    if (actionLabel.isEmpty()) {
        row->setContentsMargins(kPadH, 0, kPadH, 0);
    }
    // Without this guard a second click during the exit animation would run onAction again; with
    // it, onAction runs at most once per bar.
    connect(_action, &QPushButton::clicked, this, [this, onAction = std::move(onAction)] {
        if (_leaving) {
            return;
        }
        // The bar goes first, then the action runs.
        leave();
        if (onAction) {
            onAction();
        }
    });
    _anim->setDuration(Motion::kSnackBarMs);
    // Every animation step repositions the bar: progress 0 is fully sunk below its resting place
    // and 1 is at rest.
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        place();
    });
    // Placed once before the animation starts, so the first frame already has the host's width and
    // the sunk position.
    place();
    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    Motion::start(_anim);
}

QSize ActionSnackBar::sizeHint() const {
    return QSize(320, kHeight);
}

namespace {

std::vector<QPointer<QWidget>>& snackBarFloors() {
    static std::vector<QPointer<QWidget>> floors;
    return floors;
}

}  // namespace

void ActionSnackBar::floatAbove(QWidget* floor) {
    auto& floors = snackBarFloors();
    // Pointers to destroyed floors are dropped on each registration so dead entries do not pile
    // up; registering the same floor twice only adds an entry that gives the same minimum.
    std::erase_if(floors, [](const QPointer<QWidget>& w) { return w.isNull(); });
    floors.emplace_back(floor);
}

void ActionSnackBar::place() {
    if (!_host) {
        return;
    }
    // The bar spans the host's width less a margin on each side; a host narrower than 32 px gives
    // width 0.
    const int w = std::max(0, _host->width() - 2 * kMargin);
    resize(w, kHeight);
    int bottom = _host->height();
    // The bottom edge is raised to the top of the highest visible floor in the same window,
    // measured in host coordinates by mapping both widgets to the window.
    for (const QPointer<QWidget>& floor : snackBarFloors()) {
        if (floor && floor->isVisible() && floor->window() == _host->window()) {
            bottom = std::min(bottom, floor->mapTo(_host->window(), QPoint(0, 0)).y() -
                                          _host->mapTo(_host->window(), QPoint(0, 0)).y());
        }
    }
    // Example: a host 600 px tall with no floor gives resting y = 600 - 16 - 48 = 536; at progress
    // 0 the bar is 64 px lower at 600, just below the host, and at 0.5 it is at 568.
    const int restingY = std::max(0, bottom - kMargin - kHeight);
    move(kMargin, restingY + qRound((1.0 - _progress) * (kHeight + kMargin)));
}

void ActionSnackBar::leave(std::function<void()> after) {
    if (_leaving) {
        return;
    }
    _leaving = true;
    // The exit starts from the current progress, so leaving during the entry sinks from where the
    // bar is instead of jumping to rest first.
    _anim->stop();
    _anim->setStartValue(_progress);
    _anim->setEndValue(0.0);
    Motion::start(_anim);
    // The timer uses the animation's duration, so the bar is hidden once it has sunk out; left()
    // is emitted before `after` runs, and deletion is deferred until control returns to the event
    // loop.
    UiClock::current().singleShot(Motion::kSnackBarMs, this, [this, after = std::move(after)] {
        hide();
        deleteLater();
        emit left();
        if (after) {
            after();
        }
    });
}

void ActionSnackBar::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A hidden action button marks the plain variant, which takes the theme's snack bar radius and
    // colours instead of the action bar's.
    const bool plain = _action->isHidden();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), plain ? t.snackBar.radius : kRadius,
                         plain ? t.snackBar.radius : kRadius);
    p.fillPath(shape, plain ? t.snackBar.background : t.status.actionBarBackground);
    qreal x = kPadH;
    qreal textWidth = width() - 2 * kPadH;
    if (!plain) {
        const QRectF iconBox(kPadH, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
        Icons::paint(p, Icon::CheckCircleOutline, iconBox, t.status.actionBarIcon);
        x = iconBox.right() + kGap;
        // The text stops 8 px before the button, using the position the layout gave it.
        textWidth = _action->geometry().left() - 8 - x;
    }
    p.setPen(plain ? t.snackBar.content.color : t.status.onStatus);
    p.setFont(messageFont());
    // The message is elided at the right to the rounded available width, so long text never runs
    // under the button.
    const QString shown = QFontMetrics(messageFont()).elidedText(_message, Qt::ElideRight, qRound(textWidth));
    p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
