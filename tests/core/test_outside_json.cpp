// JSON that reaches the core from outside its own process (a relay row any account can write, a file
// in the relay folder, a group member's entry) is read under one bound of size and depth. Each source
// gets a value one level deeper than the bound and one far deeper (still within the size bound, so
// only the depth can refuse it): the entry is skipped, nothing crashes, and what comes after is read.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/peer_json.h"
#include "groups/group_log.h"
#include "social_fixture.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

struct Depth {
    const char* name;
    int depth;
};
// Deep enough for a recursive walk of the parsed value (a copy, a dump) to run out of stack.
const Depth kDepths[] = {{"one level past the bound", kMaxPeerJsonDepth + 1}, {"far past the bound", 60'000}};

class OutsideJson : public SocialFixture {
protected:
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
    }
    std::string relayFile(const std::string& name) { return bob->core->context().relayDir() + "/" + name; }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::unique_ptr<Party> alice, bob;
};

TEST_F(OutsideJson, ADeepRelayFileReadsAsAbsentAndAGoodOneAfterItIsRead) {
    struct File {
        const char* name;
        const char* method;
        nlohmann::json whenAbsent;
        std::string (*deep)(int depth);
        std::string good;
    };
    const File files[] = {
        {"top_news.json", "http.topNews", nlohmann::json::array(),
         [](int d) { return R"([{"id":"n1","title":"Hello","x":)" + nested(d) + "}]"; },
         R"([{"id":"n1","title":"Hello"}])"},
        {"app_config.json", "http.appConfig", nlohmann::json::object(),
         [](int d) { return R"({"linux_latest_version":"9.9.9","x":)" + nested(std::min(d, 30'000)) + "}"; },
         R"({"linux_latest_version":"9.9.9"})"},
    };
    for (const auto& f : files) {
        for (const auto& d : kDepths) {
            SCOPED_TRACE(std::string(f.name) + ", " + d.name);
            write(relayFile(f.name), f.deep(d.depth));
            EXPECT_EQ(data(*bob, f.method), f.whenAbsent);
        }
        write(relayFile(f.name), f.good);
        EXPECT_EQ(data(*bob, f.method), nlohmann::json::parse(f.good)) << f.name;
    }
}

TEST_F(OutsideJson, ADeepProfileRowShowsNoProfileAndOtherUsersStayReadable) {
    auto mallory = join("Mallory");
    const auto relay = bob->core->context().relay();
    std::string original;
    {
        Statement read(relay->database(), "SELECT profile FROM users WHERE user_id = ?1");
        read.bind(1, mallory->id);
        ASSERT_TRUE(read.step());
        original = read.text(0);
    }
    for (const auto& d : kDepths) {
        SCOPED_TRACE(d.name);
        // Her signed profile with one more member: the signature still holds, only the depth is wrong.
        std::string row = original;
        row.insert(row.rfind('}'), R"(,"x":)" + nested(d.depth));
        {
            Statement write(relay->database(), "UPDATE users SET profile = ?2 WHERE user_id = ?1");
            write.bind(1, mallory->id).bind(2, row).run();
        }

        EXPECT_TRUE(data(*bob, "storage.http.getUserSimpleInfo", mallory->id).is_null());
        EXPECT_EQ(data(*bob, "user.getDisplayName", mallory->id),
                  mallory->id.substr(0, 7) + "..." + mallory->id.substr(mallory->id.size() - 7));
        const auto found = data(*bob, "http.searchUser", mallory->id);
        for (const auto& u : found["users"]) {
            EXPECT_NE(u["nickname"], "Mallory") << "the unreadable row was shown";
        }
        EXPECT_EQ(data(*bob, "storage.http.getUserSimpleInfo", alice->id)["nickname"], "Alice");
    }
}

TEST_F(OutsideJson, ADeepGroupMessageIsDroppedAndTheNextOneArrives) {
    befriend(*alice, *bob);
    const auto group = data(*alice, "storage.http.createGroup",
                            nlohmann::json{{"group_name", "Crew"},
                                           {"group_avatar", ""},
                                           {"description", ""},
                                           {"invited_members", {bob->id}}})["local_group_id"]
                           .get<std::string>();
    settle(*bob);
    settle(*bob);
    const auto groups = data(*bob, "http.getMyGroups");
    ASSERT_EQ(groups.size(), 1u);
    const auto sgid = groups[0]["server_group_id"].get<std::string>();
    const auto localOnBob = groups[0]["local_group_id"].get<std::string>();
    auto relay = alice->core->context().relay();
    int sent = 0;
    for (const auto& d : kDepths) {
        // A member's own core can seal anything: the entry itself opens and verifies.
        GroupLog(*relay, *alice->core->context().account(), clock->nowMs())
            .append(sgid, "message",
                    {{"client_message_id", "deep" + std::to_string(++sent)},
                     {"content_type", "text"},
                     {"content", R"({"text":"deep","x":)" + nested(d.depth) + "}"}},
                    false);
    }
    data(*alice, "net.sendPlainTextChat",
         nlohmann::json{{"chat_id", group}, {"chat_type", "G"}, {"text", "after"}, {"content_type", "text"}});
    settle(*bob);
    settle(*bob);
    std::vector<std::string> texts;
    for (const auto& m :
         data(*bob, "storage.getMessages", nlohmann::json{{"chat_id", localOnBob}, {"limit", 50}})) {
        if (m["content_type"] == "text") {
            texts.push_back(nlohmann::json::parse(m["content"].get<std::string>())["text"]);
        }
    }
    EXPECT_EQ(texts, std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace corvane::core::testing
