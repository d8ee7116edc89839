#pragma once

#include <QWidget>

#include "pages/groups/group_role_rules.h"

class Badge;

// The leading icon of a settings entry, red for leaving and disbanding; the join-request entry's
// carries the pending count as a badge, the mute entry's bell is crossed out while muted.
class GroupTileIcon : public QWidget {
    Q_OBJECT

public:
    GroupTileIcon(GroupRoleRules::Entry entry, bool red, QWidget* parent = nullptr);

    Badge* badge() const { return _badge; }
    void setMuted(bool muted);

    QSize sizeHint() const override { return {44, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GroupRoleRules::Entry _entry;
    bool _red;
    bool _muted = false;
    Badge* _badge = nullptr;
};
