#pragma once

#include <optional>

#include "models/user_simple_info.h"
#include "pages/chat/chat_page_base.h"

class LockedInputBanner;
class EncryptionNotice;
class StyledLabel;
class QLabel;

// The chat with one other user (chat type "P"; the chat id is the peer's user id): the peer's name
// and avatar, the notice instead of the composer once the peer is blocked, the options sheet and the
// end-to-end encryption notice above the oldest message.
class PrivateChatPage : public ChatPageBase {
    Q_OBJECT

public:
    PrivateChatPage(const QString& chatId, const QString& title, const QString& jumpSenderId = {},
                    const QString& jumpClientMessageId = {}, QWidget* parent = nullptr);
    ~PrivateChatPage() override;

    const std::optional<UserSimpleInfo>& peerInfo() const { return _peerInfo; }
    qint64 relationshipStatus() const { return _relationshipStatus; }
    QString shownName() const;
    LockedInputBanner* blockedBanner() const { return _blocked; }

    QCoro::Task<> _refreshPeerInfo();
    void _loadRelationshipStatus();
    void _reloadMessages(bool opening = false);
    QCoro::Task<> _showMoreOptions();
    QCoro::Task<> _setMuted(bool muted);

protected:
    QString chatType() const override { return QStringLiteral("P"); }
    void fillRowParams(MessageBubbleParams& params, const Message& message) const override;
    QString replyBarName(const Message& target) const override;
    QString replySenderName(const Message& target) const override;
    bool sendPossible() const override { return _peerInfo.has_value(); }
    void showFirstPageError(const QString& message) override;
    void onScreenEvent(const GlobalEvent& event) override;
    void refreshScreen() override;
    QList<QWidget*> extraRows() override;
    BodyState bodyState() const override;
    void retryBody() override;

private:
    QCoro::Task<> checkUserUpdated();

    std::optional<UserSimpleInfo> _peerInfo;
    qint64 _relationshipStatus = 0;
    bool _reloadRunning = false;
    bool _peerFailed = false;
    QString _peerError;
    bool _peerLoading = false;
    LockedInputBanner* _blocked;
    EncryptionNotice* _notice;
    QWidget* _mutedMark;
    QWidget* _avatarSlot;
    // The avatar address the header was built with: the peer's details may bring one after the name.
    std::optional<QString> _headerAvatar;
};
