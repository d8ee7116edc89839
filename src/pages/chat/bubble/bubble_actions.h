#pragma once

#include <QString>

#include "models/message.h"

class MessageBubble;
class QWidget;

// What the user can do with one message from its bubble: the action sheet, the dialogs behind its
// rows, the failure sheet and the details sheet. Each works on a copy of the bubble's parameters
// taken when it opened, so a row re-bound to another message meanwhile changes nothing; after every
// wait it checks that the bubble still exists before it shows anything.
namespace BubbleActions {

void showMessageMenu(MessageBubble* bubble);
void showFailureSheet(MessageBubble* bubble);
// Reads "storage.getMessageDetail" and opens the sheet; nothing when the reply has no data or
// cannot be read.
void showMessageDetail(QWidget* context, const Message& message, bool isMe);
// Adds the current user's reaction, or removes it when already there. The reply is not read.
void toggleReaction(const Message& message, const QString& emoji);
// Opens the message's stored file with the desktop's application for it. A missing file, or one the
// desktop refuses, is reported in the catalogue's words while `context` lives.
void openFile(QWidget* context, const Message& message);
// The full-screen page with the text, selectable, and a copy action.
void openSelectableText(QWidget* context, const QString& text);

// The weighted length budget of a chat message (the composer's).
inline constexpr int kMessageBudget = 6144;

}  // namespace BubbleActions
