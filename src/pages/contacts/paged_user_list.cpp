/*
 * Keeps the rows of a paged user list and decides, for each load, what to ask for and whether its
 * reply still counts. Each begin method records a generation and returns a Request. The caller
 * runs that request and hands it back to apply with the reply. apply compares the request's
 * generation with _resetInFlight or _pageInFlight and drops replies that no longer match. Resets
 * and refreshes replace the rows, next pages append to them, and a search asks for all its rows at
 * once, so it never pages.
 */
#include "pages/contacts/paged_user_list.h"

#include <QSet>

PagedUserList::Request PagedUserList::beginReset() {
    ++_generation;
    _resetInFlight = _generation;
    _pageInFlight = 0;
    _loading = true;
    _loadingMore = false;
    _users.clear();
    _hasMore = true;
    const bool search = _searchLimit > 0 && !_query.isEmpty();
    // With a search limit set, an empty query is sent as empty text and asks for a normal page.
    // For example, pageSize 20, searchLimit 50 and query "ann" asks offset 0, limit 50.
    return {_generation, true, 0, search ? _searchLimit : _pageSize, _searchLimit > 0 ? _query : QString()};
}

PagedUserList::Request PagedUserList::beginRefresh() {
    ++_generation;
    _resetInFlight = _generation;
    _pageInFlight = 0;
    _loadingMore = false;
    const bool search = _searchLimit > 0 && !_query.isEmpty();
    const int shown = static_cast<int>(_users.size());
    // Asks again for at least every row shown. With 20 per page and 45 rows loaded, the limit is
    // 45, so pages already loaded are not lost.
    const int limit = search ? _searchLimit : std::max(_pageSize, shown);
    return {_generation, true, 0, limit, _searchLimit > 0 ? _query : QString()};
}

std::optional<PagedUserList::Request> PagedUserList::beginNextPage() {
    if (_loading || _loadingMore || !_hasMore || (_searchLimit > 0 && !_query.isEmpty())) {
        return std::nullopt;
    }
    _loadingMore = true;
    _pageInFlight = _generation;
    return Request{_generation, false, offset(), _pageSize, _searchLimit > 0 ? _query : QString()};
}

PagedUserList::Outcome PagedUserList::apply(const Request& request,
                                            const RespData<QList<UserSimpleInfo>>& reply) {
    if (request.reset) {
        if (request.generation != _resetInFlight) {
            return Outcome::Stale;
        }
        _resetInFlight = 0;
        _loading = false;
    } else {
        // A page is also stale once a later reset or refresh has raised _generation, because its
        // offset counted the old rows.
        if (request.generation != _pageInFlight || request.generation != _generation) {
            return Outcome::Stale;
        }
        _pageInFlight = 0;
        _loadingMore = false;
    }
    // The loading flags were cleared above, so a failure still ends the loading state.
    if (!reply.ok()) {
        return Outcome::Failed;
    }
    const QList<UserSimpleInfo> rows = reply.data.value_or(QList<UserSimpleInfo>());
    if (request.reset) {
        _users = rows;
    } else {
        _users.append(rows);
    }
    // A full page means more may follow, and a search never pages. With limit 20, 20 rows keeps
    // hasMore, while 13 rows ends the list.
    _hasMore = request.query.isEmpty() && rows.size() >= request.limit;
    return Outcome::Applied;
}

void PagedUserList::remove(const QStringList& userIds) {
    const QSet<QString> gone(userIds.begin(), userIds.end());
    _users.removeIf([&gone](const UserSimpleInfo& u) { return gone.contains(u.userId); });
}
