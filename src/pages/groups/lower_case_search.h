#pragma once

#include <QList>
#include <QString>

// The search the group lists share: texts are lower-cased once when rows arrive, and a query is one
// pass of substring tests over them.
namespace LowerCaseSearch {

// The indexes of the rows whose text (or, when given, whose second text) contains `lowerQuery`; every
// row for an empty query.
inline QList<int> rows(const QList<QString>& lowered, const QString& lowerQuery,
                       const QList<QString>* alsoLowered = nullptr) {
    QList<int> shown;
    shown.reserve(lowered.size());
    for (int i = 0; i < lowered.size(); ++i) {
        if (lowerQuery.isEmpty() || lowered[i].contains(lowerQuery) ||
            (alsoLowered != nullptr && (*alsoLowered)[i].contains(lowerQuery))) {
            shown.append(i);
        }
    }
    return shown;
}

}  // namespace LowerCaseSearch
