#pragma once

#include <QHash>
#include <QSet>

#include <optional>

#include "models/group_member_simple_info.h"
#include "models/group_page_info.h"
#include "models/user_simple_info.h"
#include "pages/chat/chat_page_base.h"

class BadgeIconButton;
class ChatIconButton;
class LockedInputBanner;
class QProgressBar;
class RetryBanner;

// The chat of one group (chat type "G"; the chat id is the local group id): the group's page
// information and members, entering the group at the core library, the banners, the notices that
// replace the composer, slow mode with its countdown, the member sheet and the settings gear.
class GroupChatPage : public ChatPageBase {
    Q_OBJECT

public:
    GroupChatPage(const QString& chatId, const QString& title, const QString& jumpSenderId = {},
                  const QString& jumpClientMessageId = {}, QWidget* parent = nullptr);
    ~GroupChatPage() override;

    const std::optional<GroupPageInfo>& groupPageInfo() const { return _groupPageInfo; }
    const QString& pageInfoError() const { return _pageInfoError; }
    const QHash<QString, GroupMemberSimpleInfo>& members() const { return _members; }
    bool isEntering() const { return _isEntering; }
    const QString& enterError() const { return _enterError; }
    int slowModeRemaining() const { return _slowModeRemaining; }
    int slowModeInterval() const;
    bool isOwnerOrAdmin() const;
    bool isHeldBack() const;
    QString shownName() const;
    // What the bottom shows: the composer, or a notice with its text.
    QString lockedNotice() const;
    BadgeIconButton* settingsButton() const { return _settings; }
    ChatIconButton* membersButton() const { return _membersButton; }
    RetryBanner* enterBanner() const { return _enterBanner; }
    RetryBanner* pageInfoBanner() const { return _pageInfoBanner; }

    QCoro::Task<> _loadGroupPageInfo();
    QCoro::Task<> _loadMembers();
    QCoro::Task<> _enterGroup();
    void _startSlowModeCountdown();
    int _slowModeRemainingSeconds() const;
    // The image sends' gate and record.
    bool sendCheck();
    QCoro::Task<> afterSent();
    QCoro::Task<> _showMemberList();

protected:
    QString chatType() const override { return QStringLiteral("G"); }
    void fillRowParams(MessageBubbleParams& params, const Message& message) const override;
    QString replyBarName(const Message& target) const override;
    QString replySenderName(const Message& target) const override;
    bool sendAllowed() override;
    QCoro::Task<> afterTextSent() override;
    void onSendFailed(const QString& message) override;
    QCoro::Task<qint64> pullOlderFromServer() override;
    void onScreenEvent(const GlobalEvent& event) override;
    void refreshScreen() override;
    QList<QWidget*> extraRows() override;

private:
    QCoro::Task<> open();
    void publishSlowMode(int remaining);
    void slowModeTick(int generation);
    std::optional<QString> memberName(const QString& userId) const;
    QString avatarOf(const QString& userId) const;
    // What the account knows of a sender who is not a member now (one who left): a friend's remark or
    // name and avatar. Unknown ids are looked up once, together, after the rows that met them.
    const UserSimpleInfo* knownUser(const QString& userId) const;
    QCoro::Task<> lookUpUsers();

    std::optional<GroupPageInfo> _groupPageInfo;
    QString _pageInfoError;
    QHash<QString, GroupMemberSimpleInfo> _members;
    QHash<QString, UserSimpleInfo> _knownUsers;
    // Filled while rows are bound (a const path), looked up by lookUpUsers.
    mutable QSet<QString> _askedUsers;
    mutable QStringList _usersToLookUp;
    bool _isEntering = false;
    QString _enterError;
    bool _enterRunning = false;
    int _slowModeRemaining = 0;
    int _slowModeGeneration = 0;
    QProgressBar* _enterProgress;
    RetryBanner* _enterBanner;
    RetryBanner* _pageInfoBanner;
    LockedInputBanner* _locked;
    BadgeIconButton* _settings;
    ChatIconButton* _membersButton;
    QWidget* _mutedMark;
    QWidget* _titleWidget;
    QString _shownAvatarKey;
};
