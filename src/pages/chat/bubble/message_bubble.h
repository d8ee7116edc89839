#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/message.h"

// What a chat screen hands one row of its message list. Everything the bubble shows comes from here;
// the callbacks are the chat screen's, and the bubble only decides when to call them. An empty
// std::function means "nothing" (the gesture does nothing).
struct MessageBubbleParams {
    Message message;
    bool isMe = false;
    std::optional<QString> senderName;
    bool isGroup = false;
    QString avatarUrl;
    // Makes this message the reply target, with the quoted text (empty for a plain reply).
    std::function<void(const QString& quotedText)> onReply;
    // Jumps to the replied-to message.
    std::function<void()> onQuoteTap;
    // Sends the failed message again.
    std::function<void()> onResend;
    // Opens the picture.
    std::function<void()> onImageTap;
    std::optional<Message> replyToMessage;
    std::optional<QString> replyToSenderName;
    bool isHighlighted = false;
    // Switches the screen to multi-select with this message selected.
    std::function<void()> onEnterMultiSelect;
    // The selected messages while multi-select is on.
    std::optional<QList<Message>> selectedMessages;
    // The width of the panel the chat is shown in; the bubble never grows past it.
    int panelWidth = 0;
};

// One row of a chat's message list. Rows are reused as the list scrolls: setParams() re-binds the
// row to another message, and heightForWidth() answers for the bound message without painting.
class MessageBubble : public QWidget {
    Q_OBJECT

public:
    explicit MessageBubble(QWidget* parent = nullptr);

    void setParams(MessageBubbleParams params);
    const MessageBubbleParams& params() const { return _params; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MessageBubbleParams _params;
};
