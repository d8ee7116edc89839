// The bubble's child views: the system line, the avatars, the poll card, the media view with its
// video strip and the link card, rebuilt for each bound message and placed on its geometry.
#include "pages/chat/bubble/message_bubble.h"

#include <QLabel>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "pages/chat/bubble/bubble_widgets.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "widgets/general_avatar.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/asset_voice_widget.h"
#include "widgets/system_message_view.h"

using namespace BubbleRules;

// Every call first deletes the current system view, so a reused row never keeps the previous
// message's line. A new, centered view is made only for a System-kind message that carries a
// payload. It is positioned later by placeChildren() on the content box.
void MessageBubble::rebuildSystemView() {
    const bool system = kindOf(_params.message) == Kind::System && _content.systemPayload.has_value();
    delete _system;
    if (system) {
        _system = new SystemMessageView(*_content.systemPayload, l10n(), this);
        _system->label()->setAlignment(Qt::AlignCenter);
        _system->show();
    }
}

// Both avatars are discarded before anything else, so a re-bound row never shows the previous
// sender or card. System messages then get no avatar at all, and the method ends by placing
// whatever was built.
void MessageBubble::rebuildAvatars() {
    delete _avatar;
    delete _cardAvatar;
    const Message& m = _params.message;
    const Kind kind = kindOf(m);
    if (kind == Kind::System) {
        return;
    }
    const BubbleGeometry& g = geometryNow();
    // The group avatar is made only when the layout reserved a rect for it, so the geometry
    // decides whether this row shows one.
    if (_params.isGroup && !g.avatar.isNull()) {
        AvatarOptions options;
        options.radius = BubbleLayout::kAvatarRadius;
        options.viewAvatar = false;
        options.fontSize = 14;
        // In the compact cover mode the avatar gets no tap handler and only shows who sent the
        // message.
        const bool compact = g.mode == BubbleGeometry::Mode::CompactCover;
        // Own messages show the current user's nickname when a user is signed in. Otherwise the
        // sender name is used, falling back to the raw sender id when no name was given.
        const QString name = _params.isMe && Global::currentUser ? Global::currentUser->nickname
                                                                 : _params.senderName.value_or(m.senderId);
        if (!compact) {
            // The guard makes a tap that arrives after the bubble is gone do nothing. Id and name
            // are captured as copies taken at build time.
            options.onTap = [guard = QPointer<MessageBubble>(this), id = m.senderId, name] {
                if (guard) {
                    guard->openUserDetail(id, name);
                }
            };
        }
        _avatar = generalAvatar(this, _params.avatarUrl, m.senderId, name, options);
        _avatar->show();
    }
    // The card's own avatar is shown only for a contact message that is not gone and only in Row
    // mode. It fills the leading box of the layout.
    if (kind == Kind::Contact && _content.contact && !isGone(m) && g.mode == BubbleGeometry::Mode::Row) {
        AvatarOptions options;
        options.radius = 20;
        options.viewAvatar = false;
        options.fontSize = 16;
        // The closure keeps its own copy of the card, independent of _content changing on the next
        // bind.
        const ContactContent card = *_content.contact;
        options.onTap = [guard = QPointer<MessageBubble>(this), card] {
            if (guard) {
                guard->openUserDetail(card.userId, card.nickname);
            }
        };
        _cardAvatar = generalAvatar(this, card.avatarUrl, card.userId, card.nickname, options);
        _cardAvatar->show();
    }
    placeChildren();
}

// Non-poll, gone and burn messages lose the card. Otherwise one card is kept and fed each new
// message.
void MessageBubble::rebuildPollCard() {
    const Message& m = _params.message;
    if (kindOf(m) != Kind::Poll || isGone(m) || isBurn(m)) {
        delete _pollCard;
        return;
    }
    if (!_pollCard) {
        // One card per row: a re-bound row hands the card the next message, and the card repaints
        // only when the poll itself changed.
        _pollCard = new PollCard(this);
        // When a vote changes the card's height, the row re-lays out, re-places its children and
        // tells the list that its cached height for this message is stale.
        connect(_pollCard, &PollCard::heightChanged, this, [this] {
            invalidateLayout();
            placeChildren();
            updateGeometry();
            update();
            emit heightInvalidated(_params.message.messageKey());
        });
        _pollCard->show();
    }
    const QSignalBlocker quiet(_pollCard);  // setParams itself re-measures the row
    // The second argument offers closing the poll only while the chat still accepts changes.
    _pollCard->setMessage(m, !_params.chatClosed);
}

