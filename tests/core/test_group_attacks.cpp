// A hostile account on the relay can write any row there. Alice owns a group with Bob in it; Mallory
// is an outsider, or a member where the case makes her one. Each case forges one row or one signed
// entry as she could, then checks what the honest members see afterwards.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "social_fixture.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

class GroupAttacks : public SocialFixture {
protected:
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
        mallory = join("Mallory");
        befriend(*alice, *bob);
        befriend(*alice, *mallory);
        group = data(*alice, "storage.http.createGroup",
                     nlohmann::json{{"group_name", "Crew"},
                                    {"group_avatar", ""},
                                    {"description", ""},
                                    {"invited_members", {bob->id}}})["local_group_id"];
        sendText(*alice, group, "first");
        settleAll(*bob);
        sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"];
    }

    Database& relayDb() { return alice->core->context().relay()->database(); }
    Account& account(Party& p) { return *p.core->context().account(); }
    GroupLog logOf(Party& p) { return GroupLog(*alice->core->context().relay(), account(p), clock->nowMs()); }

    std::vector<EventClient::Event> settleAll(Party& p) {
        auto first = settle(p);
        auto second = settle(p);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
    void sendText(Party& p, const std::string& chat, const std::string& text) {
        data(p, "net.sendPlainTextChat",
             nlohmann::json{{"chat_id", chat}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        clock->advanceMs(1);
    }
    std::string localIdOn(Party& p) {
        const auto groups = data(p, "http.getMyGroups");
        return groups.empty() ? std::string() : groups[0]["local_group_id"].get<std::string>();
    }
    // The texts, newest first, and the system messages as "*" and their plain text.
    std::vector<std::string> texts(Party& p) {
        const auto local = p.id == alice->id ? group : localIdOn(p);
        std::vector<std::string> out;
        if (local.empty()) {
            return out;
        }
        for (const auto& m :
             data(p, "storage.getMessages", nlohmann::json{{"chat_id", local}, {"limit", 100}})) {
            const auto content = nlohmann::json::parse(m["content"].get<std::string>());
            if (m["content_type"] == "text") {
                out.push_back(content["text"]);
            } else if (m["content_type"] == "system") {
                out.push_back("*" + content["text"].get<std::string>());
            }
        }
        return out;
    }
    // Joined members as a member sees them: id, role.
    std::map<std::string, std::string> membersOn(Party& p) {
        std::map<std::string, std::string> out;
        for (const auto& m :
             data(p, "storage.http.getGroupMemberList", p.id == alice->id ? group : localIdOn(p))) {
            out[m["user_id"]] = m["role"];
        }
        return out;
    }
    nlohmann::json pageInfo(Party& p) {
        return data(p, "storage.getGroupPageInfo", p.id == alice->id ? group : localIdOn(p));
    }

    void insertEntry(const std::string& sender, int64_t epoch, const std::string& kind,
                     const std::vector<uint8_t>& body) {
        Statement st(relayDb(),
                     "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        st.bind(1, sgid)
            .bind(2, sender)
            .bind(3, epoch)
            .bind(4, kind)
            .bindBlob(5, body)
            .bind(6, clock->nowMs())
            .run();
    }
    // A change signed by `signer` that follows the log's head, written straight into the relay.
    void forgeChange(Party& signer, const std::string& op, nlohmann::json fields) {
        const auto head = logOf(signer).head(sgid);
        insertEntry(signer.id, 0, "change",
                    signGroupChange(account(signer).identity(), head, op, fields, clock->nowMs()));
    }
    // The epoch key `p` holds for the current epoch, opened from its own sealed box.
    std::optional<std::array<uint8_t, 32>> keyOf(Party& p, int64_t epoch) {
        Statement st(
            relayDb(),
            "SELECT sealed FROM group_epoch_keys WHERE server_group_id = ?1 AND epoch = ?2 AND user_id = ?3");
        st.bind(1, sgid).bind(2, epoch).bind(3, p.id);
        if (!st.step()) {
            return std::nullopt;
        }
        const auto text = ContentSeal::openText(st.blob(0), account(p).identity());
        const auto key = text ? base64Decode(*text) : std::nullopt;
        if (!key || key->size() != 32) {
            return std::nullopt;
        }
        std::array<uint8_t, 32> k{};
        std::copy(key->begin(), key->end(), k.begin());
        return k;
    }
    // A message sealed and signed as `sender` would, under `epoch` with `key`, written straight in.
    void forgeMessage(Party& sender, int64_t epoch, const std::array<uint8_t, 32>& key,
                      const std::string& text, int64_t sentAt, const std::string& kind = "message",
                      nlohmann::json content = nlohmann::json()) {
        const std::string type = content.is_null() ? "text" : "system";
        if (content.is_null()) {
            content = {{"text", text}};
        }
        const nlohmann::json payload = {{"client_message_id", "forged" + std::to_string(sentAt) + text},
                                        {"content_type", type},
                                        {"content", content.dump()},
                                        {"sender_id", sender.id},
                                        {"server_group_id", sgid},
                                        {"kind", kind},
                                        {"epoch", epoch},
                                        {"sent_at", sentAt}};
        const auto signedText = payload.dump();
        const auto plain =
            nlohmann::json{{"payload", signedText},
                           {"sig", ContentSeal::signatureOf(signedText, account(sender).identity())}}
                .dump();
        const std::string ad =
            "corvane-group-v1\n" + sgid + "\n" + std::to_string(epoch) + "\n" + sender.id + "\n" + kind;
        std::vector<uint8_t> body(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                                  crypto_aead_xchacha20poly1305_ietf_ABYTES);
        randombytes_buf(body.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
        unsigned long long n = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            body.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &n,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, body.data(), key.data());
        body.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + n);
        insertEntry(sender.id, epoch, kind, body);
    }
    int64_t epochNow() { return logOf(*alice).head(sgid).epoch; }
    void addMallory() {
        data(*alice, "chat.inviteMember",
             nlohmann::json{{"local_group_id", group}, {"invitee_user_id", mallory->id}});
        sendText(*alice, group, "with mallory");
        settleAll(*mallory);
    }

    std::unique_ptr<Party> alice, bob, mallory;
    std::string group, sgid;
};

// What the honest members see afterwards: the same for Alice and Bob.
struct Seen {
    std::map<std::string, std::string> members;
    std::vector<std::string> texts;
    std::string name;
    int64_t slowMode = 0;
    std::string status;
};

TEST_F(GroupAttacks, NoForgedRowOrEntryChangesWhatTheMembersSee) {
    struct Case {
        const char* name;
        std::function<void()> forge;
        bool malloryMember = false;
    };
    const std::vector<Case> cases = {
        {"an outsider's own member row",
         [&] {
             Statement(
                 relayDb(),
                 "INSERT OR REPLACE INTO group_members (server_group_id, user_id, role, status, join_seq,"
                 " join_time, history_from) VALUES ('" +
                     sgid + "', '" + mallory->id + "', 'owner', 'joined', 99, 0, 0)")
                 .run();
         }},
        {"an outsider's signed invitation of herself",
         [&] {
             forgeChange(*mallory, "invite", {{"user", mallory->id}});
         }},
        {"an outsider's own next epoch, sealed to everyone",
         [&] {
             std::array<uint8_t, 32> key{};
             randombytes_buf(key.data(), key.size());
             forgeChange(*mallory, "rotate", {{"epoch", epochNow() + 1}, {"key_hash", epochKeyHash(key)}});
             for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
                 const auto box =
                     *ContentSeal::boxKeyFromBase64(account(*p).identity().prekeyPublicKeyBase64());
                 Statement st(
                     relayDb(),
                     "INSERT OR REPLACE INTO group_epoch_keys (server_group_id, epoch, user_id, sealed)"
                     " VALUES (?1, ?2, ?3, ?4)");
                 st.bind(1, sgid)
                     .bind(2, epochNow() + 1)
                     .bind(3, p->id)
                     .bindBlob(4, ContentSeal::sealText(base64Encode(key), box))
                     .run();
             }
             forgeMessage(*mallory, epochNow() + 1, key, "outsider under her own epoch", clock->nowMs());
         }},
        {"an outsider's message under the current epoch's number",
         [&] {
             std::array<uint8_t, 32> key{};
             forgeMessage(*mallory, epochNow(), key, "outsider", clock->nowMs());
         }},
        {"a member's own role row, then a removal of the owner",
         [&] {
             Statement(relayDb(), "UPDATE group_members SET role = 'admin' WHERE user_id = '" + bob->id + "'")
                 .run();
             forgeChange(*bob, "remove", {{"users", {alice->id}}, {"ban", true}});
         }},
        {"a member promoting herself",
         [&] {
             forgeChange(*mallory, "set_admin", {{"user", mallory->id}, {"admin", true}});
         },
         true},
        {"a member renaming the group by its row and by a change",
         [&] {
             Statement(relayDb(), "UPDATE groups SET name = 'Pwned', slow_mode_interval = 3600").run();
             forgeChange(*mallory, "info", {{"name", "Pwned"}});
         },
         true},
        {"a member turning on slow mode",
         [&] {
             forgeChange(*mallory, "slow_mode", {{"interval", 3600}});
         },
         true},
        {"a member disbanding", [&] { forgeChange(*mallory, "dismiss", nlohmann::json::object()); }, true},
        {"a member approving an outsider",
         [&] {
             forgeChange(*bob, "approve", {{"user", mallory->id}});
         }},
        {"an outsider joining by a link record she wrote herself",
         [&] {
             Statement(relayDb(),
                       "INSERT INTO group_links (link_id, server_group_id, creator_id, link_type, expire_at,"
                       " create_time) VALUES ('self', '" +
                           sgid + "', '" + alice->id + "', 'open', 0, 0)")
                 .run();
             forgeChange(*mallory, "join_link", {{"link_id", "self"}});
         }},
        {"an outsider joining by an expired link whose row she cleared",
         [&] {
             const auto link = data(
                 *alice, "chat.createInviteLink",
                 nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 86400}});
             clock->advanceMs(86400LL * 1000 + 1);
             Statement(relayDb(), "UPDATE group_links SET expire_at = 0").run();
             std::string id;
             {
                 Statement st(relayDb(),
                              "SELECT link_id FROM group_links WHERE creator_id = '" + alice->id + "'");
                 st.step();
                 id = st.text(0);
             }
             forgeChange(*mallory, "join_link", {{"link_id", id}});
         }},
        {"an earlier signed change written again",
         [&] {
             Statement st(relayDb(),
                          "SELECT sender_id, body FROM group_log WHERE server_group_id = ?1 AND kind = "
                          "'change' ORDER BY id LIMIT 1");
             st.bind(1, sgid);
             st.step();
             const auto sender = st.text(0);
             const auto body = st.blob(1);
             st.reset();
             insertEntry(sender, 0, "change", body);
         }},
        {"a removed member's message under the epoch she still holds",
         [&] {
             const auto epoch = epochNow();
             const auto key = *keyOf(*mallory, epoch);
             data(
                 *alice, "storage.http.removeMember",
                 nlohmann::json{
                     {"local_group_id", group}, {"member_user_ids", {mallory->id}}, {"permanent_ban", true}});
             forgeMessage(*mallory, epoch, key, "after the ban", clock->nowMs());
         },
         true},
        {"a member's system message naming the owner",
         [&] {
             const nlohmann::json note = {
                 {"text", "Alice removed Bob from the group"},
                 {"system_message_payload",
                  {{"plain_text", "Alice removed Bob from the group"},
                   {"l10n_key", "msgMembersRemoved"},
                   {"args", {{{"type", "user"}, {"text", "Alice"}, {"meta", {{"user_id", alice->id}}}}}}}}};
             const auto epoch = epochNow();
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "note", clock->nowMs(), "system", note);
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "note2", clock->nowMs(), "message", note);
         },
         true},
        {"a member past slow mode with her last-send row cleared",
         [&] {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
             sendText(*mallory, localIdOn(*mallory), "slow one");
             settleAll(*bob);
             settleAll(*alice);
             Statement(relayDb(), "UPDATE group_members SET last_send_time = 0").run();
             const auto epoch = epochNow();
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "too soon", clock->nowMs() + 1000);
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "from the future",
                          clock->nowMs() + 3600 * 1000);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        alice.reset();
        bob.reset();
        mallory.reset();
        std::filesystem::remove_all(relay.sub("relay"));
        clock = std::make_shared<ManualClock>();
        SetUp();
        if (c.malloryMember) {
            addMallory();
        }
        settleAll(*bob);
        auto before = [&] {
            Seen s;
            s.members = membersOn(*alice);
            s.texts = texts(*alice);
            const auto info = pageInfo(*alice)["group_info"];
            s.name = info["name"];
            s.slowMode = info["slow_mode_interval"];
            s.status = info["status"];
            return s;
        }();
        c.forge();
        clock->advanceMs(1);
        // What the honest steps inside a case changed.
        const std::string name = c.name;
        if (name.find("removed member") != std::string::npos) {
            before.members.erase(mallory->id);
            before.texts.insert(before.texts.begin(), "*Alice removed Mallory from the group");
        }
        if (name.find("last-send row") != std::string::npos) {
            before.slowMode = 60;
            before.texts.insert(before.texts.begin(), "*Alice enabled slow mode (1 minutes per message)");
            before.texts.insert(before.texts.begin(), "slow one");
        }
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            EXPECT_EQ(membersOn(*p), before.members) << p->id;
            // What arrived, in any order: entries written in one instant may list either way.
            auto seen = texts(*p);
            std::sort(seen.begin(), seen.end());
            std::sort(before.texts.begin(), before.texts.end());
            EXPECT_EQ(seen, before.texts);
            const auto info = pageInfo(*p)["group_info"];
            EXPECT_EQ(info["name"], before.name);
            EXPECT_EQ(info["slow_mode_interval"], before.slowMode);
            EXPECT_EQ(info["status"], before.status);
        }
        // The log still works for the honest members after the forgery.
        sendText(*alice, group, "still here");
        settleAll(*bob);
        EXPECT_EQ(texts(*bob).front(), "still here");
    }
}

