#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "libso/resp_data.h"
#include "models/user_simple_info.h"

// The rows of a paged list of users (friends, blocked users) and the rules of loading them, without
// pixels. Every load carries the generation of the list it was asked for: a newer reset or search
// replaces a running one, and a reply that belongs to an older generation, or a next page asked for
// a list that has been reset since, is dropped.
class PagedUserList {
public:
    struct Request {
        quint64 generation = 0;
        bool reset = true;
        int offset = 0;
        int limit = 0;
        QString query;
    };
    enum class Outcome { Applied, Failed, Stale };

    // `pageSize` rows per page; a non-empty query asks for up to `searchLimit` rows at once (0: the
    // list has no search).
    PagedUserList(int pageSize, int searchLimit = 0) : _pageSize(pageSize), _searchLimit(searchLimit) {}

    // Stores the search text exactly as typed (not trimmed).
    void setQuery(const QString& query) { _query = query; }
    const QString& query() const { return _query; }

    // Starts over: the list is emptied and the first page (or the search) is asked for.
    Request beginReset();
    // The rows already shown are asked for again (the core said the contacts changed); they stay
    // visible until the reply replaces them.
    Request beginRefresh();
    // The next page, or none while one loads, a reset loads, nothing more exists or a search is shown.
    std::optional<Request> beginNextPage();
    // Applies a reply; a failure leaves the rows as they are and gives Failed.
    Outcome apply(const Request& request, const RespData<QList<UserSimpleInfo>>& reply);

    // Rows removed after the core confirmed (unblocked); the next page continues after those left.
    void remove(const QStringList& userIds);

    const QList<UserSimpleInfo>& users() const { return _users; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    int offset() const { return static_cast<int>(_users.size()); }
    int pageSize() const { return _pageSize; }
    // The progress row at the end is shown.
    bool showsMoreRow() const { return !_users.isEmpty() && _hasMore && _query.isEmpty(); }

private:
    int _pageSize;
    int _searchLimit;
    QList<UserSimpleInfo> _users;
    QString _query;
    bool _loading = false;
    bool _loadingMore = false;
    bool _hasMore = true;
    quint64 _generation = 0;     // of the rows shown
    quint64 _resetInFlight = 0;  // the reset whose reply is awaited, 0 when none
    quint64 _pageInFlight = 0;   // the generation a running next page belongs to, 0 when none
};
