#pragma once

#include <QHash>
#include <QStringList>
#include <optional>

#include "models/poll_content.h"

// What the poll details screen holds without pixels: the poll, the expanded option and, per option,
// the voters loaded so far, whether more exist and whether a page is on its way. At most one page
// per option is loading; a failed page stores nothing, so expanding again retries.
class PollDetailState {
public:
    static constexpr int kPageSize = 20;

    std::optional<PollContent> poll;
    std::optional<int> expandedOption;
    QHash<int, QStringList> voters;  // voter ids in the order received
    QHash<int, bool> hasMore;
    QHash<int, bool> loading;

    bool anonymous() const { return poll && poll->mode == QLatin1String("anonymous"); }
    qint64 count(int option) const { return poll ? poll->voteCounts.value(option, 0) : 0; }
    // count / total, 0 while nobody voted.
    double share(int option) const;
    bool own(int option) const { return poll && poll->myVotes.contains(option); }

    // Expands or collapses `option`; true when its first voter page should now load.
    bool toggle(int option);
    // Marks a page of `option` as loading; false when one already is.
    bool beginLoad(int option);
    // A page that started at `offset` arrived: appended after the held voters, or in their place.
    void finishLoad(int option, int offset, const QStringList& ids);
    // A page failed: nothing stored, nothing loading.
    void failLoad(int option) { loading.remove(option); }
    bool isLoading(int option) const { return loading.value(option, false); }
};
