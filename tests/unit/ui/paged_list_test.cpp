/*
 * Tests PagedList against a fake loader whose replies the test completes by hand, so each step of
 * paging can be checked in between. A load starts when reset, loadMore, retry or the attached
 * scroll bar asks for one. The list allows one load at a time and appends each reply's items. It
 * stops paging on a failure or when a page says nothing more exists.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <deque>

#include "ui/completer.h"
#include "ui/paged_list.h"

namespace {

// A loader whose replies the test hands out one by one.
struct FakeSource {
    // One load request: the offset asked for and the completer that answers it.
    struct Call {
        int offset;
        Completer<PagedList::Page> reply;
    };
    std::deque<Call> calls;

    // Answers whatever is still pending, so no load outlives the test.
    ~FakeSource() {
        for (Call& c : calls) {
            c.reply.complete(PagedList::Page{});
        }
    }

    // Each call of the returned loader records a Call and suspends until the test completes that
    // entry's reply.
    PagedList::Loader loader() {
        return [this](int offset) -> QCoro::Task<PagedList::Page> {
            Completer<PagedList::Page> reply;
            calls.push_back(Call{offset, reply});
            co_return co_await reply;
        };
    }

    // Items are consecutive integers starting at from; page(20, 5, false) gives 20 to 24 and says
    // nothing more exists.
    static PagedList::Page page(int from, int count, bool more) {
        PagedList::Page p;
        for (int i = 0; i < count; ++i) {
            p.items << from + i;
        }
        p.hasMore = more;
        return p;
    }
};

TEST(PagedList, LoadsOnePageAtATimeAndStopsWhenNothingMoreExists) {
    FakeSource source;
    PagedList list(source.loader());
    list.reset();
    ASSERT_EQ(source.calls.size(), 1u);
    EXPECT_EQ(source.calls[0].offset, 0);
    EXPECT_TRUE(list.isLoading());

    list.loadMore();  // one load at a time
    EXPECT_EQ(source.calls.size(), 1u);

    source.calls[0].reply.complete(FakeSource::page(0, 20, true));
    EXPECT_EQ(list.items().size(), 20);
    EXPECT_FALSE(list.isLoading());

    list.loadMore();
    ASSERT_EQ(source.calls.size(), 2u);
    // The next offset is the number of items held, which is 20 after the first page.
    EXPECT_EQ(source.calls[1].offset, 20);
    source.calls[1].reply.complete(FakeSource::page(20, 5, false));
    EXPECT_EQ(list.items().size(), 25);

    // The last page had hasMore false, so no load is asked for.
    list.loadMore();
    EXPECT_EQ(source.calls.size(), 2u);
}

TEST(PagedList, AReplyForAListThatWasResetIsDropped) {
    FakeSource source;
    PagedList list(source.loader());
    list.reset();
    list.reset();
    ASSERT_EQ(source.calls.size(), 2u);
    source.calls[0].reply.complete(FakeSource::page(100, 20, true));  // stale
    // The stale reply adds nothing, and the second reset's load is still pending.
    EXPECT_TRUE(list.items().isEmpty());
    EXPECT_TRUE(list.isLoading());
    source.calls[1].reply.complete(FakeSource::page(0, 3, false));
    ASSERT_EQ(list.items().size(), 3);
    EXPECT_EQ(list.items().first().toInt(), 0);
}

TEST(PagedList, AFailureStopsPagingUntilRetried) {
    FakeSource source;
    PagedList list(source.loader());
    QString failure;
    QObject::connect(&list, &PagedList::failed, [&](const QString& m) { failure = m; });
    list.reset();
    PagedList::Page bad;
    bad.ok = false;
    bad.error = QStringLiteral("Service timeout");
    source.calls[0].reply.complete(bad);
    EXPECT_EQ(failure, QStringLiteral("Service timeout"));
    // After a failure loadMore asks for nothing; retry starts again from offset 0.
    list.loadMore();
    EXPECT_EQ(source.calls.size(), 1u);
    list.retry();
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[1].offset, 0);
}

TEST(PagedList, AsksForTheNextPageWithin200PxOfTheEnd) {
    FakeSource source;
    PagedList list(source.loader());
    QScrollBar bar(Qt::Vertical);
    // With a range of 0 to 1000, a load is asked for once the value reaches 800.
    bar.setRange(0, 1000);
    bar.setValue(0);
    list.attach(&bar);
    list.reset();
    source.calls[0].reply.complete(FakeSource::page(0, 20, true));
    ASSERT_EQ(source.calls.size(), 1u);

    bar.setValue(799);  // 201 px from the end
    EXPECT_EQ(source.calls.size(), 1u);
    bar.setValue(800);  // exactly 200 px
    ASSERT_EQ(source.calls.size(), 2u);
    bar.setValue(1000);  // still loading: nothing more
    EXPECT_EQ(source.calls.size(), 2u);
}

TEST(PagedList, DestroyedWhileLoadingIgnoresTheLateReply) {
    FakeSource source;
    auto* list = new PagedList(source.loader());
    list->reset();
    // The test only requires that completing the reply after the list is deleted returns normally.
    delete list;
    source.calls[0].reply.complete(FakeSource::page(0, 20, true));
    SUCCEED();
}

}  // namespace
