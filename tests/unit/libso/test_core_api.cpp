/*
 * Checks the method names, bodies and time-outs that the CoreApi wrappers hand to the bridge. It
 * uses the fixture's fake, which records each asynchronous and synchronous call, and its clock,
 * which records each requested delay. Each test makes a wrapper call and reads what was recorded.
 * Tests that make a second call clear the record first, so the single-call checks apply again. A
 * few tests script the fake's synchronous replies instead, to see how typed results are read and
 * refused.
 */
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "libso/bridge_error.h"
#include "libso/core_api_call.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "libso/core_api_system.h"
#include "models/json_text.h"
#include "models/link_preview.h"

using namespace std::chrono_literals;

namespace {

// Helpers read only the first recorded asynchronous call, so every test here expects one call at a
// time.
class CoreApiTest : public BridgeFixture {
protected:
    // The one asynchronous call made, its time-out and its body.
    void expectAsync(const char* method, std::chrono::seconds timeout) {
        // ASSERT in a void helper returns only from the helper, so index 0 below is never read
        // from an empty list, while the calling test goes on.
        ASSERT_EQ(fake->asyncCalls.size(), 1) << method;
        EXPECT_EQ(fake->asyncCalls[0].method, QString::fromLatin1(method));
        // Exactly one delay per call: a wrapper that scheduled its time-out twice, or not at all,
        // fails here.
        ASSERT_EQ(clock->requested.size(), 1u);
        EXPECT_EQ(clock->requested[0], timeout) << method;
    }
    // QList::value(0) gives a default-constructed call when none was recorded, so body() reads as
    // empty instead of going out of range.
    QJsonObject body() const { return fake->asyncCalls.value(0).body(); }
    // The raw argument text, for methods whose argument is sent as plain text rather than as a
    // JSON object.
    QString rawArgs() const { return fake->asyncCalls.value(0).arguments; }
};

}  // namespace

// A list of records holds objects only; a whole number written with a fraction takes an object's shape
// when read, and is refused like any other number.
TEST(CoreApiLists, AListOfObjectsRefusesAnyNumber) {
    const auto read = [](const char* text) { return JsonText::parse(QByteArrayView(text)).value(); };
    // One object gives a list of one record.
    EXPECT_EQ(CoreApi::detail::objectList(read(R"([{"a":1}])")).size(), 1);
    EXPECT_THROW(CoreApi::detail::objectList(read(R"([{"a":1},5])")), BridgeError);
    // 5.0 is whole, but it is still a number, so the list is refused just as with 5.
    EXPECT_THROW(CoreApi::detail::objectList(read(R"([{"a":1},5.0])")), BridgeError);
}

// Each case names the method a wrapper must reach and the time-out it must pass, checked one
// wrapper at a time.
TEST_F(CoreApiTest, TimeoutsNamedByCallers) {
    struct Case {
        const char* method;
        std::function<void()> call;
        std::chrono::seconds timeout;
    };
    const Case cases[] = {
        {"http.appConfig", [] { CoreApi::Http::appConfig(); }, 10s},
        {"http.fetchLinkPreview", [] { CoreApi::Http::fetchLinkPreview("https://a"); }, 10s},
        {"http.checkUserUpdated", [] { CoreApi::Http::checkUserUpdated({"u"}); }, 30s},
        {"http.searchUser", [] { CoreApi::Http::searchUser("ann"); }, 15s},
        {"chat.promoteToAdmin", [] { CoreApi::Chat::promoteToAdmin("g", "u"); }, 30s},
        {"chat.approveJoinRequest", [] { CoreApi::Chat::approveJoinRequest("g", 4); }, 20s},
        {"chat.createInviteLink", [] { CoreApi::Chat::createInviteLink("g", "open", 0); }, 15s},
        {"chat.recallMessage", [] { CoreApi::Chat::recallMessage("c", "m"); }, 5s},
        {"storage.backupAccount", [] { CoreApi::Storage::backupAccount({}); }, 120s},
        {"storage.http.getGroupMemberList", [] { CoreApi::StorageHttp::getGroupMemberList("g"); }, 15s},
        {"public.restoreAccount", [] { CoreApi::Public::restoreAccount({}); }, 120s},
        {"public.downloadAndKVStoreAvatars", [] { CoreApi::Public::downloadAndKVStoreAvatars("https://a"); },
         5s},
        {"net.startSendAsset", [] { CoreApi::Net::startSendAsset({}, CoreApi::Net::kFilePickerSendTimeout); },
         180s},
        {"net.startSendAssetImageRawBytes",
         [] { CoreApi::Net::startSendAssetImageRawBytes("png", "c", "P", "b"); }, 15s},
    };
    for (const auto& c : cases) {
        // Both recorders are cleared before each case, so expectAsync sees only the one call that
        // this case made.
        fake->asyncCalls.clear();
        clock->requested.clear();
        c.call();
        expectAsync(c.method, c.timeout);
    }
}

