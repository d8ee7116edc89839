/*
 * Keeps the set of chosen message keys for multi-select, capped at kMaxSelected, and maps it back
 * onto the loaded messages in their own order. The forwarding checks go to BubbleRules.
 */
#include "pages/chat/message_selection.h"

#include "pages/chat/bubble/bubble_rules.h"

// Keys already chosen are kept, and the pressed message is added only while the count is under the
// cap.
void MessageSelection::enter(const Message& message) {
    _active = true;
    if (_keys.size() < kMaxSelected) {
        _keys.insert(message.messageKey());
    }
}

void MessageSelection::toggle(const Message& message) {
    const QString key = message.messageKey();
    // QSet::remove returns true when the key was there, so a chosen message is unchosen and not
    // added back in the same call.
    if (_keys.remove(key)) {
        return;
    }
    if (_keys.size() < kMaxSelected) {
        _keys.insert(key);
    }
}

void MessageSelection::exit() {
    _active = false;
    _keys.clear();
}

QList<Message> MessageSelection::selectedMessages(const QList<Message>& loaded) const {
    QList<Message> out;
    if (_keys.isEmpty()) {
        return out;
    }
    // The result follows the order of `loaded`, not the order of choosing, and keys with no loaded
    // message add nothing.
    for (const Message& m : loaded) {
        if (_keys.contains(m.messageKey())) {
            out.append(m);
        }
    }
    return out;
}

bool MessageSelection::isForwardable(const Message& message,
                                     const std::function<bool(const QString&)>& fileExists) {
    return BubbleRules::isForwardable(message, fileExists);
}

bool MessageSelection::allForwardable(const QList<Message>& messages,
                                      const std::function<bool(const QString&)>& fileExists) {
    // std::all_of returns true on an empty list, so an empty selection counts as forwardable.
    return std::all_of(messages.begin(), messages.end(),
                       [&](const Message& m) { return isForwardable(m, fileExists); });
}
