// Profiles, remarks, search, avatars, the prekey and the server files, seen from two accounts.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "crypto/identity.h"
#include "social_fixture.h"
#include "system/account.h"
#include "system/json_text.h"

using namespace corvane::core;
using corvane::core::testing::SocialFixture;
using ::testing::Contains;
using ::testing::IsEmpty;
using json = nlohmann::json;

namespace {

// Each test starts with two fresh accounts, Alice and Bob, made in SetUp; detailOf returns what
// the viewer's client reports about the given user.
class Profiles : public SocialFixture {
protected:
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
    }
    json detailOf(Party& viewer, const Party& user) { return data(viewer, "user.getDetailInfo", user.id); }
    std::unique_ptr<Party> alice, bob;
};

TEST_F(Profiles, AProfileChangeReachesFriendsAndCheckUserUpdated) {
    befriend(*alice, *bob);
    const auto before = detailOf(*bob, *alice);
    // A befriended user shows relationship_status 1, and with no edit yet checkUserUpdated lists
    // nobody.
    EXPECT_EQ(before["relationship_status"], 1);
    EXPECT_THAT(data(*bob, "http.checkUserUpdated", json{{"user_ids", {alice->id}}}), IsEmpty());

    auto edited = data(*alice, "getCurrentUser");
    const auto original = edited;
    edited["nickname"] = "Alicia";
    edited["info"] = "bio";
    edited["address"] = "Lisbon";
    // The id, identity key and creation time are altered too; the checks after the update expect
    // all three unchanged.
    edited["user_id"] = "someone else";
    edited["identity_public_key"] = "AAAA";
    edited["create_time"] = 1;
    // Advancing the clock lets update_time be told apart from the creation time.
    clock->advanceMs(5000);
    ASSERT_EQ(call(*alice, "storage.http.updateMyProfile", edited)["code"], 0);

    // Bob's client is told to reload Alice's profile, and Alice's own client reports her update.
    const auto bobEvents = settle(*bob);
    const auto* reload = find(bobEvents, "userReloadUserInfo");
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->payload, alice->id);
    const auto aliceEvents = settle(*alice);
    const auto* own = find(aliceEvents, "userInfoUpdated");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->payload, alice->id);

    const auto mine = data(*alice, "getCurrentUser");
    EXPECT_EQ(mine["nickname"], "Alicia");
    EXPECT_EQ(mine["user_id"], original["user_id"]);  // never the id, keys or creation time
    EXPECT_EQ(mine["identity_public_key"], original["identity_public_key"]);
    EXPECT_EQ(mine["create_time"], original["create_time"]);
    EXPECT_EQ(mine["update_time"], clock->nowMs());
    // checkUserUpdated names Alice once after the edit, then returns empty on the next call with
    // no newer edit.
    EXPECT_EQ(data(*bob, "http.checkUserUpdated", json{{"user_ids", {alice->id}}}), json::array({alice->id}));
    EXPECT_THAT(data(*bob, "http.checkUserUpdated", json{{"user_ids", {alice->id}}}), IsEmpty());
    const auto after = detailOf(*bob, *alice);
    EXPECT_EQ(after["user"]["nickname"], "Alicia");
    EXPECT_EQ(after["user"]["address"], "Lisbon");
}

TEST_F(Profiles, ProfileEditsStayWithinTheClientsBudgets) {
    const auto me = data(*alice, "getCurrentUser");
    // One CJK character is three bytes of UTF-8, so eighteen of them are 54 bytes and nineteen are
    // 57.
    const std::string cjk = "\xe4\xbd\xa0";
    std::string eighteen, nineteen;
    for (int i = 0; i < 18; ++i) {
        eighteen += cjk;
    }
    nineteen = eighteen + cjk;
    const struct {
        const char* key;
        std::string value;
        bool accepted;
    } cases[] = {{"nickname", eighteen, true},
                 {"nickname", nineteen, false},
                 {"nickname", std::string(54, 'a'), true},
                 {"nickname", std::string(55, 'a'), false},
                 {"nickname", "   ", false},
                 {"info", std::string(769, 'b'), false},
                 {"address", std::string(192, 'c'), true},
                 {"address", std::string(193, 'c'), false}};
    // The cases put the nickname limit at 54 bytes whether ASCII or CJK, refuse a blank nickname,
    // refuse 769 bytes of info, and put the address limit at 192 bytes.
    for (const auto& c : cases) {
        auto edited = me;
        edited[c.key] = c.value;
        EXPECT_EQ(call(*alice, "storage.http.updateMyProfile", edited)["code"] == 0, c.accepted)
            << c.key << " of " << c.value.size() << " bytes";
    }
    // A non-string value for a text field is refused too.
    auto wrongType = me;
    wrongType["info"] = 3;
    EXPECT_NE(call(*alice, "storage.http.updateMyProfile", wrongType)["code"], 0);
}

