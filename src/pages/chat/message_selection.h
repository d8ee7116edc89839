#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

#include "models/message.h"

// The chat screen's multi-select without pixels: which message keys are chosen, in which order the
// chosen loaded messages come, and whether they may all travel on. Keys whose message is no longer
// loaded stay chosen but select nothing.
class MessageSelection {
public:
    static constexpr int kMaxSelected = 500;

    bool isActive() const { return _active; }
    int count() const { return static_cast<int>(_keys.size()); }
    bool contains(const QString& key) const { return _keys.contains(key); }

    void enter(const Message& message);
    // Removes a chosen key; adds one only while fewer than 500 are chosen (the 501st is ignored).
    void toggle(const Message& message);
    void exit();

    // The chosen messages among `loaded`, in its order.
    QList<Message> selectedMessages(const QList<Message>& loaded) const;

    // May `message` be forwarded? Not once recalled or burned, not a voice message, not while its
    // effective burn time is 1 s or more (a lasting copy would outlive the countdown), and a picture,
    // video or file only once its file is here ("done" and present according to `fileExists`).
    static bool isForwardable(const Message& message, const std::function<bool(const QString&)>& fileExists);
    static bool allForwardable(const QList<Message>& messages,
                               const std::function<bool(const QString&)>& fileExists);

private:
    bool _active = false;
    QSet<QString> _keys;
};
