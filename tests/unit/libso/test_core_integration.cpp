// The bridge against the real core library: loading, the string rules, asynchronous replies over the
// event socket and the key-value stores. Skipped when the build has no core library.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "await_task.h"
#include "common/event_bus.h"
#include "libso/handler_async.h"
#include "libso/json_readers.h"
#include "libso/kv_accessors.h"
#include "libso/kvstore_public.h"
#include "libso/native_handler.h"
#include "libso/unix_socket_listener.h"

using testing_support::await;

namespace {

QString coreLibraryPath() {
    const QString fromEnv = qEnvironmentVariable("CORVANE_CORE_LIBRARY");
    return fromEnv.isEmpty() ? QStringLiteral(CORE_LIBRARY_PATH) : fromEnv;
}

// One core for the whole suite, as in the application: opened once, public side initialised once,
// its socket followed by a listener and the replies handed to the pending table as the root does.
class CoreIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (coreLibraryPath().isEmpty()) {
            return;
        }
        dir = new QTemporaryDir;
        qputenv("XDG_DATA_HOME", (dir->path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (dir->path() + "/cache").toUtf8());
        qputenv("CORVANE_RELAY_DIR", (dir->path() + "/relay").toUtf8());
        auto opened = NativeHandler::open(coreLibraryPath());
        core = opened.get();
        installHandler(opened);
        socketInfo = new QJsonObject(await(core->initPublic()));
        listener = new UnixSocketListener;
        replies = new Subscription(listenGlobalEvents([](const GlobalEvent& e) {
            if (e.type == GlobalEventType::apiResponse) {
                HandlerAsync::handleResponse(e.map());
            }
        }));
        await(listener->start(*socketInfo));
    }
    static void TearDownTestSuite() {
        // Background writes (a malformed value's deletion) finish before the process does.
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; });
        delete replies;
        delete listener;
        delete socketInfo;
        // The handler stays installed: the library and its threads live as long as the process.
    }
    void SetUp() override {
        if (!core) {
            GTEST_SKIP() << "no core library in this build";
        }
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline NativeHandler* core = nullptr;
    static inline QJsonObject* socketInfo = nullptr;
    static inline UnixSocketListener* listener = nullptr;
    static inline Subscription* replies = nullptr;
};

}  // namespace

TEST_F(CoreIntegration, InitPublicNamesAPrivateUnixSocketWithAToken) {
    EXPECT_EQ(socketInfo->value("type").toString(), QStringLiteral("unix"));
    EXPECT_FALSE(socketInfo->value("address").toString().isEmpty());
    EXPECT_FALSE(socketInfo->value("token").toString().isEmpty());
    EXPECT_EQ(listener->state(), UnixSocketListener::State::connected);
}

TEST_F(CoreIntegration, SynchronousReadOfAnAbsentKeyHasNoData) {
    const auto reply = core->callTyped<QString>("public.kv.get", R"({"key":"absent:key"})", &JsonRead::text);
    EXPECT_EQ(reply.code, 0);
    EXPECT_FALSE(reply.data);
}

TEST_F(CoreIntegration, AsynchronousWriteThenReadNonAsciiText) {
    const QString text = QStringLiteral("日本語 ünïcødé 🎉 \"quoted\"");
    const RespStatus written = await(KVStorePublic::set("it:text", text));
    EXPECT_EQ(written.code, 0) << written.message.toStdString();
    EXPECT_EQ(KVStorePublic::get<QString>("it:text", &JsonRead::text), text);
}

TEST_F(CoreIntegration, LargeReplyCrossesBothWaysAndOverTheSocket) {
    const QString big(200 * 1024, QLatin1Char('b'));
    ASSERT_EQ(await(KVStorePublic::set("it:big", big)).code, 0);
    EXPECT_EQ(KVStorePublic::get<QString>("it:big", &JsonRead::text), big);
    // The same read called asynchronously: its apiResponse spans continuation frames.
    const auto reply =
        await(HandlerAsync::callTyped<QString>("public.kv.get", R"({"key":"it:big"})", &JsonRead::text));
    EXPECT_EQ(reply.code, 0) << reply.message.toStdString();
    EXPECT_EQ(reply.data, big);
}

TEST_F(CoreIntegration, WrongTypedPublicValueReadsAsDefault) {
    ASSERT_EQ(await(KVStorePublic::set("themeMode", "dark")).code, 0);
    EXPECT_EQ(getThemeMode(), ThemeMode::system);
    // The malformed value is deleted in the background; afterwards the key is absent.
    ASSERT_TRUE(testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
    EXPECT_FALSE(KVStorePublic::get<QJsonValue>("themeMode", &JsonRead::any));
}

TEST_F(CoreIntegration, NoReplyAndByteBufferCallsReturn) {
    core->setClientMeta(
        R"({"version":"0.1.0","language":"en","user_agent":"t","git_commit":"x","os_version":"d","source":""})");
    // Without an account the core refuses the picture, but it answers instead of timing out.
    const QJsonObject reply = await(HandlerAsync::callWithBytes(
        R"({"ext":".png","chat_id":"c","chat_type":"P"})", QByteArray("\x89PNG\r\n\x1a\n", 8)));
    EXPECT_NE(reply.value("message").toString(), QStringLiteral("Service timeout"));
}

TEST_F(CoreIntegration, UnknownMethodIsAFailureCodeNotAnError) {
    const QJsonObject reply = core->callFunc("no.such.method", {});
    EXPECT_NE(reply.value("code").toInt(), 0);
}
