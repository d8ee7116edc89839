#include "pages/shell/conversation_list_widgets.h"

#include <QAction>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "l10n/current_localizations.h"
#include "pages/shell/conversation_row_delegate.h"
#include "theme/theme.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/shell_icon_view.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace ConversationListWidgets {

EmptyEmblem::EmptyEmblem(QWidget* parent) : QWidget(parent) {
    setFixedSize(96, 96);
}

void EmptyEmblem::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.primaryContainer);
    p.drawEllipse(rect());
    ShellIcons::paint(p, ShellIcon::ChatBubble, QRectF(26, 26, 44, 44), t.onPrimaryContainer);
}

void BannerColumn::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    // A hairline is thinner than a pixel: drawn blended, as the rows draw theirs.
    p.setRenderHint(QPainter::Antialiasing);
    const int left = ConversationRowDelegate::kPadH + ConversationRowDelegate::kAvatar + 12;
    p.fillRect(QRectF(left, height() - t.divider.thickness, width() - left, t.divider.thickness),
               t.divider.color);
}

DestructiveMenuRow::DestructiveMenuRow(QAction* action, QMenu* menu)
    : QWidget(menu), _action(action), _menu(menu) {
    setObjectName(QStringLiteral("conversationMenuRemove"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    // Lined up with the menu's own entries, in the menu's text size.
    row->setContentsMargins(4, 3, 16, 3);
    row->setSpacing(8);
    row->addWidget(new ShellIconView(
        ShellIcon::Delete, 18, [](const ThemeTokens& k) { return k.error; }, this));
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
        update();
    }
    return QWidget::event(e);
}

void DestructiveMenuRow::paintEvent(QPaintEvent*) {
    if (underMouse()) {
        QPainter p(this);
        p.fillRect(rect(), Theme::of(this).listTile.selectedTileColor);
    }
}

void DestructiveMenuRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        _action->trigger();
        _menu->close();
    }
}

ListTile* sheetTile(const UiText& label, ShellIcon icon, bool destructive, const QString& name) {
    auto* tile = new ListTile(label.text());
    tile->setObjectName(name);
    followLanguage(tile, [tile, label] { tile->setTitle(label.text()); });
    tile->setLeading(new ShellIconView(icon, 22, [destructive](const ThemeTokens& t) {
        return destructive ? t.error : t.onSurfaceVariant;
    }));
    if (destructive) {
        if (auto* title = tile->findChild<StyledLabel*>(QStringLiteral("listTileTitle"))) {
            title->setStylePick([](const ThemeTokens& t) {
                TextStyle s = t.bodyLarge;
                s.color = t.error;
                return s;
            });
        }
    }
    QObject::connect(tile, &ListTile::tapped, tile, [tile, name] {
        if (ModalRoute* route = ModalRoute::of(tile)) {
            route->close(name);
        }
    });
    return tile;
}

}  // namespace ConversationListWidgets
