#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "crypto/base64.h"
#include "messaging_fixture.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;

namespace {

// corvane-peer as a child process, spoken to through its standard input and output.
class PeerProcess {
public:
    PeerProcess(const std::string& dir, const std::string& relay) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_LIBRARY, 1);
            ::execl(CORVANE_PEER, CORVANE_PEER, "--dir", dir.c_str(), "--relay", relay.c_str(), "--nickname",
                    "Peer", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = ::fdopen(in[1], "w");
        fromChild_ = out[0];
    }
    ~PeerProcess() {
        send({{"cmd", "quit"}});
        std::fclose(toChild_);
        ::close(fromChild_);
        // A peer that does not leave within its time is stopped, so the test ends either way.
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            ::usleep(50'000);
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    void send(const nlohmann::json& cmd) {
        std::fputs((cmd.dump() + "\n").c_str(), toChild_);
        std::fflush(toChild_);
    }
    // The next line the peer writes; a peer silent past the limit fails the case instead of hanging
    // it (the limit only guards against a hang, nothing is timed).
    nlohmann::json line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto newline = buffered_.find('\n');
            if (newline != std::string::npos) {
                const std::string text = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return nlohmann::json::parse(text, nullptr, false);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fromChild_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                ADD_FAILURE() << "corvane-peer wrote no line in time";
                return nlohmann::json();
            }
            char chunk[4096];
            const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
            if (got <= 0) {
                ADD_FAILURE() << "corvane-peer closed its output";
                return nlohmann::json();
            }
            buffered_.append(chunk, static_cast<size_t>(got));
        }
    }
    nlohmann::json run(const nlohmann::json& cmd) {
        send(cmd);
        return line();
    }

private:
    pid_t pid_ = -1;
    FILE* toChild_ = nullptr;
    int fromChild_ = -1;
    std::string buffered_;
};

class PeerToolTest : public MessagingFixture {
protected:
    void SetUp() override { start(alice, "Alice"); }
};

}  // namespace

TEST_F(PeerToolTest, ThePeerReceivesAndAnswers) {
    corvane::core::testing::TempDir peerDir;
    PeerProcess peer(peerDir.path(), relay.path());
    const auto ready = peer.line();
    ASSERT_EQ(ready["ready"], true) << ready.dump();
    const std::string peerId = ready["user_id"];

    const auto sent =
        call(alice, "net.sendPlainTextChat",
             {{"chat_id", peerId}, {"chat_type", "P"}, {"text", "hello peer"}, {"content_type", "text"}});
    ASSERT_EQ(sent["code"], 0);
    const auto got = peer.run({{"cmd", "wait"},
                               {"event", "chatMessageNew"},
                               {"contains", sent["data"]["client_message_id"]},
                               {"timeout_ms", 20000}});
    ASSERT_EQ(got["event"], "chatMessageNew") << got.dump();
    EXPECT_EQ(nlohmann::json::parse(got["payload"][0]["content"].get<std::string>())["text"], "hello peer");

    const auto answer = peer.run(
        {{"cmd", "call"},
         {"method", "net.sendPlainTextChat"},
         {"args", {{"chat_id", alice.id}, {"chat_type", "P"}, {"text", "hi"}, {"content_type", "text"}}}});
    ASSERT_EQ(answer["reply"]["code"], 0) << answer.dump();
    waitMessage(alice, is(answer["reply"]["data"]["client_message_id"], "received"));
    EXPECT_EQ(peer.run({{"cmd", "nonsense"}})["error"], "unknown command");
}

TEST_F(PeerToolTest, ThePeerTalksInAGroupIsHeldBySlowModeAndStaysOutOnceBanned) {
    corvane::core::testing::TempDir peerDir;
    PeerProcess peer(peerDir.path(), relay.path());
    const auto ready = peer.line();
    ASSERT_EQ(ready["ready"], true) << ready.dump();
    const std::string peerId = ready["user_id"];
    auto peerCall = [&](const std::string& method, const nlohmann::json& args) {
        return peer.run({{"cmd", "call"}, {"method", method}, {"args", args}})["reply"];
    };
    ASSERT_EQ(peerCall("http.addFriend", {{"chat_id", alice.id}, {"message", "hi"}})["code"], 0);
    ASSERT_EQ(call(alice, "http.acceptFriend", peerId)["code"], 0);

    const auto created = call(
        alice, "storage.http.createGroup",
        {{"group_name", "Peers"}, {"group_avatar", ""}, {"description", ""}, {"invited_members", {peerId}}});
    ASSERT_EQ(created["code"], 0) << created.dump();
    const std::string group = created["data"]["local_group_id"];
    ASSERT_EQ(
        call(alice, "chat.setGroupSlowMode", {{"local_group_id", group}, {"interval_seconds", 30}})["code"],
        0);

    const auto invited = peer.run({{"cmd", "wait"}, {"event", "groupInviteReceived"}, {"timeout_ms", 20000}});
    ASSERT_EQ(invited["event"], "groupInviteReceived") << invited.dump();
    EXPECT_EQ(invited["payload"]["group_name"], "Peers");
    const auto groups = peerCall("http.getMyGroups", "");
    ASSERT_EQ(groups["data"].size(), 1u) << groups.dump();
    const std::string peerGroup = groups["data"][0]["local_group_id"];

    const nlohmann::json text = {
        {"chat_id", peerGroup}, {"chat_type", "G"}, {"text", "hi all"}, {"content_type", "text"}};
    const auto sent = peerCall("net.sendPlainTextChat", text);
    ASSERT_EQ(sent["code"], 0) << sent.dump();
    const auto got = waitMessage(alice, [&](const nlohmann::json& m) {
        return m["chat_id"] == group && m["client_message_id"] == sent["data"]["client_message_id"];
    });
    EXPECT_EQ(got["chat_type"], "G");
    // The relay holds the peer's second message however it calls.
    const auto again = peerCall("net.sendPlainTextChat", text);
    EXPECT_EQ(again["code"], kCodeFailed);
    EXPECT_EQ(again["message"].get<std::string>().rfind("Slow mode is on", 0), 0u) << again.dump();

    const auto link = call(alice, "chat.createInviteLink",
                           {{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}});
    ASSERT_EQ(link["code"], 0);
    ASSERT_EQ(
        call(alice, "storage.http.removeMember",
             {{"local_group_id", group}, {"member_user_ids", {peerId}}, {"permanent_ban", true}})["code"],
        0);
    // The invitation JSON is the link's "p", base64url without padding.
    std::string p = link["data"].get<std::string>().substr(std::string("corvane://join?p=").size());
    for (auto& c : p) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (p.size() % 4 != 0) {
        p += '=';
    }
    const auto decoded = corvane::core::base64Decode(p);
    ASSERT_TRUE(decoded);
    const std::string linkJson(decoded->begin(), decoded->end());
    const auto rejoin = peerCall("chat.applyToJoinGroup", {{"link_json", linkJson}});
    EXPECT_EQ(rejoin["message"], "You are banned from this group") << rejoin.dump();
}