TEST_F(Profiles, ARemarkRenamesTheUserForTheOwnerOnly) {
    befriend(*alice, *bob);
    data(*alice, "user.setRemark", json{{"user_id", bob->id}, {"remark", "Bobby"}});
    EXPECT_THAT(names(settle(*alice)), Contains("friendContactsUpdate"));
    // Alice's client names Bob by the remark, both in getDisplayName and as the conversation's
    // display_name.
    EXPECT_EQ(data(*alice, "user.getDisplayName", bob->id), "Bobby");
    EXPECT_EQ(data(*alice, "storage.getConversations")[0]["display_name"], "Bobby");
    // A message arriving afterwards keeps the remark as the conversation's title.
    data(*bob, "net.sendPlainTextChat",
         json{{"chat_id", alice->id}, {"chat_type", "P"}, {"text", "hello"}, {"content_type", "text"}});
    settle(*alice);
    EXPECT_EQ(data(*alice, "storage.getConversations")[0]["display_name"], "Bobby");
    EXPECT_EQ(detailOf(*alice, *bob)["remark"], "Bobby");
    EXPECT_EQ(data(*alice, "storage.getUserSimpleInfo", bob->id)["remark"], "Bobby");
    // Friend search matches the remark, here by the case-differing prefix bobb.
    EXPECT_EQ(
        data(*alice, "storage.http.getFriendsPaged", json{{"offset", 0}, {"limit", 10}, {"query", "bobb"}})
            .size(),
        1u);
    EXPECT_EQ(data(*bob, "user.getDisplayName", bob->id), "Bob");  // nobody else sees it
    // An empty remark clears it, and the nickname shows again.
    data(*alice, "user.setRemark", json{{"user_id", bob->id}, {"remark", ""}});
    EXPECT_EQ(data(*alice, "user.getDisplayName", bob->id), "Bob");
    // Without a nickname the id is shortened.
    const auto& id = bob->id;
    // An id of 21 characters with no published profile shows as its first seven and last seven
    // characters around three dots.
    EXPECT_EQ(data(*alice, "user.getDisplayName", "NotPublished123456789"), "NotPubl...3456789");
    EXPECT_EQ(data(*alice, "storage.getUserSimpleInfo", "NotPublished"), nullptr);
    // An unknown id yields null on its own and is left out of a batch lookup.
    EXPECT_EQ(data(*alice, "storage.http.getUserSimpleInfos", json::array({id, "NotPublished"})).size(), 1u);
}

TEST_F(Profiles, SearchFindsByIdOrNicknameButNeverOneself) {
    // Searching Bob's exact id returns one user record with 11 fields.
    auto users = data(*alice, "http.searchUser", bob->id)["users"];
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["nickname"], "Bob");
    EXPECT_EQ(users[0].size(), 11u);
    // A partial nickname in another case still matches; one's own name or id, and a lone percent
    // sign, match nobody.
    EXPECT_EQ(data(*alice, "http.searchUser", "bO")["users"].size(), 1u);
    EXPECT_THAT(data(*alice, "http.searchUser", "Alice")["users"], IsEmpty());
    EXPECT_THAT(data(*alice, "http.searchUser", alice->id)["users"], IsEmpty());
    EXPECT_THAT(data(*alice, "http.searchUser", "%")["users"], IsEmpty());
}

