#pragma once

#include <QWidget>

#include "ui/shell_icons.h"

class ListTile;
class QAction;
class QMenu;
class UiText;

// The conversation list's own widgets: the empty state's emblem, the column of banners above the
// rows, a row's sheet and context menu, and the new-chat sheet.
namespace ConversationListWidgets {

// The circular emblem of the empty state.
class EmptyEmblem : public QWidget {
public:
    explicit EmptyEmblem(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The banners above the rows, with the rows' hairline under them (the avatar column left free).
class BannerColumn : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override;
};

// The context menu's destructive entry: its icon and text in the error colour, which a menu's own
// entries cannot take one by one.
class DestructiveMenuRow : public QWidget {
public:
    // `icon` leads the text (nothing: the error-coloured bin).
    DestructiveMenuRow(QAction* action, QMenu* menu, QWidget* icon = nullptr);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QAction* _action;
    QMenu* _menu;
};

// A list tile of a row's sheet: an icon and a label, both in the error colour when destructive.
ListTile* sheetTile(const UiText& label, ShellIcon icon, bool destructive, const QString& name);

// A row's sheet (long press): pin or unpin, mute or unmute, and remove; a tile closes it with its
// name ("pin", "mute", "remove").
QWidget* rowSheet(bool pinned, bool muted);
// A row's context menu (right click) under `parent`, with the same entries, each action's data its
// name; it deletes itself once closed.
QMenu* rowMenu(QWidget* parent, bool pinned, bool muted);
// The empty state's sheet: a private chat ("private") or a group ("group").
QWidget* newChatSheet();

}  // namespace ConversationListWidgets