// A gone message is routed as System, so it gets no media view. A view of the matching type is
// reused with the new message; a view of another type is replaced.
void MessageBubble::rebuildMedia() {
    const Message& m = _params.message;
    const Kind kind = isGone(m) ? Kind::System : kindOf(m);
    if (kind == Kind::Image) {
        // The bubble decides about taps (it reports burn reads and hosts the chat's gallery), so the
        // view takes no mouse events of its own.
        if (auto* view = qobject_cast<AssetImageWidget*>(_media.data())) {
            view->setMessage(m, _params.openGallery);
        } else {
            delete _media;
            _media = new AssetImageWidget(m, _params.openGallery, this);
        }
    } else if (kind == Kind::Video) {
        if (auto* view = qobject_cast<AssetVideoWidget*>(_media.data())) {
            view->setMessage(m);
        } else {
            delete _media;
            _media = new AssetVideoWidget(m, this);
        }
    } else if (kind == Kind::Voice) {
        if (auto* view = qobject_cast<AssetVoiceWidget*>(_media.data())) {
            view->setMessage(m, _content.voice, _params.isMe);
        } else {
            delete _media;
            _media = new AssetVoiceWidget(m, _content.voice, _params.isMe, this);
        }
    } else {
        delete _media;
    }
    if (_media) {
        _media->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The video strip exists only when there is a duration or a file size to show. For every other
    // kind it is removed.
    if (kind == Kind::Video && (_content.video.duration > 0 || _content.video.fileSize > 0)) {
        if (!_videoInfo) {
            _videoInfo = new VideoInfoStrip(this);
        }
        _videoInfo->setVideo(_content.video);
    } else {
        delete _videoInfo;
    }
    // placeChildren() also rebuilds the link card, so media and link card are both settled here.
    placeChildren();
}

// The card is dropped when the layout has no link rect or the message has no preview. An existing
// card is kept when it is on the same side and its preview serializes to the same JSON, so
// re-binding an equal preview does not recreate it.
void MessageBubble::rebuildLinkCard() {
    const BubbleGeometry& g = geometryNow();
    if (g.linkCard.isNull() || !_content.linkPreview) {
        delete _linkCard;
        return;
    }
    const LinkPreview& lp = *_content.linkPreview;
    if (_linkCard && _linkCard->isMe() == _params.isMe && _linkCard->preview().toJson() == lp.toJson()) {
        return;
    }
    delete _linkCard;
    _linkCard = new LinkPreviewBubbleCard(lp, _params.isMe, this);
    connect(_linkCard, &LinkPreviewBubbleCard::heightChanged, this, [this] {
        // The picture arrived or failed: the card and the row change height.
        invalidateLayout();
        placeChildren();
        updateGeometry();
        update();
        emit heightInvalidated(_params.message.messageKey());
    });
    _linkCard->show();
}

// The link card is rebuilt first because it depends on the current geometry. The poll card, media
// view, video strip and system view all share the content box.
void MessageBubble::placeChildren() {
    rebuildLinkCard();
    const BubbleGeometry& g = geometryNow();
    if (_pollCard) {
        _pollCard->setGeometry(g.content);
    }
    if (_media) {
        _media->setGeometry(g.content);
        // Under a burn cover nothing of the content shows.
        _media->setVisible(g.mode == BubbleGeometry::Mode::Row && g.cover.isNull() && !g.content.isEmpty());
    }
    if (_videoInfo) {
        _videoInfo->setGeometry(g.content);
        // Whether the view is shown within the bubble, not whether the bubble is on screen yet.
        _videoInfo->setVisible(_media != nullptr && _media->isVisibleTo(this));
        // Raising keeps the strip above a media view that was created after it.
        _videoInfo->raise();
    }
    if (_system) {
        _system->setGeometry(g.content);
    }
    if (_linkCard) {
        _linkCard->setGeometry(g.linkCard);
        _linkCard->setVisible(!g.linkCard.isNull());
    }
    if (_avatar) {
        _avatar->setGeometry(g.avatar);
    }
    if (_cardAvatar) {
        _cardAvatar->setGeometry(g.leadingBox);
    }
}
