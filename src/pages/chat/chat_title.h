#pragma once

#include <QWidget>
#include <functional>

#include "ui/chat_icons.h"

class QHBoxLayout;
class StyledLabel;
class AppBar;

// The title of a chat's app bar: the avatar, the shown name (with a tooltip of the full name) and
// an optional second line; both chat screens build it the same way.
class ChatTitle : public QWidget {
    Q_OBJECT

public:
    explicit ChatTitle(QWidget* parent = nullptr);
    // Replaces the avatar; `onTap` runs when it is tapped.
    void setAvatar(const QString& address, const QString& seed, const QString& name, bool isGroup,
                   std::function<void()> onTap);
    void setName(const QString& name, int maxLines);
    // `onTap` runs when the name is tapped (nothing: the name takes no taps).
    void setNameTap(std::function<void()> onTap);
    void setSubtitle(const QString& subtitle);
    QString name() const;
    QString subtitle() const;

    // Puts the title into the bar in place of its own text.
    void install(AppBar* bar);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool onName(const QPoint& position) const;

    QHBoxLayout* _row;
    std::function<void()> _nameTap;
    QWidget* _avatar = nullptr;
    StyledLabel* _name;
    StyledLabel* _subtitle;
};

// A small icon with no action (the muted bell), or a round icon button with an optional badge.
class BadgeIconButton : public ChatIconButton {
    Q_OBJECT

public:
    BadgeIconButton(ChatIcon icon, QWidget* parent = nullptr);
    // 0 hides the badge; 100 and more read "99+".
    void setBadgeCount(int count);
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count = 0;
};
