/*
 * Tests the client service host, which reads account values synchronously and sends writes and
 * calls asynchronously through the bridge to a fake library. The fixture answers synchronous
 * "kv.get" calls from a local map and fails the key "broken". Asynchronous replies are fed to
 * HandlerAsync by request id, as the bridge would deliver them. The tests cover how absent, failed
 * and wrongly typed reads come back, and that AuthService locks on them through the real host.
 * They also check how time-to-live, reply codes and a reply's raw data text travel, and where
 * secrets are kept.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "bridge_fixture.h"
#include "libso/event_dispatcher.h"
#include "platform/platform_services.h"
#include "services/auth_service.h"
#include "services/client_service_host.h"

namespace {

// The services' host against the bridge, with a fake library behind it.
class ClientServiceHostTest : public BridgeFixture {
protected:
    // Host under test. Most tests call it directly; the AuthService tests install a host of their
    // own.
    ClientServiceHost host;
    QJsonObject stored;

    void SetUp() override {
        BridgeFixture::SetUp();
        // Every synchronous call other than "kv.get" succeeds with no data.
        fake->onSync = [this](const QString& method, const QString& arguments) {
            if (method != QStringLiteral("kv.get")) {
                return QJsonObject{{"code", 0}};
            }
            const QString key = QJsonDocument::fromJson(arguments.toUtf8()).object().value("key").toString();
            if (key == QStringLiteral("broken")) {
                return QJsonObject{{"code", 7}, {"message", "store closed"}};
            }
            // A missing key yields code 0 with undefined data, which accountGet() gives back as no
            // value.
            return QJsonObject{{"code", 0}, {"data", stored.value(key)}};
        };
    }
    // Delivers a result as if the bridge had answered. The ids follow the order of calls within a
    // test, starting at "req-1".
    void answer(const char* requestId, const QJsonObject& result) {
        HandlerAsync::handleResponse(
            QJsonObject{{"request_id", requestId}, {"service_name", "x"}, {"result", result}});
    }
};

TEST_F(ClientServiceHostTest, ReadsValuesAsStoredWithoutDeletingWrongTypes) {
    stored.insert(QStringLiteral("pinHash"), 123456);
    EXPECT_EQ(host.accountGet(QStringLiteral("pinHash")), QJsonValue(123456));
    EXPECT_FALSE(host.accountGet(QStringLiteral("missing")).has_value());
    const auto broken = host.accountGet(QStringLiteral("broken"));
    ASSERT_TRUE(broken.has_value()) << "a failed read is never \"absent\"";
    // Returning an undefined value rather than nothing lets callers see that the read happened,
    // while every type check on it fails.
    EXPECT_TRUE(broken->isUndefined()) << "present, of no type: every typed check fails closed";
    EXPECT_TRUE(fake->asyncCalls.isEmpty()) << "nothing is deleted behind the reader's back";
}

TEST_F(ClientServiceHostTest, AWrongTypedPinLocksThroughTheBridge) {
    // Installs the host process-wide so AuthService reads through the bridge; the test removes it
    // again at the end.
    ServiceHost::setInstance(std::make_unique<ClientServiceHost>());
    stored.insert(QStringLiteral("pinHash"), true);
    // A bool where the digest belongs still counts as a PIN and locks.
    EXPECT_TRUE(AuthService::shouldLock());
    ServiceHost::setInstance(nullptr);
}

// A store that cannot answer must not read as "no PIN": the application stays locked.
TEST_F(ClientServiceHostTest, AFailedReadOfThePinLocksThroughTheBridge) {
    ServiceHost::setInstance(std::make_unique<ClientServiceHost>());
    // Every synchronous call now fails, the read of "pinHash" included.
    fake->onSync = [](const QString&, const QString&) {
        return QJsonObject{{"code", 7}, {"message", "store closed"}};
    };
    EXPECT_TRUE(AuthService::hasPin());
    EXPECT_TRUE(AuthService::shouldLock());
    ServiceHost::setInstance(nullptr);
}

TEST_F(ClientServiceHostTest, WritesCarryTheirTimeToLive) {
    // The time-to-live of 86'400 seconds, one day, travels as ttl_seconds next to the key and
    // value.
    auto write = host.accountSet(QStringLiteral("topNews:k"), true, 86'400);
    EXPECT_EQ(fake->lastAsyncBody(QStringLiteral("kv.set")),
              (QJsonObject{{"key", "topNews:k"}, {"value", true}, {"ttl_seconds", 86'400}}));
    answer("req-1", QJsonObject{{"code", 0}});
    EXPECT_TRUE(QCoro::waitFor(write).ok());
}

TEST_F(ClientServiceHostTest, AReplyKeptAsTextHasItsDataInTheCoresKeyOrder) {
    auto kept = host.callKeepingText(QStringLiteral("http.topNews"), QString(), 10);
    const QByteArray frame = R"(apiResponse:{"request_id":"req-1","service_name":"http.topNews",)"
                             R"("result":{"code":0,"message":"","data":[{"messages":{"ja":"a","de":"b"}}]}})";
    // What the socket does with the frame, then what the root does with the event.
    EventDispatcher::dispatch(frame);
    // parse() builds the event that the root hands to HandlerAsync.
    const auto event = EventDispatcher::parse(frame);
    ASSERT_TRUE(event);
    HandlerAsync::handleResponse(event->map());
    const CoreTextReply reply = QCoro::waitFor(kept);
    EXPECT_TRUE(reply.reply.ok());
    // The data text keeps "ja" before "de" as received. A QJsonObject sorts its keys, so writing
    // reply.data back out would put "de" first.
    EXPECT_EQ(reply.dataText, QStringLiteral(R"([{"messages":{"ja":"a","de":"b"}}])"));
    EXPECT_TRUE(reply.reply.data.isArray());

    // Without the text (a reply made here), the data alone.
    auto plain = host.callKeepingText(QStringLiteral("http.topNews"), QString(), 10);
    answer("req-2", QJsonObject{{"code", 0}, {"data", QJsonArray{}}});
    // A reply built as a QJsonObject has no text to keep.
    EXPECT_TRUE(QCoro::waitFor(plain).dataText.isEmpty());
}

TEST_F(ClientServiceHostTest, CallsAnswerCodeMessageAndData) {
    auto ok = host.call(QStringLiteral("http.topNews"), QString(), 10);
    answer("req-1", QJsonObject{{"code", 0}, {"data", QJsonArray{1}}});
    EXPECT_EQ(QCoro::waitFor(ok).data, QJsonValue(QJsonArray{1}));

    auto bad = host.call(QStringLiteral("chat.inviteMember"), QStringLiteral("{}"), std::nullopt);
    // A code that is not a number becomes kClientFailureCode, so the reply is not ok.
    answer("req-2", QJsonObject{{"code", "zero"}});
    const CoreReply r = QCoro::waitFor(bad);
    EXPECT_EQ(r.code, HandlerAsync::kClientFailureCode);
    EXPECT_FALSE(r.ok());
}

TEST_F(ClientServiceHostTest, SecretsLiveInTheSecureKeyStore) {
    // The fake platform services hold the secure key store; installing an empty PlatformServices
    // at the end removes them.
    PlatformServices::install(PlatformServices::fakes());
    // An unset secret reads as an empty string.
    EXPECT_EQ(QCoro::waitFor(host.readSecret(QStringLiteral("k"))), QString());
    QCoro::waitFor(host.writeSecret(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(QCoro::waitFor(host.readSecret(QStringLiteral("k"))), QStringLiteral("v"));
    PlatformServices::install(PlatformServices{});
}

}  // namespace
