/*
 * Holds the detail page's state logic. share divides counts by the total, toggle decides whether a
 * first voter page is needed, and beginLoad and finishLoad keep the per-option flags and voter
 * lists.
 */
#include "pages/polls/poll_detail_state.h"

double PollDetailState::share(int option) const {
    if (!poll || poll->totalVotes < 1) {
        return 0.0;
    }
    return static_cast<double>(count(option)) / static_cast<double>(poll->totalVotes);
}

bool PollDetailState::toggle(int option) {
    if (expandedOption == option) {
        expandedOption.reset();
        return false;
    }
    expandedOption = option;
    // Re-expanding an option with voters held, a zero-count option or an anonymous poll loads
    // nothing.
    return !anonymous() && !voters.contains(option) && count(option) > 0;
}

bool PollDetailState::beginLoad(int option) {
    if (isLoading(option)) {
        return false;
    }
    loading.insert(option, true);
    return true;
}

void PollDetailState::finishLoad(int option, int offset, const QStringList& ids) {
    QStringList& held = voters[option];
    if (offset > 0) {
        held.append(ids);
    } else {
        held = ids;
    }
    // A page of 20 or more sets hasMore; a shorter page ends the option's list.
    hasMore.insert(option, ids.size() >= kPageSize);
    loading.remove(option);
}
