#pragma once

#include <QStyledItemDelegate>

// Paints a user row: avatar, name (and a second line), and at the right a chevron, an action label
// (the blocked list's "Unblock") or, in selection mode, a check box in place of the avatar. The
// progress row at the end shows a spinning arc.
class UserRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Trailing { Chevron, Action, None };
    static constexpr int kRowHeight = 64;
    static constexpr int kAvatar = 40;
    static constexpr int kPadH = 16;

    explicit UserRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void setTrailing(Trailing trailing, const QString& actionLabel = {});
    void setShowsId(bool shows) { _showsId = shows; }
    void setSelectionMode(bool on) { _selectionMode = on; }
    bool selectionMode() const { return _selectionMode; }
    // The area of the action label inside a row's rectangle.
    QRect actionRect(const QRect& row) const;
    // The avatar's disc inside a row's rectangle (the check box's place in selection mode).
    static QRect avatarRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Trailing _trailing = Trailing::Chevron;
    QString _actionLabel;
    bool _showsId = false;
    bool _selectionMode = false;
};