// A message deleted here stays deleted when its log entry is written into the relay again.
TEST_F(GroupAttacks, ADeletedGroupMessageDeliveredAgainStaysDeleted) {
    sendText(*alice, group, "delete me");
    settleAll(*bob);
    const auto local = localIdOn(*bob);
    const auto list = data(*bob, "storage.getMessages", nlohmann::json{{"chat_id", local}, {"limit", 100}});
    ASSERT_EQ(texts(*bob).front(), "delete me");
    const auto target = list[0];
    ASSERT_EQ(
        call(*bob, "chat.deleteLocal",
             nlohmann::json{{"messages", nlohmann::json::array({{{"sender_id", target["sender_id"]},
                                                                 {"client_message_id",
                                                                  target["client_message_id"]}}})}})["code"],
        0);
    // The same sealed entry once more, as a later row.
    Statement st(relayDb(), "SELECT sender_id, epoch, body FROM group_log WHERE id = ?1");
    st.bind(1, std::stoll(target["server_message_id"].get<std::string>()));
    ASSERT_TRUE(st.step());
    const auto sender = st.text(0);
    const auto epoch = st.integer(1);
    const auto body = st.blob(2);
    st.reset();
    insertEntry(sender, epoch, "message", body);
    settleAll(*bob);
    for (const auto& t : texts(*bob)) {
        EXPECT_NE(t, "delete me");
    }
}

// Member lists and system messages name users by the profile they signed: a nickname someone else
// wrote into the relay's row is never shown.
TEST_F(GroupAttacks, NamesAreTheSignedProfilesNeverAnUnsignedRow) {
    {
        auto profile = *alice->core->context().relay()->findUser(bob->id);
        profile["nickname"] = "Alice (owner)";
        alice->core->context().relay()->publishUser(profile);
    }
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
    settleAll(*bob);
    for (Party* p : {alice.get(), bob.get()}) {
        const auto local = p == alice.get() ? group : localIdOn(*p);
        for (const auto& m : data(*p, "storage.http.getGroupMemberList", local)) {
            EXPECT_NE(m["nickname"], "Alice (owner)");
        }
        for (const auto& m : data(*p, "storage.getGroupMembersPaged",
                                  nlohmann::json{{"local_group_id", local}, {"offset", 0}, {"limit", 50}})) {
            EXPECT_NE(m["nickname"], "Alice (owner)");
        }
        for (const auto& t : texts(*p)) {
            EXPECT_EQ(t.find("Alice (owner)"), std::string::npos) << t;
        }
    }
}

}  // namespace
}  // namespace corvane::core::testing
