#pragma once

#include <QStyledItemDelegate>

// Paints a row of a MemberListModel: an optional check box (faded when the row cannot be picked),
// the avatar, the name with the role under it in the primary colour, and an optional shield at the
// end (filled for an administrator, outlined otherwise; a progress arc while the row is busy).
class MemberRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 60;
    static constexpr int kAvatar = 40;
    static constexpr int kPadH = 16;

    explicit MemberRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void setShowsCheckBox(bool shows) { _checkBox = shows; }
    void setShowsShield(bool shows) { _shield = shows; }
    // Which roles are named under the name.
    void setNamedRoles(bool owner, bool admin) {
        _nameOwner = owner;
        _nameAdmin = admin;
    }

    // The user id under the name in the secondary colour, in place of the role (the invitation
    // candidates, where names may repeat).
    void setShowsUserId(bool shows) { _userId = shows; }

    // Where the avatar of a row in `row` is drawn.
    QRect avatarRect(const QRect& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool _checkBox = false;
    bool _shield = false;
    bool _nameOwner = true;
    bool _nameAdmin = false;
    bool _userId = false;
};
