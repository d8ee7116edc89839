/*
 * Turns the picked users and groups into chat targets and splits shared items into files and
 * texts. It also lays out the send order. Each send's key comes from its kind, item index and
 * target, so a ledger can skip a send that already went, whatever its place in the plan.
 */
#include "pages/contacts/share_plan.h"

#include "util/paste_classifier.h"

namespace SharePlan {

QList<Target> targets(const QStringList& userIds, const QStringList& groupIds) {
    QList<Target> out;
    for (const QString& id : userIds) {
        out.append({QStringLiteral("P"), id});
    }
    for (const QString& id : groupIds) {
        out.append({QStringLiteral("G"), id});
    }
    return out;
}

QList<SharedItem> fileItems(const QList<SharedItem>& items) {
    QList<SharedItem> out;
    for (const SharedItem& i : items) {
        if (i.isFile()) {
            out.append(i);
        }
    }
    return out;
}

QStringList textItems(const QList<SharedItem>& items) {
    QStringList out;
    for (const SharedItem& i : items) {
        if (!i.isFile()) {
            out.append(i.path);
        }
    }
    return out;
}

QString Send::key() const {
    // The two-string arg fills %3 and %4. For example, file item 2 to ("P", "u1") gives "f2:P:u1",
    // and text 0 to ("G", "g7") gives "t0:G:g7".
    return QStringLiteral("%1%2:%3:%4").arg(file ? u'f' : u't').arg(item).arg(target.chatType, target.chatId);
}

QList<Send> shareOrder(int files, int texts, const QList<Target>& targets) {
    QList<Send> out;
    // Example: 2 files, 1 text and targets A, B give f0→A, f0→B, f1→A, f1→B, t0→A, t0→B, which is
    // (files + texts) × targets sends. With no targets the plan is empty.
    for (int f = 0; f < files; ++f) {
        for (const Target& t : targets) {
            out.append({true, f, t});
        }
    }
    for (int i = 0; i < texts; ++i) {
        for (const Target& t : targets) {
            out.append({false, i, t});
        }
    }
    return out;
}

}  // namespace SharePlan

namespace SharePlan {

QString firstWebAddress(const QString& text) {
    // The chats' own rule, so a shared text previews the link a typed one would.
    return extractFirstUrl(text);
}

}  // namespace SharePlan
