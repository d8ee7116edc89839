/*
 * Tests the life of one account on a Core. It covers registration, reopening from the identity
 * text alone, refusal of altered identities, two cores sharing one relay directory, and delivery
 * of envelopes by kind. It also covers loss and return of the relay and announcements of a changed
 * server configuration. Outcomes are checked through direct calls and through events read from the
 * fixture's event client. Each wait has a limit that only prevents a hang.
 */
#include <filesystem>
#include <fstream>

#include "core_fixture.h"
#include "crypto/identity.h"
#include "relay/envelope_seal.h"
#include "relay/relay.h"
#include "social/profile_signature.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::CoreFixture;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

class AccountsTest : public CoreFixture {
protected:
    // Reads the status from the JSON payload of a wsConnectStatus event. The tests expect 2 once
    // the relay is reached and 3 while it cannot be.
    static bool isStatus(const EventClient::Event& e, int status) {
        return e.name == "wsConnectStatus" && nlohmann::json::parse(e.payload)["status"] == status;
    }
};

}  // namespace

TEST_F(AccountsTest, RegisterThenReopenFromTheIdentity) {
    const auto identityText = registerAccount("Alice");
    const auto identity = Identity::parse(identityText);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->mnemonic().size() > 0, true);

    const auto user = call("getCurrentUser");
    ASSERT_EQ(user["code"], 0);
    const auto& data = user["data"];
    EXPECT_EQ(data["user_id"], identity->userId());
    EXPECT_EQ(data["nickname"], "Alice");
    EXPECT_EQ(data["identity_public_key"], identity->identityPublicKeyBase64());
    EXPECT_EQ(data["prekey_public_key"], identity->prekeyPublicKeyBase64());
    EXPECT_EQ(data["prekey_signature"], identity->prekeySignatureBase64());
    // The manual clock has not moved since registration, so the stored creation time equals its
    // current reading.
    EXPECT_EQ(data["create_time"], clock->nowMs());
    for (const char* key : {"avatar_url", "address", "info", "short_link"}) {
        EXPECT_EQ(data[key], "") << key;
    }
    // Ten of the eleven keys are checked by name above, so the count catches a field added or
    // removed.
    EXPECT_EQ(data.size(), 11u);

    // The connection is reported once the account is open.
    EXPECT_TRUE(client->waitFor([](const EventClient::Event& e) { return isStatus(e, 2); }).has_value());
    // Stored before the restart so the check at the end shows the account's store survived it.
    callJson("kv.set", {{"key", "notificationPreview"}, {"value", true}});

    // A later run of the library opens the same account, with its store, from the identity alone.
    core.reset();
    // The new core gets the same relay and support directories, and `initPublic` runs before
    // `openAccount`, as in the first start.
    core = makeCore(dir.sub("relay"));
    core->initPublic(dir.sub("support"));
    ASSERT_TRUE(core->openAccount(dir.sub("support"), dir.sub("cache"), identityText));
    // The whole user object must match the one read before the restart, not just the id.
    EXPECT_EQ(call("getCurrentUser")["data"], data);
    EXPECT_EQ(call("kv.get", R"({"key":"notificationPreview"})")["data"], true);
}

TEST_F(AccountsTest, TamperedIdentityIsRefusedAndLeavesNoAccountOpen) {
    auto j = nlohmann::json::parse(registerAccount());
    core.reset();
    core = makeCore(dir.sub("relay"));
    // The character at index 1 is swapped between 'A' and 'B', so the field always changes. Each
    // field must have at least two characters.
    for (const char* field : {"user_id", "prekey_seed", "check"}) {
        auto changed = j;
        std::string v = changed[field];
        v[1] = v[1] == 'A' ? 'B' : 'A';
        changed[field] = v;
        EXPECT_FALSE(core->openAccount(dir.sub("support"), dir.sub("cache"), changed.dump())) << field;
    }
    EXPECT_FALSE(core->openAccount(dir.sub("support"), dir.sub("cache"), "not json"));
    // None of the refused attempts left an account open on this core.
    EXPECT_EQ(call("getCurrentUser")["code"], kCodeNoAccount);
}

