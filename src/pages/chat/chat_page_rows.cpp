// The rows the chat screen's list binds: each row's parameters with the bubble's callbacks, and the
// version that tells the list when a row must bind again.
#include "pages/chat/chat_page_base.h"

#include <QPointer>

#include "common/global.h"
#include "libso/core_api_net.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/message_list_view.h"
#include "pages/media/full_screen_gallery_page.h"
#include "services/detached.h"
#include "widgets/media/gallery_image.h"

void ChatPageBase::indexKeys() const {
    if (!_indexDirty) {
        return;
    }
    _indexByKey.clear();
    const auto& messages = _timeline.messages();
    _indexByKey.reserve(messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        _indexByKey.insert(messages[i].messageKey(), i);
    }
    _indexDirty = false;
}

int ChatPageBase::indexOfKey(const QString& key) const {
    indexKeys();
    return _indexByKey.value(key, -1);
}

namespace {

// The reply's quoted message, when the row is a reply the client sent (reply-to id -1).
std::optional<ReplyMetadata> quotedOf(const Message& m) {
    if (m.replyToMessageId != -1) {
        return std::nullopt;
    }
    const auto metadata = m.parsedMetadata();
    if (!metadata || !metadata->isReply()) {
        return std::nullopt;
    }
    return metadata->reply;
}

size_t messageVersion(const Message& m) {
    return qHashMulti(0, m.status, m.content, m.metadata, m.assetStatus, m.assetFileId, m.thumbnailFileId,
                      m.deliveredAt, m.timestamp, m.contentType);
}

}  // namespace

size_t ChatPageBase::rowVersion(int index) const {
    const Message& m = _timeline.messages()[index];
    size_t version = messageVersion(m);
    const bool highlighted = _highlightedClientMessageId && *_highlightedClientMessageId == m.clientMessageId;
    size_t quoted = 0;
    if (const auto reply = quotedOf(m)) {
        const int at = indexOfKey(reply->replyToSenderId + QLatin1Char(':') + reply->replyToClientMessageId);
        quoted = at >= 0 ? messageVersion(_timeline.messages()[at]) : 1;
    }
    return qHashMulti(version, highlighted, quoted, _rowsGeneration, _selection.isActive());
}

MessageBubbleParams ChatPageBase::rowParams(int index) const {
    MessageBubbleParams p;
    const Message& m = _timeline.messages()[index];
    p.message = m;
    p.isMe = m.senderId == Global::currentUserId;
    p.isGroup = _isGroup;
    p.isHighlighted = _highlightedClientMessageId && *_highlightedClientMessageId == m.clientMessageId;
    p.panelWidth = _list->rowWidth();
    p.windowWidth = window()->width();
    p.windowHeight = window()->height();
    QPointer<ChatPageBase> self(const_cast<ChatPageBase*>(this));
    const QString key = m.messageKey();
    if (const auto reply = quotedOf(m)) {
        const int at = indexOfKey(reply->replyToSenderId + QLatin1Char(':') + reply->replyToClientMessageId);
        if (at >= 0) {
            p.replyToMessage = _timeline.messages()[at];
        }
        const QString sender = reply->replyToSenderId;
        const QString cmid = reply->replyToClientMessageId;
        p.onQuoteTap = [self, sender, cmid] {
            if (self) {
                self->_jumpToQuoted(sender, cmid);
            }
        };
    }
    p.onReply = [self, key](const QString& quote) {
        if (!self) {
            return;
        }
        const int at = self->indexOfKey(key);
        if (at >= 0) {
            self->_setReply(self->_timeline.messages()[at], quote);
        }
    };
    p.onImageTap = [self, key] {
        if (!self) {
            return;
        }
        // The chat's downloaded pictures page left and right from the one tapped; a burn picture is
        // opened alone and protected by its own view.
        const QList<Message>& all = self->_timeline.messages();
        const int at = self->indexOfKey(key);
        if (at < 0) {
            return;
        }
        const QList<GalleryImage> images = galleryImagesFrom(all);
        const int initial = images.indexOf(GalleryImage::fromMessage(all[at]));
        if (initial >= 0) {
            openImageGallery(self, images, initial);
        }
    };
    p.openGallery = openImageGallery;
    p.onResend = [m] {
        runDetached([](Message msg) -> QCoro::Task<> { co_await CoreApi::Net::resendLocalMsgChat(msg); }(m),
                    "resend");
    };
    // Only a downloaded picture pages through the chat's gallery; an own picture that failed to send
    // is opened alone by its view.
    if (m.messageType() != MessageType::image || m.assetStatus != QLatin1String("done") ||
        m.assetFileId.isEmpty()) {
        p.onImageTap = {};
    }
    if (_selection.isActive()) {
        // Choosing messages opens nothing: no picture (a burn picture least of all) and no menu.
        p.onImageTap = {};
        p.selectedMessages = [self] {
            return self ? self->_selection.selectedMessages(self->_timeline.messages()) : QList<Message>();
        };
    } else {
        p.onEnterMultiSelect = [self, key] {
            if (!self) {
                return;
            }
            const int at = self->indexOfKey(key);
            if (at >= 0) {
                self->_enterMultiSelect(self->_timeline.messages()[at]);
            }
        };
    }
    fillRowParams(p, m);
    return p;
}
