/*
 * Builds the title row of a chat's app bar: an avatar at the left of a horizontal row, beside a
 * column holding the name label and a subtitle that shows only when it is non-empty. Taps on the
 * name are caught by the title widget itself, by pressing and releasing inside the name label's
 * geometry, while the avatar takes its own tap callback. install() puts the title into an AppBar's
 * layout right after the bar's own title widget, which it hides. BadgeIconButton paints a count
 * pill in the error color over the top-right corner of its icon button.
 */
#include "pages/chat/chat_title.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/plain_text.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"

ChatTitle::ChatTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatTitle"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(10);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    _name = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return t.appBar.title; }, this);
    _name->setObjectName(QStringLiteral("chatTitleName"));
    _subtitle = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodySmall;
            s.color = t.onSurfaceVariant;
            return s;
        },
        this);
    _subtitle->setObjectName(QStringLiteral("chatTitleSubtitle"));
    _subtitle->hide();
    column->addWidget(_name);
    column->addWidget(_subtitle);
    _row->addLayout(column, 1);
}

void ChatTitle::setAvatar(const QString& address, const QString& seed, const QString& name, bool isGroup,
                          std::function<void()> onTap) {
    // The previous avatar is deleted before the new one is made, so setAvatar can be called again;
    // on the first call it deletes a null pointer, which does nothing.
    delete _avatar;
    AvatarOptions options;
    options.isGroup = isGroup;
    options.radius = 18;
    options.fontSize = 15;
    options.onTap = std::move(onTap);
    _avatar = generalAvatar(this, address, seed, name, options);
    _avatar->setObjectName(QStringLiteral("chatAvatar"));
    // Index 0 puts the avatar ahead of the name column added in the constructor.
    _row->insertWidget(0, _avatar);
}

void ChatTitle::setName(const QString& name, int maxLines) {
    _name->setToolTip(PlainText::toolTip(name));
    _name->setWordWrap(maxLines > 1);
    // Caps the label at maxLines lines plus 2 px: with a line spacing of 20 and maxLines 2 the
    // name is at most 42 px high.
    _name->setMaximumHeight(maxLines * _name->fontMetrics().lineSpacing() + 2);
    _name->setText(name);
}

void ChatTitle::setNameTap(std::function<void()> onTap) {
    _nameTap = std::move(onTap);
    _name->setCursor(_nameTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool ChatTitle::onName(const QPoint& position) const {
    // With no tap set, no point counts as on the name, so presses and releases fall through to
    // QWidget.
    return _nameTap && _name->geometry().contains(position);
}

void ChatTitle::mousePressEvent(QMouseEvent* event) {
    // Taken here so that its release comes here too; the label itself takes no mouse.
    if (event->button() == Qt::LeftButton && onName(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ChatTitle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onName(event->position().toPoint())) {
        // Copied before the call, so the callback can replace or clear _nameTap through setNameTap
        // while it runs.
        const std::function<void()> tap = _nameTap;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ChatTitle::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString ChatTitle::name() const {
    return _name->text();
}

QString ChatTitle::subtitle() const {
    return _subtitle->text();
}

void ChatTitle::install(AppBar* bar) {
    // When the bar's layout is not a QHBoxLayout or has no child named appBarTitle, nothing is
    // moved or hidden.
    auto* row = qobject_cast<QHBoxLayout*>(bar->layout());
    QWidget* own = bar->findChild<QWidget*>(QStringLiteral("appBarTitle"));
    if (!row || !own) {
        return;
    }
    const int at = row->indexOf(own);
    own->hide();
    // Stretch 1 lets the title take the free width of the row.
    row->insertWidget(at + 1, this, 1);
}

BadgeIconButton::BadgeIconButton(ChatIcon icon, QWidget* parent) : ChatIconButton(icon, 40, 24, parent) {}

void BadgeIconButton::setBadgeCount(int count) {
    _count = count;
    update();
}

QString BadgeIconButton::badgeText() const {
    // Zero and negative counts give empty text, which paintEvent takes as no badge.
    if (_count <= 0) {
        return {};
    }
    return _count >= 100 ? QStringLiteral("99+") : QString::number(_count);
}

void BadgeIconButton::paintEvent(QPaintEvent* event) {
    ChatIconButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty()) {
        return;
    }
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    // At least 14 px wide, so a single digit makes a 14 by 14 circle with the 7 px radius; longer
    // text widens it into a pill with 3 px on each side.
    const int w = std::max(14, QFontMetrics(f).horizontalAdvance(text) + 6);
    // Right-aligned 1 px inside the edge and 2 px below the top.
    const QRectF r(width() - w - 1, 2, w, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(t.error);
    p.drawRoundedRect(r, 7, 7);
    p.setPen(t.onError);
    p.drawText(r, Qt::AlignCenter, text);
}
