/*
 * Builds the conversation list's own widgets and the surfaces a row's actions are picked from.
 * EmptyEmblem and BannerColumn only paint from the theme's tokens. DestructiveMenuRow stands in as
 * a QWidgetAction's widget, so the remove entry can draw in the error colour, and it triggers its
 * action itself. rowSheet and newChatSheet stack tiles made by sheetTile, and each tile closes the
 * enclosing ModalRoute with its object name. rowMenu tags each action's data with the same names
 * ("pin", "mute", "remove"). The pinned and muted state passed in is fixed when a sheet or menu is
 * built.
 */
#include "pages/shell/conversation_list_widgets.h"

#include <QAction>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "l10n/current_localizations.h"
#include "pages/shell/conversation_row_delegate.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/popup_menu_marks.h"
#include "ui/shell_icon_view.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace ConversationListWidgets {

EmptyEmblem::EmptyEmblem(QWidget* parent) : QWidget(parent) {
    // The fixed 96 px square is also the ellipse's rect, so the emblem is a circle.
    setFixedSize(96, 96);
}

void EmptyEmblem::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.primaryContainer);
    p.drawEllipse(rect());
    // A 44 px icon at 26 sits centred in the 96 px circle: (96 - 44) / 2 = 26.
    ShellIcons::paint(p, ShellIcon::ChatBubble, QRectF(26, 26, 44, 44), t.onPrimaryContainer);
}

void BannerColumn::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    // A hairline is thinner than a pixel: drawn blended, as the rows draw theirs.
    p.setRenderHint(QPainter::Antialiasing);
    // 16 + 40 + 12 = 68, the same left edge at which the row delegate starts its text and
    // hairline, so the two hairlines line up.
    const int left = ConversationRowDelegate::kPadH + ConversationRowDelegate::kAvatar + 12;
    p.fillRect(QRectF(left, height() - t.divider.thickness, width() - left, t.divider.thickness),
               t.divider.color);
}

DestructiveMenuRow::DestructiveMenuRow(QAction* action, QMenu* menu, QWidget* icon)
    : QWidget(menu), _action(action), _menu(menu) {
    setObjectName(QStringLiteral("conversationMenuRemove"));
    // Without WA_Hover no HoverEnter or HoverLeave arrives, and event() could not repaint the
    // highlight.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    // Lined up with the menu's own entries, in the menu's text size.
    row->setContentsMargins(4, 3, 16, 3);
    row->setSpacing(8);
    if (icon == nullptr) {
        icon = new ShellIconView(
            ShellIcon::Delete, 18, [](const ThemeTokens& k) { return k.error; }, this);
    }
    // A caller's icon is moved under this row, so it is laid out here and deleted with the row.
    icon->setParent(this);
    row->addWidget(icon);
    // The menu font's pixel size, so the label matches the height of the menu's own entries.
    const int textSize = QFontInfo(menu->font()).pixelSize();
    auto* label = new StyledLabel(
        action->text(),
        [textSize](const ThemeTokens& k) {
            TextStyle s = k.bodyMedium;
            s.size = textSize;
            s.color = k.error;
            return s;
        },
        this);
    label->setObjectName(QStringLiteral("conversationMenuRemoveText"));
    row->addWidget(label, 1);
}

bool DestructiveMenuRow::event(QEvent* e) {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
        // underMouse() has just changed, so the highlight in paintEvent must be drawn or dropped.
        update();
    }
    return QWidget::event(e);
}

void DestructiveMenuRow::paintEvent(QPaintEvent*) {
    // With no hover nothing is painted, and the menu's own background shows through.
    if (underMouse()) {
        QPainter p(this);
        p.fillRect(rect(), Theme::of(this).listTile.selectedTileColor);
    }
}

void DestructiveMenuRow::mouseReleaseEvent(QMouseEvent* e) {
    // Only a left release inside the row counts: pressing and dragging out of it triggers nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        _action->trigger();
        // The row triggers the action and closes the menu itself.
        _menu->close();
    }
}

