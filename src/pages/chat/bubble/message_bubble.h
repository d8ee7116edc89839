#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/message.h"
#include "pages/chat/bubble/bubble_gesture.h"
#include "pages/chat/bubble/bubble_layout.h"
#include "pages/chat/bubble/bubble_taps.h"
#include "widgets/media/gallery_image.h"
#include "widgets/polls/poll_card.h"

class QTimer;
class SystemMessageView;
class GeneralAvatar;

// What a chat screen hands one row of its message list. Everything the bubble shows comes from here;
// the callbacks are the chat screen's, and the bubble only decides when to call them. An empty
// std::function means "nothing" (the gesture does nothing).
struct MessageBubbleParams {
    Message message;
    bool isMe = false;
    std::optional<QString> senderName;
    bool isGroup = false;
    // The chat takes no changes any more (a disbanded group): its polls offer no closing.
    bool chatClosed = false;
    QString avatarUrl;
    // Makes this message the reply target, with the quoted text (empty for a plain reply).
    std::function<void(const QString& quotedText)> onReply;
    // Jumps to the replied-to message.
    std::function<void()> onQuoteTap;
    // Sends the failed message again.
    std::function<void()> onResend;
    // Opens the picture.
    std::function<void()> onImageTap;
    // Opens a picture alone in the full-screen gallery (a burn picture, or one the chat's gallery
    // does not page through); handed on to the picture view.
    OpenGallery openGallery;
    std::optional<Message> replyToMessage;
    std::optional<QString> replyToSenderName;
    bool isHighlighted = false;
    // Switches the screen to multi-select with this message selected.
    std::function<void()> onEnterMultiSelect;
    // The selected messages while multi-select is on (empty otherwise), asked when a drag starts: the
    // choice may change while the row stays bound.
    std::function<QList<Message>()> selectedMessages;
    // The width of the panel the chat is shown in; the bubble never grows past it.
    int panelWidth = 0;
    // The width of the window the width rule takes its fractions of; 0: the bubble's own window.
    int windowWidth = 0;
    // The height of that window, which limits a picture's height; 0: the bubble's own window.
    int windowHeight = 0;
};

// One row of a chat's message list. Rows are reused as the list scrolls: setParams() re-binds the
// row to another message, and heightForWidth() answers for the bound message without painting.
// The bubble never changes a shown message itself: reactions, recalls, edits and burn reports only
// send their request, and the changed message comes back through the chat screen.
class MessageBubble : public QWidget {
    Q_OBJECT

public:
    explicit MessageBubble(QWidget* parent = nullptr);
    ~MessageBubble() override;

    void setParams(MessageBubbleParams params);
    const MessageBubbleParams& params() const { return _params; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The geometry of the bound message at the current width (for tests and the gallery).
    const BubbleGeometry& geometryNow() const;
    // The poll card of a poll message, else nullptr.
    PollCard* pollCard() const { return _pollCard; }
    // The selected part of the text body, empty when nothing is selected.
    QString selectedText() const;
    void selectAll();

    // The gestures as the user makes them; the mouse handlers call these too.
    void tapAt(const QPoint& pos);
    void openMenuOrMultiSelect();
    void showMessageMenu();
    void showMessageDetail();
    void showFailureSheet();
    void toggleReaction(const QString& emoji);
    // Drags the picture, video or file out (with the other selected messages) when `pressPos` lies on
    // a draggable content; true when a drag ran. The list's selection shield calls it while choosing.
    bool dragOutFrom(const QPoint& pressPos);

    // Long texts the user expanded, by message key; shared by every row so a reused row keeps it.
    static bool isExpanded(const Message& message);
    // A failed content signature, as the core library's verification reported it (cached per message).
    static void setSignatureFailedForTest(const QString& messageKey, bool failed);

signals:
    // The height for a width changed without a new message (a long text expanded or collapsed): the
    // list's cached height of this message is stale.
    void heightInvalidated(const QString& messageKey);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BubbleLayoutInput layoutInput() const;
    const BubbleGeometry& geometryFor(int width) const;
    void invalidateLayout();
    void rebuildSystemView();
    // Carries out what the tap routing decided.
    void runTap(const BubbleTaps::Tap& tap);
    void openSelectableText();
    void openUrl(const QString& url);
    void openUserDetail(const QString& userId, const QString& name);
    // Asks the core library for the message's signature verdict without waiting for it; the answer
    // marks whichever bubble then shows that message.
    void lookUpSignature();
    static QCoro::Task<void> askSignature(QPointer<MessageBubble> bubble, Message message);
    void applySignatureVerdict(bool failed);
    // Stops the clocks the gesture no longer waits on.
    void settleGestureTimers();
    void runGestureStep(const BubbleGesture::Decision& decision);
    bool inBubbleArea(const QPoint& pos) const;

    MessageBubbleParams _params;
    MessageContent _content;
    bool _signatureFailed = false;
    // The last layouts by width: the list asks for the height at one width and paints at another.
    mutable std::optional<BubbleGeometry> _geometry;
    mutable std::optional<BubbleGeometry> _measured;
    mutable int _geometryWidth = -1;
    mutable int _measuredWidth = -1;
    QPointer<SystemMessageView> _system;
    QPointer<QWidget> _avatar;      // the sender's avatar in groups
    QPointer<QWidget> _cardAvatar;  // a contact card's avatar
    QPointer<PollCard> _pollCard;   // a poll message's card, kept while the row shows polls
    void rebuildPollCard();
    void rebuildAvatars();
    void rebuildMedia();
    void placeChildren();
    QPointer<QWidget> _media;                         // the picture, video or voice view over the content box
    QPointer<class VideoInfoStrip> _videoInfo;        // a video's length and size over its view
    QPointer<class LinkPreviewBubbleCard> _linkCard;  // the link card under a text, when trusted
    void rebuildLinkCard();

    // Per-message gesture state and its clocks; re-binding resets it.
    BubbleGesture _gesture;
    QTimer* _tapTimer;
    QTimer* _holdTimer;
    QTimer* _spinTimer;  // turns the sending mark while an own message is on its way
    int _spinAngle = 0;
    quint64 _binding = 0;  // bumps on every setParams, so late work for an older message is dropped
};