TEST_F(CoreApiTest, ReplyTextCarriesMinusOneAndTheQuoteInMetadata) {
    // A reply with quoted metadata and no preview: the body carries reply_to_message_id, the
    // metadata as given and a content type of text, and leaves out link_preview.
    CoreApi::Net::sendPlainTextChat({"c1", "P", "hi", QJsonObject{{"quoted", "m9"}}, std::nullopt});
    expectAsync("net.sendPlainTextChat", 15s);
    // -1 rather than a message id: the quoted message travels only in message_metadata.
    EXPECT_EQ(body().value("reply_to_message_id").toInt(), -1);
    EXPECT_EQ(body().value("message_metadata").toObject().value("quoted").toString(), QStringLiteral("m9"));
    EXPECT_EQ(body().value("content_type").toString(), QStringLiteral("text"));
    EXPECT_FALSE(body().contains("link_preview"));
}

TEST_F(CoreApiTest, PlainTextWithoutReplyHasNoReplyKeys) {
    LinkPreview preview;
    preview.url = QStringLiteral("https://x");
    // The opposite case: no metadata and a preview, so neither reply key appears and the preview
    // goes as an object.
    CoreApi::Net::sendPlainTextChat({"c1", "G", "hi", std::nullopt, preview});
    EXPECT_FALSE(body().contains("reply_to_message_id"));
    EXPECT_FALSE(body().contains("message_metadata"));
    EXPECT_TRUE(body().value("link_preview").isObject());
}

TEST_F(CoreApiTest, EditSendsTheNewContentAsJsonText) {
    // The quotes check that new_content is JSON text made by encoding, so decoding it gives back
    // the exact string.
    CoreApi::Chat::editMessage("c", "m", "new \"text\"");
    const QJsonValue content = body().value("new_content");
    ASSERT_TRUE(content.isString());
    EXPECT_EQ(QJsonDocument::fromJson(content.toString().toUtf8()).object().value("text").toString(),
              QStringLiteral("new \"text\""));
}

TEST_F(CoreApiTest, MemberSheetSendsQueryInvitationScreenDoesNot) {
    // The paged read sends query even when it is empty: the key is present, holding an empty
    // string, not left out.
    CoreApi::Storage::getGroupMembersPaged("g", 30, 30, QString());
    EXPECT_TRUE(body().contains("query"));
    EXPECT_EQ(body().value("query").toString(), QString());
    // The full member read takes the synchronous path, with no query key and a limit of 10000.
    CoreApi::Storage::getAllGroupMembers("g");
    ASSERT_EQ(fake->syncCalls.size(), 1);
    EXPECT_FALSE(fake->syncCalls[0].body().contains("query"));
    EXPECT_EQ(fake->syncCalls[0].body().value("limit").toInt(), 10000);
}

