#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "social_fixture.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {

// The invitation JSON of a link the core made: its "p", base64url without padding.
inline std::string invitationOf(const nlohmann::json& link) {
    std::string p = link.get<std::string>().substr(std::string("corvane://join?p=").size());
    for (auto& c : p) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (p.size() % 4 != 0) {
        p += '=';
    }
    const auto bytes = base64Decode(p);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Alice owns a group "Crew" with Bob in it and has sent "first"; Mallory is her friend and can write
// any relay row, as every account on the relay can. The helpers forge what she could write there:
// log rows, signed changes and sealed entries.
class GroupFixture : public SocialFixture {
protected:
    struct Options {
        // Mallory is invited with Bob when the group is made, and all three have read it.
        bool malloryFromTheStart = false;
        // addMallory() waits for Bob to read her joining too, not only for her.
        bool bobReadsMallorysJoin = false;
    };

    GroupFixture() = default;
    explicit GroupFixture(Options options) : options_(options) {}

    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
        mallory = join("Mallory");
        befriend(*alice, *bob);
        befriend(*alice, *mallory);
        std::vector<std::string> invited = {bob->id};
        if (options_.malloryFromTheStart) {
            invited.push_back(mallory->id);
        }
        group = data(*alice, "storage.http.createGroup",
                     nlohmann::json{{"group_name", "Crew"},
                                    {"group_avatar", ""},
                                    {"description", ""},
                                    {"invited_members", invited}})["local_group_id"];
        sendText(*alice, group, "first");
        if (options_.malloryFromTheStart) {
            settleAll();
        } else {
            settleAll(*bob);
        }
        sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"];
    }

    // A fresh relay, accounts and clock for the next case of a table.
    void reset() {
        TearDown();
        alice.reset();
        bob.reset();
        mallory.reset();
        std::filesystem::remove_all(relay.sub("relay"));
        clock = std::make_shared<ManualClock>();
        SetUp();
    }

    // Closes `p`'s core, runs `whileClosed`, and opens the account again from what it stored.
    void restart(Party& p, const std::function<void()>& whileClosed) {
        reopen(p, whileClosed);  // reads once
        settle(p);
    }

    void addMallory() {
        data(*alice, "chat.inviteMember",
             nlohmann::json{{"local_group_id", group}, {"invitee_user_id", mallory->id}});
        sendText(*alice, group, "with mallory");
        settleAll(*mallory);
        if (options_.bobReadsMallorysJoin) {
            settleAll(*bob);
        }
    }

    Database& relayDb() { return alice->core->context().relay()->database(); }
    Account& account(Party& p) { return *p.core->context().account(); }
    GroupLog logOf(Party& p) { return GroupLog(*alice->core->context().relay(), account(p), clock->nowMs()); }
    int64_t epochNow() { return logOf(*alice).head(sgid).epoch; }

    // Everything sent to `p` so far has been read and the group logs caught up after it.
    std::vector<EventClient::Event> settleAll(Party& p) {
        auto first = settle(p);
        auto second = settle(p);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
    // Two rounds over all three, so that what one reader wrote in the first is read in the second.
    void settleAll() {
        for (int round = 0; round < 2; ++round) {
            for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
                settle(*p);
            }
        }
    }

    void sendText(Party& p, const std::string& chat, const std::string& text) {
        data(p, "net.sendPlainTextChat",
             nlohmann::json{{"chat_id", chat}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        clock->advanceMs(1);
    }

    // The group's local id on `p`'s device (empty once it no longer lists it).
    std::string localIdOn(Party& p) {
        if (p.id == alice->id) {
            return group;
        }
        const auto groups = data(p, "http.getMyGroups");
        return groups.empty() ? std::string() : groups[0]["local_group_id"].get<std::string>();
    }
    nlohmann::json messages(Party& p) { return messages(p, localIdOn(p)); }
    // The messages of the group `local` on `p`'s device, listed or not.
    nlohmann::json messages(Party& p, const std::string& local) {
        return local.empty()
                   ? nlohmann::json::array()
                   : data(p, "storage.getMessages", nlohmann::json{{"chat_id", local}, {"limit", 100}});
    }
    // The texts in any order, the system messages as "*" and their plain text, recalled ones as "-".
    std::vector<std::string> texts(Party& p) { return texts(p, localIdOn(p)); }
    std::vector<std::string> texts(Party& p, const std::string& local) {
        std::vector<std::string> out;
        for (const auto& m : messages(p, local)) {
            const auto content = nlohmann::json::parse(m["content"].get<std::string>());
            const std::string prefix = m["status"] == "recalled"       ? "-"
                                       : m["content_type"] == "system" ? "*"
                                                                       : "";
            out.push_back(prefix + content.value("text", ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Joined members as `p` sees them: id, role.
    std::map<std::string, std::string> membersOn(Party& p) {
        std::map<std::string, std::string> out;
        for (const auto& m : data(p, "storage.http.getGroupMemberList", localIdOn(p))) {
            out[m["user_id"]] = m["role"];
        }
        return out;
    }
    nlohmann::json pageInfo(Party& p) { return data(p, "storage.getGroupPageInfo", localIdOn(p)); }

    // A log row written straight into the relay, its row dated `createdAt` (0: now) and numbered `id`
    // (0: the next number).
    void insertEntry(const std::string& sender, int64_t epoch, const std::string& kind,
                     const std::vector<uint8_t>& body, int64_t createdAt = 0, int64_t id = 0) {
        Statement st(relayDb(),
                     "INSERT INTO group_log (id, server_group_id, sender_id, epoch, kind, body, created_at)"
                     " VALUES (?7, ?1, ?2, ?3, ?4, ?5, ?6)");
        st.bind(1, sgid).bind(2, sender).bind(3, epoch).bind(4, kind).bindBlob(5, body);
        st.bind(6, createdAt != 0 ? createdAt : clock->nowMs());
        if (id != 0) {
            st.bind(7, id);
        }
        st.run();
    }

    // A change naming `actor`, signed with `signer`'s key, with the number, previous entry and time
    // it names.
    static std::vector<uint8_t> signChange(Party& actor, Account& signer, const std::string& sgid,
                                           const std::string& op, nlohmann::json fields, int64_t seq,
                                           const std::string& prev, int64_t time) {
        fields["server_group_id"] = sgid;
        fields["actor"] = actor.id;
        fields["op"] = op;
        fields["seq"] = seq;
        fields["prev"] = prev;
        fields["time"] = time;
        const auto text = fields.dump();
        const auto outer =
            nlohmann::json{{"payload", text}, {"sig", ContentSeal::signatureOf(text, signer.identity())}}
                .dump();
        return {outer.begin(), outer.end()};
    }
    // A change signed by `signer` that follows the log's head as `signer` reads it, dated as its core
    // would date it now.
    void forgeChange(Party& signer, const std::string& op, nlohmann::json fields) {
        const auto head = logOf(signer).head(sgid);
        insertEntry(signer.id, 0, "change",
                    signGroupChange(account(signer).identity(), head, op, fields, clock->nowMs()));
    }
    // The same in its right place in the chain, but dated `time`.
    void forgeChange(Party& signer, const std::string& op, nlohmann::json fields, int64_t time) {
        const auto head = logOf(signer).head(sgid);
        insertEntry(signer.id, 0, "change",
                    signChange(signer, account(signer), sgid, op, fields, head.seq + 1, head.head, time));
    }

    struct EpochKey {
        int64_t epoch = 0;
        std::array<uint8_t, 32> key{};
    };
    // A rotation signed by `signer` to the next epoch under a key of its own making, that key sealed
    // to each of `sealedTo` in the relay's key rows.
    EpochKey forgeRotation(Party& signer, std::initializer_list<Party*> sealedTo) {
        EpochKey next{epochNow() + 1, {}};
        randombytes_buf(next.key.data(), next.key.size());
        forgeChange(signer, "rotate", {{"epoch", next.epoch}, {"key_hash", epochKeyHash(next.key)}});
        for (Party* p : sealedTo) {
            const auto box = *ContentSeal::boxKeyFromBase64(account(*p).identity().prekeyPublicKeyBase64());
            Statement st(relayDb(),
                         "INSERT OR REPLACE INTO group_epoch_keys (server_group_id, epoch, user_id, sealed)"
                         " VALUES (?1, ?2, ?3, ?4)");
            st.bind(1, sgid)
                .bind(2, next.epoch)
                .bind(3, p->id)
                .bindBlob(4, ContentSeal::sealText(base64Encode(next.key), box))
                .run();
        }
        return next;
    }
    // How many epochs `creator` started after `since` hold a sealed key for `member`.
    int64_t keysSealedTo(Party& member, Party& creator, int64_t since) {
        Statement keys(
            relayDb(),
            "SELECT COUNT(*) FROM group_epoch_keys k JOIN group_epochs e"
            " ON e.server_group_id = k.server_group_id AND e.epoch = k.epoch"
            " WHERE k.server_group_id = ?1 AND k.user_id = ?2 AND e.creator_id = ?3 AND e.create_time > ?4");
        keys.bind(1, sgid).bind(2, member.id).bind(3, creator.id).bind(4, since);
        return keys.step() ? keys.integer(0) : -1;
    }
    // The key of `epoch` that `p` holds, opened from its own sealed box.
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

    // The body of an entry of `kind`: `payload` with the group, kind, epoch and (unless it has one)
    // the time now, signed by `signer` unless it is anonymous, sealed under `key` for the sender
    // column `senderColumn`.
    std::vector<uint8_t> sealEntry(const std::string& senderColumn, const Identity* signer, int64_t epoch,
                                   const std::array<uint8_t, 32>& key, const std::string& kind,
                                   nlohmann::json payload) {
        payload["server_group_id"] = sgid;
        payload["kind"] = kind;
        payload["epoch"] = epoch;
        if (!payload.contains("sent_at")) {
            payload["sent_at"] = clock->nowMs();
        }
        if (signer) {
            payload["sender_id"] = senderColumn;
        }
        const auto text = payload.dump();
        nlohmann::json outer = {{"payload", text}};
        if (signer) {
            outer["sig"] = ContentSeal::signatureOf(text, *signer);
        }
        const auto plain = outer.dump();
        const std::string ad =
            "corvane-group-v1\n" + sgid + "\n" + std::to_string(epoch) + "\n" + senderColumn + "\n" + kind;
        std::vector<uint8_t> body(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                                  crypto_aead_xchacha20poly1305_ietf_ABYTES);
        randombytes_buf(body.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
        unsigned long long n = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            body.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &n,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, body.data(), key.data());
        body.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + n);
        return body;
    }
    // That entry written straight in, its row dated `createdAt` (0: now).
    void forgeEntry(const std::string& senderColumn, const Identity* signer, int64_t epoch,
                    const std::array<uint8_t, 32>& key, const std::string& kind, nlohmann::json payload,
                    int64_t createdAt = 0) {
        insertEntry(senderColumn, epoch, kind, sealEntry(senderColumn, signer, epoch, key, kind, payload),
                    createdAt);
    }
    // An entry signed by `sender` and sealed under the current epoch with the key it holds, dated
    // `sentAt`.
    void forgeEntry(Party& sender, const std::string& kind, nlohmann::json payload, int64_t sentAt,
                    int64_t createdAt = 0) {
        const auto epoch = epochNow();
        const auto key = keyOf(sender, epoch);
        ASSERT_TRUE(key.has_value()) << sender.id << " holds no key of epoch " << epoch;
        payload["sent_at"] = sentAt;
        forgeEntry(sender.id, &account(sender).identity(), epoch, *key, kind, payload, createdAt);
    }
    // The fields of a text message as a member's core writes them.
    static nlohmann::json textFields(const std::string& text) {
        return {{"client_message_id", "forged-" + text},
                {"content_type", "text"},
                {"content", nlohmann::json{{"text", text}}.dump()}};
    }
    void forgeText(Party& sender, const std::string& text, int64_t sentAt, int64_t createdAt = 0) {
        forgeEntry(sender, "message", textFields(text), sentAt, createdAt);
    }

    // Alice's poll "Lunch?" (yes, no) in `mode`, closing at `closeTime`; its id once Bob and Mallory
    // have read it.
    std::string sendPoll(const std::string& mode, int64_t closeTime) {
        data(*alice, "net.sendPollChat",
             nlohmann::json{{"local_group_id", group},
                            {"title", "Lunch?"},
                            {"description", ""},
                            {"options", {"yes", "no"}},
                            {"mode", mode},
                            {"multi_select", 0},
                            {"close_time", closeTime}});
        settleAll(*bob);
        settleAll(*mallory);
        const auto polls =
            data(*bob, "storage.pollList",
                 nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"offset", 0}, {"limit", 50}});
        EXPECT_EQ(polls.size(), 1u);
        return polls.empty() ? std::string() : polls[0]["client_message_id"].get<std::string>();
    }

    std::unique_ptr<Party> alice, bob, mallory;
    std::string group, sgid;

private:
    Options options_;
};

}  // namespace corvane::core::testing