TEST_F(AccountsTest, TwoAccountsOnOneRelaySeeEachOther) {
    registerAccount("Alice");
    const auto alice = call("getCurrentUser")["data"];

    TempDir bobDir;
    // Bob shares Alice's relay directory but has his own support directory, so the two accounts
    // meet only through the relay.
    auto bob = makeCore(dir.sub("relay"));
    bob->initPublic(bobDir.sub("support"));
    ASSERT_EQ(bob->registerAccount(bobDir.sub("support"), bobDir.sub("cache"), "Bob").code, 0);
    const auto bobUser = bob->call({"getCurrentUser", "", {}}).data;
    EXPECT_NE(bobUser["user_id"], alice["user_id"]);

    // The directory holds each profile as its owner signed it.
    const auto published = [](Core& c, const nlohmann::json& user) {
        // A user missing from the directory yields an empty object, which fails the signature
        // check.
        auto profile = c.context().relay()->findUser(user["user_id"]).value_or(nlohmann::json::object());
        EXPECT_TRUE(profileSignatureValid(user["user_id"], profile));
        // The signature is dropped so the rest can be compared with the owner's own getCurrentUser
        // data.
        profile.erase("profile_signature");
        return profile;
    };
    EXPECT_EQ(published(*core, bobUser), bobUser);
    EXPECT_EQ(published(*bob, alice), alice);
}

TEST_F(AccountsTest, EnvelopesReachTheAreaThatReadsTheirKind) {
    registerAccount("Alice");
    const std::string aliceId = call("getCurrentUser")["data"]["user_id"];

    TempDir bobDir;
    auto bob = makeCore(dir.sub("relay"));
    // The handler is added before the account opens, so it is in place for the first mailbox read.
    // It opens the sealed body with Bob's identity and toasts "recipient<sender:text".
    bob->envelopes().add("test.echo", [](Context& ctx, Account& account, const Envelope& e) {
        const auto plain = openSealedEnvelope(*ctx.relay(), account.identity(), e);
        const std::string text = plain ? std::string(plain->begin(), plain->end()) : "(does not open)";
        ctx.events().push("toastGeneral", account.userId() + "<" + e.sender + ":" + text);
    });
    const auto info = bob->initPublic(bobDir.sub("support"));
    EventClient bobClient(info["address"], info["token"].get<std::string>());
    ASSERT_EQ(bob->registerAccount(bobDir.sub("support"), bobDir.sub("cache"), "Bob").code, 0);
    const std::string bobId = bob->call({"getCurrentUser", "", {}}).data["user_id"];

    auto relay = core->context().relay();
    // An unsealed envelope of a kind no handler reads is posted ahead of the sealed one.
    relay->post(aliceId, bobId, "nobody.reads.this", {1, 2, 3});
    const auto& alice = core->context().account()->identity();
    postSealedEnvelope(*relay, alice, bobId, "test.echo", std::vector<uint8_t>{'h', 'i'});
    auto e = bobClient.waitFor([](const EventClient::Event& ev) { return ev.name == "toastGeneral"; });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->payload, bobId + "<" + aliceId + ":hi");

    // A later envelope is read in a later round, after the first round cleared its envelopes: the
    // unknown kind was dropped, not redelivered for ever.
    postSealedEnvelope(*relay, alice, bobId, "test.echo", std::vector<uint8_t>{'2'});
    e = bobClient.waitFor([](const EventClient::Event& ev) { return ev.name == "toastGeneral"; });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->payload, bobId + "<" + aliceId + ":2");
    // After the second delivery, any envelope still fetched for Bob may only be of the handled
    // kind.
    for (const auto& left : relay->fetch(bobId, 10)) {
        EXPECT_EQ(left.kind, "test.echo");
    }
}

