/*
 * Merges recent contacts and friends into one de-duplicated list keyed by user id, then drops
 * existing members and converts the rest to member rows.
 */
#include "pages/groups/invite_candidates.h"

#include <QHash>

namespace InviteCandidates {

QList<GroupMemberSimpleInfo> build(const ContactSelectData& contacts, const QSet<QString>& memberIds) {
    QList<UserSimpleInfo> merged;
    QHash<QString, qsizetype> placeOf;
    const auto add = [&](const UserSimpleInfo& user) {
        // Records without an id are skipped entirely, since they could not be de-duplicated or
        // invited.
        if (user.userId.isEmpty()) {
            return;
        }
        if (const auto it = placeOf.constFind(user.userId); it != placeOf.cend()) {
            // A repeat id overwrites the earlier record in place. For example, recent [A, B] and
            // friends [B', C] give [A, B', C].
            merged[*it] = user;
            return;
        }
        placeOf.insert(user.userId, merged.size());
        merged.append(user);
    };
    for (const UserSimpleInfo& u : contacts.recentContacts) {
        add(u);
    }
    for (const UserSimpleInfo& u : contacts.allFriends) {
        add(u);
    }
    QList<GroupMemberSimpleInfo> out;
    out.reserve(merged.size());
    for (const UserSimpleInfo& u : std::as_const(merged)) {
        if (memberIds.contains(u.userId)) {
            continue;
        }
        GroupMemberSimpleInfo row;
        row.userId = u.userId;
        row.nickname = u.displayName();
        row.avatarUrl = u.avatarUrl;
        out.append(row);
    }
    return out;
}

}  // namespace InviteCandidates