TEST_F(CoreApiTest, BusySignalIsEmptyButForIds) {
    CoreApi::Call::signalBusy("call-1", "peer");
    // Every field but the two ids is sent as an empty string rather than left out.
    EXPECT_EQ(body(), (QJsonObject{{"type", "busy"},
                                   {"call_id", "call-1"},
                                   {"caller_id", ""},
                                   {"callee_id", "peer"},
                                   {"payload", ""},
                                   {"media_type", ""}}));
    // Cleared so that body() reads the second call.
    fake->asyncCalls.clear();
    CoreApi::Call::systemMessageBusy("peer", "video");
    EXPECT_FALSE(body().contains("duration"));
}

TEST_F(CoreApiTest, GroupInfoWithNothingChangedIsNotSent) {
    // Both optional fields are unset and the last one is empty, so nothing has changed and no call
    // is made at all.
    CoreApi::Chat::updateGroupInfo({"g", std::nullopt, std::nullopt, QString()});
    EXPECT_TRUE(fake->asyncCalls.isEmpty());
    CoreApi::Chat::updateGroupInfo({"g", std::nullopt, QStringLiteral("d"), QString()});
    // Only the group id and the one field that was set are sent; the empty and the unset fields
    // are left out.
    EXPECT_EQ(body(), (QJsonObject{{"local_group_id", "g"}, {"description", "d"}}));
}

TEST_F(CoreApiTest, PlainTextBodiesAreNotQuoted) {
    // The id goes as bare text, not as a JSON string in quotes.
    CoreApi::Chat::enterGroup("g-1");
    EXPECT_EQ(rawArgs(), QStringLiteral("g-1"));
    fake->asyncCalls.clear();
    // The clock is cleared too, so the second call is checked on its own; cleanup sends an empty
    // argument text.
    clock->requested.clear();
    CoreApi::Burn::cleanup();
    EXPECT_EQ(rawArgs(), QString());
}

TEST_F(CoreApiTest, FinalizeSendsTheLargerSideAsWidthOnlyAfterAProbe) {
    // With a probe, the larger of the two sides, 1280, goes as width and the smaller, 720, goes as
    // height.
    CoreApi::Net::finalizeVideoMessage("s", "m", "/v.mp4", CoreApi::Net::VideoProbe{1500, 720, 1280, 90});
    EXPECT_EQ(body().value("width").toInt(), 1280);
    EXPECT_EQ(body().value("height").toInt(), 720);
    fake->asyncCalls.clear();
    CoreApi::Net::finalizeVideoMessage("s", "m", "/v.mp4", std::nullopt);
    // Without a probe no size keys are sent; keys() comes back in QJsonObject's sorted order,
    // which gives this list.
    EXPECT_EQ(body().keys(), (QStringList{"client_message_id", "file_path", "sender_id"}));
}

TEST_F(CoreApiTest, ClientMetaGoesWithoutReply) {
    // The meta text goes without waiting for a reply; the fake keeps the JSON text it was handed.
    CoreApi::Public::setClientMeta({"1.0", "en", "ua", "abc123", "Debian 12"});
    ASSERT_EQ(fake->clientMeta.size(), 1);
    const QJsonObject meta = QJsonDocument::fromJson(fake->clientMeta[0].toUtf8()).object();
    // source is sent as an empty string, and git_commit carries the fourth field as given.
    EXPECT_EQ(meta.value("source").toString(), QString());
    EXPECT_EQ(meta.value("git_commit").toString(), QStringLiteral("abc123"));
}

TEST_F(CoreApiTest, SyncRepliesAreReadTyped) {
    // Every method other than the status read gets a list whose second item is the number 3.
    fake->onSync = [](const QString& method, const QString&) -> QJsonObject {
        if (method == "ws.getConnectionStatus") {
            return {{"code", 0}, {"data", 2}};
        }
        return {{"code", 0}, {"data", QJsonArray{QJsonObject{{"chat_id", "c"}}, 3}}};
    };
    // The status reply's data is read as a typed integer.
    EXPECT_EQ(CoreApi::Ws::getConnectionStatus().data, 2);
    EXPECT_THROW(CoreApi::Storage::getConversations(), BridgeError);  // a list item that is no object
}