ListTile* sheetTile(const UiText& label, ShellIcon icon, bool destructive, const QString& name) {
    auto* tile = new ListTile(label.text());
    tile->setObjectName(name);
    // The label is captured by value, and the title is read from it again whenever the language
    // changes.
    followLanguage(tile, [tile, label] { tile->setTitle(label.text()); });
    tile->setLeading(new ShellIconView(icon, 22, [destructive](const ThemeTokens& t) {
        return destructive ? t.error : t.onSurfaceVariant;
    }));
    tile->setDestructive(destructive);
    // The tile is the connection's context, so the connection ends with the tile.
    QObject::connect(tile, &ListTile::tapped, tile, [tile, name] {
        // A tile outside any modal route does nothing when tapped.
        if (ModalRoute* route = ModalRoute::of(tile)) {
            // The route closes with the tile's name, which tells the caller which entry was
            // chosen.
            route->close(name);
        }
    });
    return tile;
}

QWidget* rowSheet(bool pinned, bool muted) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("conversationActions"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    // The entry offers the opposite of the current state: a pinned chat shows "unpin" with the
    // outline pin.
    column->addWidget(sheetTile([pinned] { return pinned ? l10n().unpin() : l10n().pinChat(); },
                                pinned ? ShellIcon::PinOutline : ShellIcon::Pin, false,
                                QStringLiteral("pin")));
    column->addWidget(sheetTile([muted] { return muted ? l10n().unmute() : l10n().mute(); },
                                muted ? ShellIcon::Bell : ShellIcon::BellOff, false, QStringLiteral("mute")));
    // The only destructive tile, drawn in the error colour.
    column->addWidget(sheetTile([] { return l10n().removeConversation(); }, ShellIcon::Delete, true,
                                QStringLiteral("remove")));
    return content;
}

QMenu* rowMenu(QWidget* parent, bool pinned, bool muted) {
    const ThemeTokens& t = Theme::of(parent);
    // Icon pixmaps are drawn at the parent's pixel ratio so they stay sharp on its screen.
    const qreal dpr = parent->devicePixelRatioF();
    auto* menu = new QMenu(parent);
    PopupMenuMarks::track(menu);
    menu->setObjectName(QStringLiteral("conversationMenu"));
    // The menu deletes itself once closed, so whoever shows it never deletes it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(ShellIconView::pixmap(pinned ? ShellIcon::PinOutline : ShellIcon::Pin, 18,
                                          t.onSurfaceVariant, dpr),
                    literalLabel(pinned ? l10n().unpin() : l10n().pinChat()))
        ->setData(QStringLiteral("pin"));
    menu->addAction(
            ShellIconView::pixmap(muted ? ShellIcon::Bell : ShellIcon::BellOff, 18, t.onSurfaceVariant, dpr),
            literalLabel(muted ? l10n().unmute() : l10n().mute()))
        ->setData(QStringLiteral("mute"));
    // The text must be set before DestructiveMenuRow is built, since its constructor reads
    // action->text() for the label.
    auto* remove = new QWidgetAction(menu);
    remove->setText(l10n().removeConversation());
    remove->setData(QStringLiteral("remove"));
    remove->setDefaultWidget(new DestructiveMenuRow(remove, menu));
    menu->addAction(remove);
    return menu;
}

// Two tiles and no destructive one; tapping closes the sheet with "private" or "group".
QWidget* newChatSheet() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("newChatOptions"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(sheetTile([] { return l10n().startPrivateChat(); }, ShellIcon::PersonAdd, false,
                                QStringLiteral("private")));
    column->addWidget(
        sheetTile([] { return l10n().createGroup(); }, ShellIcon::GroupAdd, false, QStringLiteral("group")));
    return content;
}

}  // namespace ConversationListWidgets
