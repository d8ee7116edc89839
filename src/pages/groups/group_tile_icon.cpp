/*
 * Draws the leading icon of one settings entry and, for the join-request entry only, owns a badge
 * that callers reach through badge(). The entry is fixed at construction, and paintEvent picks the
 * glyph from it. Only the mute glyph depends on later state, which setMuted supplies.
 */
#include "pages/groups/group_tile_icon.h"

#include <QPainter>

#include "theme/theme.h"
#include "ui/badge.h"
#include "ui/chat_icons.h"
#include "ui/shell_icons.h"
#include "widgets/contacts/contacts_icons.h"

using Entry = GroupRoleRules::Entry;

GroupTileIcon::GroupTileIcon(Entry entry, bool red, QWidget* parent)
    : QWidget(parent), _entry(entry), _red(red) {
    // The widget is pinned to its 44×28 hint so every row's text starts at the same offset.
    setFixedSize(sizeHint());
    // Clicks pass through to the row underneath, so tapping the icon acts like tapping the entry.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (entry == Entry::pendingRequests) {
        _badge = new Badge(this);
        _badge->setObjectName(QStringLiteral("pendingRequestsBadge"));
        // x=14 puts the badge over the upper right of the 22-pixel glyph box, which spans x 2 to
        // 24.
        _badge->move(14, 0);
    }
}

void GroupTileIcon::setMuted(bool muted) {
    // Repaints only on an actual change, so repeated reloads with the same mute state cost
    // nothing.
    if (_muted != muted) {
        _muted = muted;
        update();
    }
}

void GroupTileIcon::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is decided once per paint. Every glyph in the switch shares it, including the
    // bell.
    const QColor c = _red ? t.error : t.listTile.iconColor;
    const QRectF box(2, 3, 22, 22);
    switch (_entry) {
        case Entry::mute:
            ShellIcons::paint(p, _muted ? ShellIcon::BellOff : ShellIcon::Bell, box, c);
            break;
        case Entry::inviteMembers:
            ShellIcons::paint(p, ShellIcon::PersonAdd, box, c);
            break;
        case Entry::groupQrCode:
            ContactsIcons::paint(p, ContactsIcon::Qr, box, c);
            break;
        case Entry::manageMembers:
            ContactsIcons::paint(p, ContactsIcon::Groups, box, c);
            break;
        case Entry::manageAdmins:
            ContactsIcons::paint(p, ContactsIcon::Verified, box, c);
            break;
        case Entry::bannedMembers:
            ContactsIcons::paint(p, ContactsIcon::Block, box, c);
            break;
        case Entry::pendingRequests:
            ContactsIcons::paint(p, ContactsIcon::Pending, box, c);
            break;
        case Entry::slowMode:
            ChatIcons::paint(p, ChatIcon::Timelapse, box, c);
            break;
        case Entry::poll:
            ChatIcons::paint(p, ChatIcon::ChatOutline, box, c);
            break;
        case Entry::disbandGroup:
            ShellIcons::paint(p, ShellIcon::Delete, box, c);
            break;
        case Entry::leaveGroup:
            ContactsIcons::paint(p, ContactsIcon::RemovePerson, box, c);
            break;
    }
}