TEST_F(AccountsTest, UnreachableRelayFailsRegistrationButNotReopeningAndItsReturnIsToasted) {
    const auto identityText = registerAccount();
    core.reset();

    // A relay path that cannot be a directory.
    const auto blocked = dir.sub("blocked");
    // A regular file named `blocked` means `blocked/relay` can never be created while it exists.
    std::ofstream(blocked) << "x";
    core = makeCore(blocked + "/relay");
    const auto info = core->initPublic(dir.sub("support"));
    EventClient fresh(info["address"], info["token"].get<std::string>());
    TempDir other;
    // Registration needs the relay, so it fails and gives a message.
    const auto reg = core->registerAccount(other.sub("support"), other.sub("cache"), "Carol");
    EXPECT_NE(reg.code, 0);
    EXPECT_FALSE(reg.message.empty());

    // Opening relies on local data only, so it works even though the relay cannot be reached.
    ASSERT_TRUE(core->openAccount(dir.sub("support"), dir.sub("cache"), identityText));
    auto status = fresh.waitFor([](const EventClient::Event& e) { return isStatus(e, 3); });
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(nlohmann::json::parse(status->payload)["errMsg"].get<std::string>().empty());
    EXPECT_EQ(call("ws.getConnectionStatus")["data"], 3);
    EXPECT_EQ(call("getCurrentUser")["code"], 0);  // local data is still there

    // The loss was toasted without its reason (a path, a database message); once the relay can be
    // reached again there is one toast of that, and the failed rounds in between raised no other.
    auto lost = fresh.waitFor([](const EventClient::Event& e) { return e.name == "toastWsFailed"; });
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->payload, "Cannot reach the server");
    // With the file gone, a later poll round can create the relay directory and reach it.
    std::filesystem::remove(blocked);
    ASSERT_TRUE(fresh.waitFor([](const EventClient::Event& e) { return isStatus(e, 2); }).has_value());
    auto back = fresh.waitFor([](const EventClient::Event& e) {
        return e.name == "toastWsConnected" || e.name == "toastWsFailed";
    });
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, "toastWsConnected");
    // A 300 ms window in which no further toastWs event may arrive.
    EXPECT_FALSE(fresh
                     .waitFor([](const EventClient::Event& e) { return e.name.rfind("toastWs", 0) == 0; },
                              std::chrono::milliseconds(300))
                     .has_value());
}

TEST_F(AccountsTest, AChangedServerConfigurationIsAnnouncedAndAForcedUpgradeToo) {
    const std::string relayDir = dir.sub("relay");
    // Written before registration, so this content is the starting state and must raise no event.
    std::ofstream(relayDir + "/app_config.json") << R"({"linux_latest_version":"1.0.0"})";
    registerAccount();
    // What was there at the start is not news.
    EXPECT_FALSE(client
                     ->waitFor([](const EventClient::Event& e) { return e.name == "refreshAppConfig"; },
                               std::chrono::milliseconds(300))
                     .has_value());

    std::ofstream(relayDir + "/app_config.json")
        << R"({"linux_latest_version":"2.0.0","linux_download_url":"https://example.invalid/get",)"
        << R"("linux_force_upgrade":true,"macos_force_upgrade":"yes"})";
    ASSERT_TRUE(client->waitFor([](const EventClient::Event& e) { return e.name == "refreshAppConfig"; })
                    .has_value());
    auto forced = client->waitFor([](const EventClient::Event& e) { return e.name == "forceUpgrade"; });
    ASSERT_TRUE(forced.has_value());
    // The payload takes its version and download address from the linux_ keys of the file.
    EXPECT_EQ(nlohmann::json::parse(forced->payload),
              (nlohmann::json{{"latest_version", "2.0.0"}, {"download_url", "https://example.invalid/get"}}));

    // A change that forces nothing only asks for a fetch; a removed file is a change too.
    std::ofstream(relayDir + "/app_config.json") << R"({"linux_force_upgrade":"true","padding":"xxxxxxxx"})";
    ASSERT_TRUE(client->waitFor([](const EventClient::Event& e) { return e.name == "refreshAppConfig"; })
                    .has_value());
    std::filesystem::remove(relayDir + "/app_config.json");
    // Waits for whichever event comes first and requires it to be a refresh, so the removal must
    // not force an upgrade.
    auto next = client->waitFor(
        [](const EventClient::Event& e) { return e.name == "refreshAppConfig" || e.name == "forceUpgrade"; });
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->name, "refreshAppConfig");
}
