/*
 * Tests HandlerAsync, which sends calls through the fixture's fake core and tracks each one by its
 * request id. It answers the caller when handleResponse delivers the reply or when the fixture's
 * clock fires the time-out, and it answers failures with code 100000. start() runs a call's task
 * into a shared Outcome, so a test can see, without an event loop, whether the call has ended. The
 * fake's ids run req-1, req-2 and so on, and the tests answer them by name. Off-thread typed calls
 * read the reply on a worker and resume the caller through the event loop, so those tests drain
 * events and workers before checking.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSemaphore>
#include <QThread>

#include <atomic>

#include "await_task.h"
#include "bridge_fixture.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/handler_async.h"
#include "libso/json_readers.h"
#include "texts_by_language.h"

using namespace std::chrono_literals;

namespace {

// Collects a task's result without running the event loop: the fake clock and handleResponse
// complete the calls synchronously.
template <typename T>
struct Outcome {
    // Set when the task returns.
    std::optional<T> value;
    // Set to the exception's text when the task throws; at most one of the two is set.
    std::optional<std::string> error;
};

// The coroutine keeps the outcome alive until the call ends, however the test ends.
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        // co_await rethrows the task's exception, which is caught here so that a test reads it as
        // text instead of losing it.
        out->value = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = e.what();
    }
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    // Shared with the coroutine, so the outcome outlives the test's own reference if the call is
    // still pending when the test ends.
    auto out = std::make_shared<Outcome<T>>();
    collect(std::move(task), out);
    return out;
}

// The shape handleResponse reads: the id the call was sent under, the service name and the result;
// kv.set is the default service.
QJsonObject response(const QString& id, const QJsonValue& result,
                     const QString& service = QStringLiteral("kv.set")) {
    return {{"request_id", id}, {"service_name", service}, {"result", result}};
}

using HandlerAsyncTest = BridgeFixture;

}  // namespace

// With no value given, net. and storage.http. methods get 15 and the others here get 5; a value
// that is given is used as it is.
TEST(HandlerAsyncTimeout, CallersValueElseNetAndHttpGetFifteen) {
    struct Case {
        const char* method;
        std::optional<int> given;
        int expected;
    };
    const Case cases[] = {
        {"kv.set", std::nullopt, 5},
        {"http.appConfig", 10, 10},
        {"net.sendPlainTextChat", std::nullopt, 15},
        {"storage.http.getUserInfo", std::nullopt, 15},
        {"public.downloadAndKVStoreAvatars", std::nullopt, 5},
        {"chat.promoteToAdmin", 30, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HandlerAsync::timeoutFor(QString::fromLatin1(c.method), c.given), c.expected) << c.method;
    }
}

TEST_F(HandlerAsyncTest, ReplyCompletesTheCallerUnchanged) {
    auto out = start(HandlerAsync::call("kv.set", "{}"));
    // One time-out is scheduled, the 5 s that kv.set gets by default, and no answer comes until a
    // reply does.
    ASSERT_EQ(clock->requested.size(), 1u);
    EXPECT_EQ(clock->requested[0], 5s);
    EXPECT_FALSE(out->value);
    const QJsonObject result{{"code", 0}, {"message", "ok"}, {"data", 7}};
    HandlerAsync::handleResponse(response("req-1", result));
    ASSERT_TRUE(out->value);
    // The whole result object comes back untouched, and the call's pending entry is removed.
    EXPECT_EQ(*out->value, result);
    EXPECT_EQ(HandlerAsync::pendingCount(), 0);
}

TEST_F(HandlerAsyncTest, TimeoutAnswersAndTheLateReplyIsDropped) {
    auto out = start(HandlerAsync::call("net.sendPlainTextChat", "{}"));
    EXPECT_EQ(clock->requested.back(), 15s);
    // At 14 s, one second short of the 15 s time-out, nothing happens; the last second fires it.
    clock->advance(14s);
    EXPECT_FALSE(out->value);
    clock->advance(1s);
    ASSERT_TRUE(out->value);
    // A time-out answers like a reply: code 100000, the message Service timeout and null data.
    EXPECT_EQ(out->value->value("code").toInt(), 100000);
    EXPECT_EQ(out->value->value("message").toString(), QStringLiteral("Service timeout"));
    EXPECT_TRUE(out->value->value("data").isNull());
    EXPECT_EQ(HandlerAsync::pendingCount(), 0);

    // The reply that arrives after the time-out finds no pending call and leaves the answer as it
    // was.
    HandlerAsync::handleResponse(response("req-1", QJsonObject{{"code", 0}}));
    EXPECT_EQ(out->value->value("message").toString(), QStringLiteral("Service timeout"));
}

TEST_F(HandlerAsyncTest, TimeoutOfAnOlderCallLeavesTheNewerOwnerOfTheIdAlone) {
    // Both calls get the same request id, so the table must tell the first call's time-out apart
    // from the second call's pending entry.
    fake->nextRequestId = "same";
    auto first = start(HandlerAsync::call("kv.set", "{}", 5));
    clock->advance(3s);
    fake->nextRequestId = "same";
    auto second = start(HandlerAsync::call("kv.set", "{}", 5));
    clock->advance(2s);  // the first call's time-out
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->value("message").toString(), QStringLiteral("Service timeout"));
    EXPECT_FALSE(second->value);
    // Only the first call was removed; the second still waits under the shared id, with its own
    // time-out 3 s later.
    EXPECT_EQ(HandlerAsync::pendingCount(), 1);
    HandlerAsync::handleResponse(response("same", QJsonObject{{"code", 0}, {"message", "second"}}));
    ASSERT_TRUE(second->value);
    EXPECT_EQ(second->value->value("message").toString(), QStringLiteral("second"));
}

TEST_F(HandlerAsyncTest, ResultThatIsNotAnObjectIsAnInvalidFormat) {
    auto out = start(HandlerAsync::call("storage.pollList", "{}"));
    // An array result, not an object, answers with 100000 and a message naming the service.
    HandlerAsync::handleResponse(response("req-1", QJsonArray{1, 2}, "storage.pollList"));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->value("code").toInt(), 100000);
    EXPECT_EQ(out->value->value("message").toString(),
              QStringLiteral("Invalid response format: storage.pollList"));
}

TEST_F(HandlerAsyncTest, EventWithoutRequestIdChangesNothing) {
    auto out = start(HandlerAsync::call("kv.set", "{}"));
    // Neither a missing request id nor a numeric one matches the pending string id, so the call
    // keeps waiting.
    HandlerAsync::handleResponse({{"service_name", "kv.set"}, {"result", QJsonObject{}}});
    HandlerAsync::handleResponse({{"request_id", 12}, {"result", QJsonObject{}}});
    EXPECT_FALSE(out->value);
    EXPECT_EQ(HandlerAsync::pendingCount(), 1);
}

// The screens show the reply's message as it is: in the user's language.
TEST_F(HandlerAsyncTest, FailingCallIsAnInternalErrorReplyInTheChosenLanguage) {
    // The fake throws from the send itself, so each call has answered by the time start returns.
    fake->asyncThrows = true;
    for (const LanguageTexts& row : textsByLanguage()) {
        SCOPED_TRACE(row.language);
        // Each row switches the language before its call, and the message must match that row's
        // own text.
        setCurrentLocalizations(localizationsForLanguageSetting(QString::fromUtf8(row.language), {}));
        auto out = start(HandlerAsync::call("kv.set", "{}"));
        ASSERT_TRUE(out->value);
        EXPECT_EQ(out->value->value("code").toInt(), 100000);
        EXPECT_EQ(out->value->value("message").toString(), QString::fromUtf8(row.internalError));
        EXPECT_EQ(HandlerAsync::pendingCount(), 0);
    }
    // Puts English back for the tests that follow.
    setCurrentLocalizations(localizationsForLanguageSetting(u"en", {}));
}

// No request id means the call failed at once: it fails now, not at its time-out, and two such
// failures never wait in one slot.
TEST_F(HandlerAsyncTest, ACallWithoutARequestIdFailsAtOnceAndAlone) {
    // The fake returns no request id on either send path.
    fake->asyncGivesNoId = true;
    auto first = start(HandlerAsync::call("kv.set", "{}"));
    auto second = start(HandlerAsync::callWithBytes("{}", QByteArray("x")));
    // The string path and the byte path both fail at once with an Internal error message.
    for (const auto& out : {first, second}) {
        ASSERT_TRUE(out->value);
        EXPECT_EQ(out->value->value("code").toInt(), 100000);
        EXPECT_TRUE(out->value->value("message").toString().startsWith(QStringLiteral("Internal error: ")));
    }
    EXPECT_EQ(HandlerAsync::pendingCount(), 0);
    // An empty id matches nothing, because neither failed call was left in the table.
    HandlerAsync::handleResponse(response("", QJsonObject{{"code", 0}}));  // changes nothing
    EXPECT_EQ(HandlerAsync::pendingCount(), 0);
}

TEST_F(HandlerAsyncTest, TypedCallReadsDataAndRaisesOnUnreadableData) {
    auto nullData =
        start(HandlerAsync::callTyped<qint64>("chat.pullGroupMessagesBefore", "{}", &JsonRead::integer));
    HandlerAsync::handleResponse(
        response("req-1", QJsonObject{{"code", 2}, {"message", "m"}, {"data", QJsonValue::Null}}));
    ASSERT_TRUE(nullData->value);
    EXPECT_EQ(nullData->value->code, 2);
    EXPECT_EQ(nullData->value->message, QStringLiteral("m"));
    // A non-zero code with null data: the code and message pass through, data stays empty and
    // nothing is thrown.
    EXPECT_FALSE(nullData->value->data);

    auto bad =
        start(HandlerAsync::callTyped<qint64>("chat.pullGroupMessagesBefore", "{}", &JsonRead::integer));
    // "ten" cannot be read as an integer, so the parser's exception reaches the caller as an
    // error, not as a value.
    HandlerAsync::handleResponse(response("req-2", QJsonObject{{"code", 0}, {"data", "ten"}}));
    EXPECT_FALSE(bad->value);
    EXPECT_TRUE(bad->error);
}

TEST_F(HandlerAsyncTest, OffThreadCallReadsOnAWorkerAndAnswersAsTheTypedCall) {
    struct Case {
        const char* what;
        QJsonObject result;       // what the core answers, or empty for a time-out
        std::optional<int> code;  // nothing: the caller gets the parser's exception
        std::optional<qint64> data;
    };
    const Case cases[] = {
        {"data read", {{"code", 3}, {"message", "m"}, {"data", 7}}, 3, 7},
        {"null data", {{"code", 2}, {"message", "m"}, {"data", QJsonValue::Null}}, 2, std::nullopt},
        {"unreadable data", {{"code", 0}, {"data", "ten"}}, std::nullopt, std::nullopt},
        {"unreadable code", {{"code", "x"}, {"data", 1}}, std::nullopt, std::nullopt},
        {"time-out", {}, HandlerAsync::kClientFailureCode, std::nullopt},
    };
    QThread* const caller = QThread::currentThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<QThread*> readOn = nullptr;
        QThread* resumedOn = nullptr;
        // Records the thread the reply is read on; it is atomic because the worker writes it while
        // the test thread reads it later.
        const auto parser = [&readOn](const QJsonValue& v) {
            readOn = QThread::currentThread();
            return JsonRead::integer(v);
        };
        // Wraps the call to record which thread the caller resumes on, whether it gets a value or
        // an exception.
        const auto noteResume =
            [&resumedOn](QCoro::Task<RespData<qint64>> task) -> QCoro::Task<RespData<qint64>> {
            try {
                auto r = co_await std::move(task);
                resumedOn = QThread::currentThread();
                co_return r;
            } catch (...) {
                resumedOn = QThread::currentThread();
                throw;
            }
        };
        auto off = start(noteResume(
            HandlerAsync::callTypedOffThread<qint64>("storage.getGroupMembersPaged", "{}", parser)));
        // The fake numbers its ids by its count of calls, so this call is answered as req-N for
        // the N-th call so far.
        const QString id = QStringLiteral("req-%1").arg(fake->asyncCalls.size());
        // The test keeps its own reference to the reply's data: the call must drop only its own.
        const QJsonObject payload = response(id, c.result);
        // With no result, 6 s pass instead of a reply, which is past this call's time-out.
        if (c.result.isEmpty()) {
            clock->advance(std::chrono::seconds(6));
        } else {
            HandlerAsync::handleResponse(payload);
        }
        // The caller resumes only through the event loop, after the worker has read the reply.
        EXPECT_FALSE(off->value || off->error);
        // Whether a reply or a time-out came, the call is still counted until its caller resumes.
        EXPECT_EQ(HandlerAsync::pendingCount(), 1);
        testing_support::drainEventsAndWorkers();
        EXPECT_EQ(HandlerAsync::pendingCount(), 0);
        // The caller resumes on the test's own thread, even when the read ran on another.
        EXPECT_EQ(resumedOn, caller);
        if (!c.result.isEmpty()) {
            EXPECT_NE(readOn.load(), caller);
        }
        EXPECT_EQ(payload, response(id, c.result));
        EXPECT_EQ(payload.value("result").toObject(), c.result);
        // Cases without a code expect the parser's exception and no value.
        if (!c.code) {
            EXPECT_FALSE(off->value);
            EXPECT_TRUE(off->error);
            continue;
        }
        ASSERT_TRUE(off->value);
        EXPECT_EQ(off->value->code, *c.code);
        // data is empty when the core sent null, and equals 7 when it was read.
        EXPECT_EQ(off->value->data, c.data);
    }
}

TEST_F(HandlerAsyncTest, OffThreadCallersWhoseReadIsSlowResumeOnlyWhenItEnds) {
    // The first read is held on its worker while a second call is answered and read.
    QSemaphore firstMayEnd;
    const auto slow = [&firstMayEnd](const QJsonValue& v) {
        // Holds the first worker until the test releases it, so the second reply is read and
        // delivered while the first read is still running.
        firstMayEnd.acquire();
        return JsonRead::integer(v);
    };
    auto first = start(HandlerAsync::callTypedOffThread<qint64>("storage.getGroupMembersPaged", "{}", slow));
    // The second call reads its reply without delay.
    auto second = start(
        HandlerAsync::callTypedOffThread<qint64>("storage.getGroupMembersPaged", "{}", &JsonRead::integer));
    // Both replies arrive in order, the first call's before the second's.
    HandlerAsync::handleResponse(response("req-1", QJsonObject{{"code", 0}, {"data", 1}}));
    HandlerAsync::handleResponse(response("req-2", QJsonObject{{"code", 0}, {"data", 2}}));
    // Runs the event loop until the second caller has resumed, without waiting for the first.
    ASSERT_TRUE(testing_support::spinUntil([&] { return second->value.has_value(); }));
    EXPECT_EQ(second->value->data, 2);
    EXPECT_FALSE(first->value || first->error);
    // The first call is still counted, because its read has not ended.
    EXPECT_EQ(HandlerAsync::pendingCount(), 1);
    firstMayEnd.release();
    // Lets the first worker finish and its caller resume through the event loop.
    testing_support::drainEventsAndWorkers();
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->data, 1);
    EXPECT_EQ(HandlerAsync::pendingCount(), 0);
}

TEST_F(HandlerAsyncTest, BytesGoThroughTheBufferEntryWithFifteenSeconds) {
    const QByteArray png("\x89PNG\0\1", 6);
    // The bytes go together with a JSON text that names the file extension.
    auto out = start(HandlerAsync::callWithBytesTyped<QJsonValue>("{\"ext\":\".png\"}", png, &JsonRead::any));
    // Byte calls get a 15 s time-out, and the fake sees the bytes unchanged, the zero byte
    // included, because the array was built with an explicit size of 6.
    EXPECT_EQ(clock->requested.back(), 15s);
    ASSERT_EQ(fake->asyncCalls.size(), 1);
    EXPECT_EQ(fake->asyncCalls[0].method, QStringLiteral("net.startSendAssetImageRawBytes"));
    EXPECT_EQ(fake->asyncCalls[0].bytes, png);
    HandlerAsync::handleResponse(response("req-1", QJsonObject{{"code", 0}}));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->code, 0);
}
