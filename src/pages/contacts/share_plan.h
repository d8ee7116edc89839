#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/share_receiver.h"

// What the contact-card and share screens send, in order, and which of it has gone already, so that
// Send after a failure sends only what failed.
namespace SharePlan {

struct Target {
    QString chatType;  // "P" or "G"
    QString chatId;
    bool operator==(const Target&) const = default;
};

// ("P", user) for each user, then ("G", group), each in the order chosen.
QList<Target> targets(const QStringList& userIds, const QStringList& groupIds);

// The shared files (image, video, file kinds) and the texts (text and link kinds), in the order received.
QList<SharedItem> fileItems(const QList<SharedItem>& items);
QStringList textItems(const QList<SharedItem>& items);

// One message to send: item `item` of its kind to `target`.
struct Send {
    bool file = false;
    int item = 0;
    Target target;
    QString key() const;
};

// Every file to every target first, then text 1 to every target, text 2 to every target, ...
QList<Send> shareOrder(int files, int texts, const QList<Target>& targets);

}  // namespace SharePlan

// The sends that went through; they are skipped when the user sends again.
class SendLedger {
public:
    bool done(const QString& key) const { return _done.contains(key); }
    void markDone(const QString& key) { _done.insert(key); }
    int count() const { return static_cast<int>(_done.size()); }

private:
    QSet<QString> _done;
};

namespace SharePlan {
// The first web address in a text, found as the chats find the link they preview, or empty.
QString firstWebAddress(const QString& text);
}  // namespace SharePlan
