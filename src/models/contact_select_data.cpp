/*
 * Reads and writes the picker data as three JSON arrays, each element going through its type's own
 * fromJson or toJson; an absent list reads as empty, and one non-object or malformed element fails
 * the whole read.
 */
#include "models/contact_select_data.h"

#include <QJsonArray>

#include "models/json_reader.h"

namespace {
// Keeps the list order; T needs only a toJson() giving a JSON value.
template <typename T>
QJsonArray toArray(const QList<T>& items) {
    QJsonArray out;
    for (const T& item : items) {
        out.append(item.toJson());
    }
    return out;
}
}  // namespace

ContactSelectData ContactSelectData::fromJson(const QJsonObject& json) {
    const JsonReader in("ContactSelectData", json);
    ContactSelectData out;
    out.recentContacts = in.recordList<UserSimpleInfo>("recent_contacts");
    out.allFriends = in.recordList<UserSimpleInfo>("all_friends");
    out.groups = in.recordList<GroupSimpleInfo>("groups");
    return out;
}

QJsonObject ContactSelectData::toJson() const {
    return {
        {QStringLiteral("recent_contacts"), toArray(recentContacts)},
        {QStringLiteral("all_friends"), toArray(allFriends)},
        {QStringLiteral("groups"), toArray(groups)},
    };
}
