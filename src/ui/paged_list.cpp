/*
 * Fetches a list page by page through a coroutine loader. loadMore() starts one load only when no
 * load is running, more pages exist, no error is stored and a loader is set. reset() bumps a
 * generation counter, so a reply still in flight for the old list is dropped. The attached scroll
 * bar calls checkNearEnd() on value and range changes, and each successful page calls it again, so
 * a page too short to fill the view chains the next load.
 */
#include "ui/paged_list.h"

#include <QLoggingCategory>
#include <QScrollBar>

Q_LOGGING_CATEGORY(lcPagedList, "corvane.ui.pagedlist")

PagedList::PagedList(Loader loader, QObject* parent) : QObject(parent), _loader(std::move(loader)) {}

void PagedList::attach(QScrollBar* bar) {
    if (_bar) {
        disconnect(_bar, nullptr, this, nullptr);
    }
    _bar = bar;
    if (bar == nullptr) {
        return;
    }
    connect(bar, &QScrollBar::valueChanged, this, &PagedList::checkNearEnd);
    // A page that does not fill the view leaves the bar at its end: keep loading.
    connect(bar, &QScrollBar::rangeChanged, this, &PagedList::checkNearEnd);
}

void PagedList::reset() {
    // A load still running carries the old generation and is discarded when it returns.
    ++_generation;
    _items.clear();
    _hasMore = true;
    _error.clear();
    const bool wasLoading = _loading;
    _loading = false;
    emit itemsChanged();
    if (wasLoading) {
        emit loadingChanged(false);
    }
    loadMore();
}

void PagedList::loadMore() {
    if (_loading || !_hasMore || !_error.isEmpty() || !_loader) {
        return;
    }
    _loading = true;
    emit loadingChanged(true);
    // The offset is the count already held: with 40 items, the next page is asked for from 40.
    load(_generation, static_cast<int>(_items.size()));
}

void PagedList::retry() {
    _error.clear();
    loadMore();
}

void PagedList::checkNearEnd() {
    // Example: maximum 1000 and value 820 leave 180, within 200, so a page loads; value 700 leaves
    // 300, so none does.
    if (_bar && _bar->maximum() - _bar->value() <= kLoadThreshold) {
        loadMore();
    }
}

QCoro::Task<> PagedList::load(quint64 generation, int offset) {
    // Checked after the await, because the list may be destroyed while the loader is suspended.
    const QPointer<PagedList> self = this;
    Page page;
    // A throwing loader becomes a failed page, so _loading is cleared and failed() is emitted.
    try {
        page = co_await _loader(offset);
    } catch (const std::exception& e) {
        page.ok = false;
        page.error = QString::fromUtf8(e.what());
    } catch (...) {
        page.ok = false;
        page.error = QStringLiteral("unknown error");
    }
    if (!self || generation != self->_generation) {
        qCDebug(lcPagedList) << "dropped a page of an older list";
        co_return;
    }
    _loading = false;
    if (!page.ok) {
        // The stored error blocks loadMore() until retry() clears it.
        _error = page.error;
        emit loadingChanged(false);
        emit failed(page.error);
        co_return;
    }
    _items.append(page.items);
    _hasMore = page.hasMore;
    emit loadingChanged(false);
    emit itemsChanged();
    if (self) {
        checkNearEnd();
    }
}
