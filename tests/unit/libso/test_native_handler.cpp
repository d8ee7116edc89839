/*
 * Tests NativeHandler against a fake core library opened from FAKE_CORE_PATH, with one handler
 * opened per suite and shared by every NativeHandlerTest test. The fake exposes methods that echo,
 * count bytes, build large or unreadable replies and remember the last asynchronous or no-reply
 * call. Tests read that state back through ordinary synchronous calls to see what crossed the
 * boundary. Other cases cover opening failures, the default library path, start-up and
 * registration.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "await_task.h"
#include "libso/bridge_error.h"
#include "libso/json_readers.h"
#include "libso/native_handler.h"

using testing_support::await;

namespace {

class NativeHandlerTest : public ::testing::Test {
protected:
    // The library is opened once for the whole suite and released when the suite ends.
    static void SetUpTestSuite() { handler = NativeHandler::open(QStringLiteral(FAKE_CORE_PATH)); }
    static void TearDownTestSuite() { handler.reset(); }

    // Returns only the "data" field of a synchronous reply; args defaults to an empty string.
    static QJsonValue data(const QString& method, const QString& args = {}) {
        return handler->callFunc(method, args).value("data");
    }

    static inline std::shared_ptr<NativeHandler> handler;
};

}  // namespace

// An incomplete library must be refused with an error that names the missing export, here
// "FreeCString".
TEST(NativeHandlerOpen, RefusesALibraryWithoutAllNineExports) {
    try {
        NativeHandler::open(QStringLiteral(FAKE_CORE_INCOMPLETE_PATH));
        FAIL() << "opened an incomplete library";
    } catch (const BridgeError& e) {
        EXPECT_NE(std::string(e.what()).find("FreeCString"), std::string::npos);
    }
    try {
        NativeHandler::open(QStringLiteral("/nonexistent/libcorvane_core.so"));
        FAIL() << "opened a library that does not exist";
    } catch (const BridgeError& e) {
        // The exact path, not one of the loader's guessed variants, and the way out.
        const std::string what = e.what();
        EXPECT_NE(what.find("at /nonexistent/libcorvane_core.so."), std::string::npos) << what;
        EXPECT_EQ(what.find("liblib"), std::string::npos) << what;
        EXPECT_NE(what.find("CORVANE_CORE_LIBRARY"), std::string::npos) << what;
    }
}

TEST(NativeHandlerOpen, EnvironmentOverridesTheDefaultPath) {
    // The environment variable wins over the built-in path. It is unset again so later tests see
    // the default, which ends in the lib directory.
    qputenv("CORVANE_CORE_LIBRARY", "/opt/x/libcore.so");
    EXPECT_EQ(NativeHandler::defaultLibraryPath(), QStringLiteral("/opt/x/libcore.so"));
    qunsetenv("CORVANE_CORE_LIBRARY");
    EXPECT_TRUE(NativeHandler::defaultLibraryPath().endsWith(QStringLiteral("/lib/libcorvane_core.so")));
}

TEST_F(NativeHandlerTest, TextCrossesAsUtf8BothWays) {
    // Accents, CJK text, an emoji and quotes check both encoding and JSON escaping on the way in
    // and out.
    const QString text = QStringLiteral("héllo 你好 🎉 \"quoted\"");
    EXPECT_EQ(data("echo", text).toString(), text);
    // The library sees the UTF-8 bytes followed by one NUL.
    EXPECT_EQ(data("byteLength", text).toInt(), text.toUtf8().size());
    EXPECT_EQ(data("byteLength", QString()).toInt(), 0);
}

TEST_F(NativeHandlerTest, LargeReplyArrivesWhole) {
    // A 204800-character reply must come back untruncated.
    EXPECT_EQ(data("big", QStringLiteral("204800")).toString().size(), 204800);
}

TEST_F(NativeHandlerTest, EmptyObjectReplyIsAnEmptyMap) {
    // An empty object is a valid reply: the map is empty, and the typed call gives code 0 with no
    // data.
    EXPECT_TRUE(handler->callFunc(QStringLiteral("empty"), {}).isEmpty());
    const auto typed = handler->callTyped<QString>(QStringLiteral("empty"), {}, &JsonRead::text);
    EXPECT_EQ(typed.code, 0);
    EXPECT_FALSE(typed.data.has_value());
}

TEST_F(NativeHandlerTest, UnreadableRepliesRaise) {
    // Each of these fake methods gives a reply that cannot be read as a JSON object, and callFunc
    // must throw BridgeError instead of returning a map.
    for (const char* method : {"array", "bare", "notJson", "badUtf8", "nullPointer"}) {
        EXPECT_THROW(handler->callFunc(QString::fromLatin1(method), {}), BridgeError) << method;
    }
}

TEST_F(NativeHandlerTest, AsyncAndNoReplyCallsPassMethodAndArguments) {
    // The fake answers an asynchronous call with "id-" plus the method and records "method|args",
    // which lastAsync reads back.
    EXPECT_EQ(handler->callFuncAsync(QStringLiteral("kv.set"), QStringLiteral("{\"k\":1}")),
              QStringLiteral("id-kv.set"));
    EXPECT_EQ(data("lastAsync").toString(), QStringLiteral("kv.set|{\"k\":1}"));

    // setClientMeta goes out as a no-reply call under the method public.setClientMeta.
    handler->setClientMeta(QStringLiteral("{\"version\":\"1\"}"));
    EXPECT_EQ(data("lastNoResp").toString(), QStringLiteral("public.setClientMeta|{\"version\":\"1\"}"));
}

TEST_F(NativeHandlerTest, ByteBufferIsCopiedWithItsLength) {
    QByteArray bytes;
    // The values 0 to 999 taken mod 256 put NUL bytes at 0, 256, 512 and 768, so a copy that
    // stopped at a NUL would change both the length and the sum in the reply.
    for (int i = 0; i < 1000; ++i) {
        bytes.append(static_cast<char>(i % 256));  // includes NUL bytes
    }
    // Sums the bytes as unsigned values, the same way the expected reply string is built.
    unsigned sum = 0;
    for (char c : bytes) {
        sum += static_cast<unsigned char>(c);
    }
    EXPECT_EQ(handler->callFuncComplexAsync(QStringLiteral("{\"ext\":\".png\"}"), bytes),
              QStringLiteral("bytes-1000-%1").arg(sum));
    EXPECT_EQ(data("lastAsync").toString(),
              QStringLiteral("net.startSendAssetImageRawBytes|{\"ext\":\".png\"}"));
}

TEST_F(NativeHandlerTest, InitPublicPassesTheSupportDirectoryAndTimeZone) {
    // The fake answers with what initPublic sent it: a non-empty support directory and time zone,
    // an empty app_set and a false flag.
    const QJsonObject info = await(handler->initPublic());
    EXPECT_EQ(info.value("type").toString(), QStringLiteral("unix"));
    EXPECT_FALSE(info.value("support").toString().isEmpty());
    EXPECT_FALSE(info.value("tz").toString().isEmpty());
    EXPECT_EQ(info.value("app_set").toString(), QString());
    EXPECT_EQ(info.value("flag").toBool(), false);
}

// A core that could not start stops the start with its reason, whichever way it says so.
TEST_F(NativeHandlerTest, AFailedStartRaisesWithTheCoresReason) {
    // Each reply is a different way for the core to fail: an error code with a message, an "error"
    // field, and no address at all.
    struct Case {
        const char* reply;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"code":500,"message":"the public store cannot be opened"})",
         "the public store cannot be opened"},
        {R"({"type":"unix","address":"","token":"","error":"no socket folder"})", "no socket folder"},
        {R"({"type":"unix","token":"t"})", "it gave no event socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // FAKE_CORE_INIT_REPLY sets what the fake's start returns. It is unset after the loop so
        // later tests get a normal start.
        qputenv("FAKE_CORE_INIT_REPLY", c.reply);
        try {
            await(handler->initPublic());
            ADD_FAILURE() << "a failed start passed";
        } catch (const BridgeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    qunsetenv("FAKE_CORE_INIT_REPLY");
}

TEST_F(NativeHandlerTest, InitLibReturnsTheLibrarysAnswer) {
    // initLib resolves to the library's own boolean answer for the given id.
    EXPECT_TRUE(await(handler->initLib(QStringLiteral("{\"id\":\"good\"}"))));
    EXPECT_FALSE(await(handler->initLib(QStringLiteral("{\"id\":\"bad\"}"))));
}

TEST_F(NativeHandlerTest, RegistrationRunsOnAWorkerAndDefaultsTheServer) {
    // The fake returns the identity it built as a JSON string in data. "server" is empty when no
    // server is passed, and "worker" true shows the call ran on a worker.
    const QVariantMap params{{"nickname", QStringLiteral("Ann")},
                             {"appSupportDir", QStringLiteral("/tmp/s")},
                             {"appCacheDir", QStringLiteral("/tmp/c")}};
    const auto reply = await(handler->registerAndInit(params));
    ASSERT_TRUE(reply.data.has_value());
    const QJsonObject identity = QJsonDocument::fromJson(reply.data->toUtf8()).object();
    EXPECT_EQ(identity.value("nickname").toString(), QStringLiteral("Ann"));
    EXPECT_EQ(identity.value("server").toString(), QString());
    EXPECT_TRUE(identity.value("worker").toBool());

    // Without the two directories, registration must fail with BridgeError.
    EXPECT_THROW(await(handler->registerAndInit({{"nickname", QStringLiteral("Ann")}})), BridgeError);
}