TEST_F(Profiles, PrekeyRotationIsSignedAndAtMostDaily) {
    befriend(*alice, *bob);
    const auto first = data(*alice, "security.getPrekeyInfo");
    // The first prekey dates from account creation; its 64 hex characters are 32 bytes.
    EXPECT_EQ(first["create_time"], data(*alice, "getCurrentUser")["create_time"]);
    EXPECT_EQ(first["public_key_hex"].get<std::string>().size(), 64u);
    EXPECT_TRUE(detailOf(*bob, *alice)["prekey_verified"].get<bool>());

    const auto refusedWith = [&] {
        return call(*alice, "security.rotatePrekey")["message"].get<std::string>();
    };
    // Rotation is refused within 24 hours of the last prekey, and the message gives the time left:
    // 24h 0m at once, 0h 30m after 23.5 hours.
    EXPECT_EQ(refusedWith(), "too_soon:24h 0m");
    clock->advanceMs((23 * 60 + 30) * 60 * 1000LL);
    EXPECT_EQ(refusedWith(), "too_soon:0h 30m");
    settle(*bob);
    clock->advanceMs(30 * 60 * 1000LL);

    // After the full 24 hours, rotation gives a new key dated now, which getPrekeyInfo then
    // returns.
    const auto rotated = data(*alice, "security.rotatePrekey");
    EXPECT_NE(rotated["public_key_hex"], first["public_key_hex"]);
    EXPECT_EQ(rotated["create_time"], clock->nowMs());
    EXPECT_EQ(data(*alice, "security.getPrekeyInfo"), rotated);
    EXPECT_THAT(names(settle(*bob)), Contains("userReloadUserInfo"));
    const auto seen = detailOf(*bob, *alice);
    // Bob sees the new prekey, distinct from the identity key and verified, and the 24-hour wait
    // starts again.
    EXPECT_NE(seen["user"]["prekey_public_key"], data(*alice, "getCurrentUser")["identity_public_key"]);
    EXPECT_EQ(seen["user"]["prekey_public_key"], data(*alice, "getCurrentUser")["prekey_public_key"]);
    EXPECT_TRUE(seen["prekey_verified"].get<bool>());
    EXPECT_EQ(refusedWith(), "too_soon:24h 0m");

    // A prekey signed by someone else is shown as unverified.
    auto forged = *alice->core->context().relay()->findUser(alice->id);
    forged["prekey_signature"] = data(*bob, "getCurrentUser")["prekey_signature"];
    alice->core->context().relay()->publishUser(forged);
    EXPECT_FALSE(detailOf(*bob, *alice)["prekey_verified"].get<bool>());
}

TEST_F(Profiles, AvatarUploadStoresPicturesOnlyAndGivesALoadableAddress) {
    const auto png = alice->dir.sub("pic with space.png");
    // The eight-byte PNG signature followed by arbitrary bytes is enough for the upload to accept
    // the file.
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    std::ofstream(png, std::ios::binary) << bytes;
    const auto url =
        data(*alice, "http.uploadAvatar", json{{"local_file_path", png}})["cdn_url"].get<std::string>();
    ASSERT_EQ(url.rfind("file://", 0), 0u);
    EXPECT_EQ(url.find(' '), std::string::npos);
    const std::string path = url.substr(7);
    EXPECT_EQ(path.rfind(relay.sub("relay/avatars/"), 0), 0u);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    const auto text = alice->dir.sub("notes.png");
    std::ofstream(text) << "not a picture";
    // A file without the PNG signature, a missing file and a directory are all refused.
    for (const auto& bad : {text, alice->dir.sub("missing.png"), alice->dir.path()}) {
        EXPECT_NE(call(*alice, "http.uploadAvatar", json{{"local_file_path", bad}})["code"], 0) << bad;
    }
}

TEST_F(Profiles, ServerFilesAnswerWhenPresentAndDefaultOtherwise) {
    // With no server files present, the defaults are an empty object and an empty array.
    EXPECT_EQ(data(*alice, "http.appConfig"), json::object());
    EXPECT_EQ(data(*alice, "http.topNews"), json::array());
    const json config = {{"macos_latest_version", "9.0.0"}, {"macos_force_upgrade", true}};
    const json news = json::array({{{"key", "n1"}, {"platforms", {"macos"}}}});
    std::ofstream(relay.sub("relay/app_config.json")) << config.dump();
    std::ofstream(relay.sub("relay/top_news.json")) << news.dump();
    EXPECT_EQ(data(*alice, "http.appConfig"), config);
    EXPECT_EQ(data(*alice, "http.topNews"), news);
    // The publisher's order of texts reaches the client as written: its fallbacks take the first.
    const std::string ordered =
        R"([{"key":"n2","messages":{"ja":"a","de":"b"},"urls":{"zh":"","ko":"k","de":"d"}}])";
    std::ofstream(relay.sub("relay/top_news.json")) << ordered;
    // Comparing raw text shows the news reaches the client with its keys in the order written, not
    // reordered.
    EXPECT_EQ(alice->core->call({"http.topNews", "", {}}).text(),
              R"({"code":0,"message":"","data":)" + ordered + "}");
    // An unparsable config, and news that is an object rather than an array, both fall back to the
    // defaults.
    std::ofstream(relay.sub("relay/app_config.json")) << "[1,";
    std::ofstream(relay.sub("relay/top_news.json")) << "{}";
    EXPECT_EQ(data(*alice, "http.appConfig"), json::object());
    EXPECT_EQ(data(*alice, "http.topNews"), json::array());
}

}  // namespace

namespace {

TEST_F(Profiles, OnlyAvatarsTheStoreIssuedBecomeProfilesAndLoadLocally) {
    const auto png = alice->dir.sub("me.png");
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "body";
    const auto url =
        data(*alice, "http.uploadAvatar", json{{"local_file_path", png}})["cdn_url"].get<std::string>();
    const auto me = data(*alice, "getCurrentUser");
    const std::string outside = "file://" + png;
    // This path climbs out of relay/avatars/ through .. segments before naming the user's own
    // file.
    const std::string escaping = "file://" + relay.sub("relay/avatars/../avatars/../../") + "me.png";
    const struct {
        std::string avatar;
        bool accepted;
    } cases[] = {{url, true},
                 {"", true},
                 {outside, false},
                 {escaping, false},
                 {"file:///etc/passwd", false},
                 {"https://example.test/a.png", false},
                 {url + "%00", false}};
    // As avatar_url, only the address the upload returned, or an empty one, is accepted. A file
    // outside the avatar store, a path escaping it, a system file, a web address and a trailing
    // %00 are refused.
    for (const auto& c : cases) {
        auto edited = me;
        edited["avatar_url"] = c.avatar;
        EXPECT_EQ(call(*alice, "storage.http.updateMyProfile", edited)["code"] == 0, c.accepted) << c.avatar;
    }

    // Bob's client asks for the picture of Alice's address and finds it on this machine.
    ASSERT_EQ(call(*bob, "public.downloadAndKVStoreAvatars", url)["code"], 0);
    // Bob's public store maps userAvatarPath: plus the address to the canonical local path of the
    // picture.
    const auto stored = bob->core->context().publicStore()->get("userAvatarPath:" + url);
    ASSERT_TRUE(stored && stored->is_string());
    EXPECT_EQ(stored->get<std::string>(), std::filesystem::canonical(url.substr(7)).string());
    // Bob's client refuses to load the addresses that the profile update refused.
    for (const auto& bad : {outside, escaping, std::string("file:///etc/passwd")}) {
        EXPECT_NE(call(*bob, "public.downloadAndKVStoreAvatars", bad)["code"], 0) << bad;
    }
}

TEST_F(Profiles, RequestMessagesAndRemarksHaveTheirBudgets) {
    std::string cjk64;
    for (int i = 0; i < 64; ++i) {
        cjk64 += "\xe4\xbd\xa0";
    }
    // Sixty-four CJK characters are 192 bytes; one more byte, or 193 ASCII bytes, is refused, so
    // the request message's limit is 192 bytes.
    EXPECT_NE(call(*alice, "http.addFriend", json{{"chat_id", bob->id}, {"message", cjk64 + "a"}})["code"],
              0);
    EXPECT_NE(call(*alice, "http.addFriend",
                   json{{"chat_id", bob->id}, {"message", std::string(193, 'a')}})["code"],
              0);
    EXPECT_EQ(call(*alice, "http.addFriend", json{{"chat_id", bob->id}, {"message", cjk64}})["code"], 0);
    befriend(*alice, *bob);
    // A remark of 256 bytes is accepted and one of 257 is refused, leaving the 256-byte remark in
    // place.
    EXPECT_EQ(
        call(*alice, "user.setRemark", json{{"user_id", bob->id}, {"remark", std::string(256, 'r')}})["code"],
        0);
    EXPECT_NE(
        call(*alice, "user.setRemark", json{{"user_id", bob->id}, {"remark", std::string(257, 'r')}})["code"],
        0);
    EXPECT_EQ(detailOf(*alice, *bob)["remark"], std::string(256, 'r'));
}

}  // namespace
