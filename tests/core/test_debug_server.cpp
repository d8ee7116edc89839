/*
 * Tests the debug HTTP server over real loopback sockets. Small helpers open a TCP connection,
 * send a raw request and read until the server closes, and ourListeningSockets reads /proc to find
 * which TCP ports this process listens on. The fixture's routes helper calls debug.routes, which
 * starts the server and yields its address, password and route list; portOf takes the port from
 * that address. The tests check where and when it listens, how it authenticates and caps
 * connections, that answers hold no message text or secrets, that it stops with the account, and
 * that the diagnostic ring keeps only a bounded fixed part of each log line.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "base/log.h"
#include "crypto/base64.h"
#include "debug/debug_server.h"
#include "messaging_fixture.h"
#include "relay/relay.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;

namespace {

// One parsed answer; request sets status to -1 when no connection could be made.
struct HttpAnswer {
    int status = 0;  // 0: closed without an answer
    std::string body;
};

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes; fails instead of hanging after 15 s.
HttpAnswer readAnswer(int fd) {
    // Polls in 200 ms slices so the 15 s deadline is rechecked even when nothing arrives; recv
    // returning 0 (the server closed) or an error ends the read.
    std::string all;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        all.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    HttpAnswer out;
    // Only an answer starting with "HTTP/1.1 " gets a status, taken from the three characters
    // after that prefix: "HTTP/1.1 401 Unauthorized" gives 401. The body is everything after the
    // first blank line, or empty if the head never ends.
    if (all.rfind("HTTP/1.1 ", 0) == 0) {
        out.status = std::stoi(all.substr(9, 3));
        const auto split = all.find("\r\n\r\n");
        out.body = split == std::string::npos ? "" : all.substr(split + 4);
    }
    return out;
}

// Sends with MSG_NOSIGNAL so that writing to a connection the server already closed does not raise
// SIGPIPE in the test process; whatever the server did is then read from the answer.
HttpAnswer request(uint16_t port, const std::string& raw) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return {-1, ""};
    }
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    return readAnswer(fd);
}

// Builds a Basic Authorization value from "user:password"; the tests pass both "any" and "u" as
// the user and still get 200, so only the password decides.
std::string basic(const std::string& userColonPassword) {
    return "Basic " + base64Encode(std::span(reinterpret_cast<const uint8_t*>(userColonPassword.data()),
                                             userColonPassword.size()));
}

// An empty authorization leaves the header out entirely.
std::string get(const std::string& path, const std::string& authorization) {
    std::string out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) {
        out += "Authorization: " + authorization + "\r\n";
    }
    return out + "\r\n";
}

// The TCP sockets of this process in the listening state, as "address:port" in the kernel's hex form
// of /proc/net/tcp and tcp6.
std::set<std::string> ourListeningSockets() {
    std::set<std::string> inodes;
    // Collects the inodes of this process's sockets: each descriptor link reads as
    // "socket:[inode]", so substr(8, size - 9) drops the 8-character prefix and the closing
    // bracket, e.g. "socket:[4242]" gives "4242".
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            char target[128];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0) {
                const std::string t(target, static_cast<size_t>(n));
                if (t.rfind("socket:[", 0) == 0) {
                    inodes.insert(t.substr(8, t.size() - 9));
                }
            }
        }
        ::closedir(d);
    }
    std::set<std::string> out;
    // In each row the fourth field is the state ("0A" is listen in the kernel's encoding) and the
    // tenth is the inode; a row counts only if its inode belongs to one of this process's
    // descriptors, so other processes' listeners are ignored.
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (state == "0A" && inodes.count(inode)) {
                out.insert(local);
            }
        }
    }
    return out;
}

class DebugServerTest : public MessagingFixture {
protected:
    // Calling debug.routes is what starts the server, so each test begins here; the reply code is
    // checked once for all callers.
    nlohmann::json routes(Peer& p) {
        const auto reply = call(p, "debug.routes", "");
        EXPECT_EQ(reply["code"], 0);
        return reply["data"];
    }
    static uint16_t portOf(const nlohmann::json& routes) {
        const std::string address = routes["address"];
        return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
};

}  // namespace

TEST_F(DebugServerTest, ListensOnlyOnLoopbackAndOnlyOnceAsked) {
    // Before any routes call nothing may listen and the server must report port 0.
    EXPECT_TRUE(ourListeningSockets().empty()) << "a TCP port is open before anyone asked for the server";
    EXPECT_EQ(alice.core->context().debugServer()->port(), 0);

    const auto r = routes(alice);
    const uint16_t port = portOf(r);
    ASSERT_NE(port, 0);
    EXPECT_EQ(r["address"], "127.0.0.1:" + std::to_string(port));
    char hexPort[8];
    // The expected entry is the loopback address in the kernel's hex form plus the port as four
    // upper-case hex digits, e.g. port 8080 gives "1F90"; the set must hold exactly that one
    // entry, so nothing listens on any other address or port.
    std::snprintf(hexPort, sizeof hexPort, "%04X", port);
    EXPECT_EQ(ourListeningSockets(), std::set<std::string>{std::string("0100007F:") + hexPort});

    // Asking again serves the same run; the password is 128 random bits in hex.
    EXPECT_EQ(routes(alice), r);
    EXPECT_EQ(r["password"].get<std::string>().size(), 32u);
    std::set<std::string> names;
    for (const auto& route : r["routes"]) {
        names.insert(route["name"]);
        EXPECT_EQ(route["url"],
                  "http://127.0.0.1:" + std::to_string(port) + "/" + route["name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::set<std::string>{"status", "events", "log"}));
}

TEST_F(DebugServerTest, AnswersOnlyAuthenticatedReadsOfItsRoutes) {
    const auto r = routes(alice);
    const uint16_t port = portOf(r);
    const std::string password = r["password"];
    const std::string good = basic("any:" + password);
    struct Case {
        const char* what;
        std::string raw;
        int status;
    };
    // Authentication comes before routing: an unknown path without credentials gets 401, while
    // with credentials it gets 404, so unauthenticated callers cannot learn which routes exist.
    const Case cases[] = {
        {"no credentials", get("/status", ""), 401},
        {"wrong password", get("/status", basic("any:" + std::string(32, '0'))), 401},
        {"password as the user", get("/status", basic(password + ":")), 401},
        {"password with a tail", get("/status", basic("any:" + password + "x")), 401},
        {"another scheme", get("/status", "Bearer " + password), 401},
        {"not base64", get("/status", "Basic !!!"), 401},
        {"two authorizations",
         "GET /status HTTP/1.1\r\nAuthorization: " + good + "\r\nAuthorization: " + good + "\r\n\r\n", 400},
        {"not HTTP", "hello there\r\n\r\n", 400},
        {"status", get("/status", good), 200},
        {"events", get("/events", good), 200},
        {"log", get("/log", good), 200},
        {"with a query", get("/status?x=1", good), 200},
        {"scheme in capitals", get("/log", "BASIC " + good.substr(6)), 200},
        {"unknown route", get("/kv", good), 404},
        {"a write", "POST /status HTTP/1.1\r\nAuthorization: " + good + "\r\nContent-Length: 0\r\n\r\n", 405},
        {"unauthenticated unknown route", get("/secret", ""), 401},
    };
    // Each case uses a fresh connection, and every answer, refusals included, must carry a JSON
    // body.
    for (const auto& c : cases) {
        const auto answer = request(port, c.raw);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_TRUE(nlohmann::json::accept(answer.body)) << c.what;
    }
    // The status body reflects the fixture's live account: its connection state, that the account
    // is open, and a numeric poll lag.
    const auto status = nlohmann::json::parse(request(port, get("/status", good)).body);
    EXPECT_EQ(status["connection"], 2);
    EXPECT_EQ(status["account_open"], true);
    EXPECT_TRUE(status["poll_lag_ms"].is_number());
    const auto events = nlohmann::json::parse(request(port, get("/events", good)).body);
    // The events route reports a count per event name.
    EXPECT_GE(events["events"]["authStateChanged"].get<int>(), 1);
}

TEST_F(DebugServerTest, OverlongSlowAndSurplusConnectionsAreClosed) {
    const auto r = routes(alice);
    const uint16_t port = portOf(r);
    const std::string good = basic("u:" + r["password"].get<std::string>());

    // A head that never ends within 16 KiB.
    const std::string overlong = "GET /status HTTP/1.1\r\nX-Fill: " + std::string(17 * 1024, 'a');
    // The head passes 16 KiB without the blank line that ends it, so the server answers 431
    // instead of reading on.
    EXPECT_EQ(request(port, overlong).status, 431);
    // Just under the cap is still read.
    const std::string padded = "GET /status HTTP/1.1\r\nAuthorization: " + good +
                               "\r\nX-Fill: " + std::string(15 * 1024, 'a') + "\r\n\r\n";
    // About 15 KiB of filler plus the real headers stays under the cap and is answered normally.
    EXPECT_EQ(request(port, padded).status, 200);

    // Four silent connections fill the server; a fifth is closed unanswered.
    std::vector<int> idle;
    // kMaxConnections silent connections hold every slot; the next request is closed with no
    // status line, which readAnswer reports as 0.
    for (int i = 0; i < DebugServer::kMaxConnections; ++i) {
        idle.push_back(connectTo(port));
        ASSERT_GE(idle.back(), 0);
    }
    EXPECT_EQ(request(port, get("/status", good)).status, 0);
    // The silent ones are dropped after their time-out, without an answer, and the server serves again.
    for (const int fd : idle) {
        // readAnswer waits up to 15 s for each silent connection to be closed by the server with
        // no answer.
        EXPECT_EQ(readAnswer(fd).status, 0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // The slots may be freed slightly after the last silent connection is closed, so requests are
    // retried for up to 10 s until one gets 200.
    while (status != 200 && std::chrono::steady_clock::now() < until) {
        status = request(port, get("/status", good)).status;
    }
    EXPECT_EQ(status, 200);
}

TEST_F(DebugServerTest, NoAnswerHoldsSecretsOrMessageText) {
    befriend(alice, bob);
    const std::string text = "meet me at the old mill";
    auto sent = call(alice, "net.sendPlainTextChat",
                     {{"chat_id", bob.id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
    ASSERT_EQ(sent["code"], 0);
    waitMessage(bob, [&](const nlohmann::json& m) { return m["status"] == "received"; });
    const std::string phrase = call(bob, "storage.getMnemonic", "")["data"]["mnemonic"];
    const std::string token = bob.core->events().socketInfo()["token"];
    // A failure whose description quotes what it read, in both forms a line can take.
    logDebug("test", "could not read a body", text);
    logDebug("test", "could not read a body: " + text);

    const auto r = routes(bob);
    const std::string good = basic("u:" + r["password"].get<std::string>());
    std::string everything;
    for (const char* path : {"/status", "/events", "/log"}) {
        const auto answer = request(portOf(r), get(path, good));
        ASSERT_EQ(answer.status, 200) << path;
        everything += answer.body;
    }
    // The fixed lead of the test line must reach the answers, so the absence checks below cannot
    // pass merely because nothing was logged.
    EXPECT_NE(everything.find("could not read a body"), std::string::npos) << "the ring holds the line";
    for (const std::string& secret :
         {text, std::string("old mill"), phrase, bob.identity, token, r["password"].get<std::string>()}) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << "an answer holds a secret";
    }
    // The identity's parts (its keys) are not there either.
    const auto identity = nlohmann::json::parse(bob.identity);
    for (const auto& [key, value] : identity.items()) {
        // Only string fields of 16 characters or more are searched, so short values that could
        // occur by chance elsewhere do not fail the test.
        if (value.is_string() && value.get<std::string>().size() >= 16) {
            EXPECT_EQ(everything.find(value.get<std::string>()), std::string::npos) << key;
        }
    }
}

// What another account posts names its own kind and operation; none of it reaches "/log", however the
// core drops the envelope.
TEST_F(DebugServerTest, TheLogHoldsOnlyFixedTextWhateverTheSenderChose) {
    befriend(alice, bob);
    const std::string chosen = "chosen-by-the-sender";
    auto relay = bob.core->context().relay();
    // Posts straight to the relay as alice, bypassing her messenger, so the kind and body can be
    // anything at all.
    const auto post = [&](const std::string& kind, std::vector<uint8_t> body) {
        relay->post(alice.id, bob.id, kind, body);
    };
    post("kind-" + chosen, {'{', '}'});                                                    // unknown kind
    post("kind-" + chosen, std::vector<uint8_t>(2 * 1024 * 1024, 'x'));                    // oversized
    post("chat", std::vector<uint8_t>{'n', 'o', 't', ' ', 's', 'e', 'a', 'l', 'e', 'd'});  // unreadable
    // Bob reads his mailbox in order: once this arrives, the others were dropped.
    const auto sent =
        call(alice, "net.sendPlainTextChat",
             {{"chat_id", bob.id}, {"chat_type", "P"}, {"text", "hello"}, {"content_type", "text"}});
    ASSERT_EQ(sent["code"], 0);
    waitMessage(bob, [&](const nlohmann::json& m) { return m["status"] == "received"; });

    const auto r = routes(bob);
    const auto answer = request(portOf(r), get("/log", basic("u:" + r["password"].get<std::string>())));
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("dropped an envelope of unknown kind"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("skipped an envelope over its size"), std::string::npos) << answer.body;
    // The sender-chosen text sits in the kind of two envelopes; the log must say they were dropped
    // or skipped without quoting it.
    EXPECT_EQ(answer.body.find(chosen), std::string::npos) << answer.body;
}

TEST_F(DebugServerTest, EndsWithTheAccountAndStartsAfreshWithTheNext) {
    const auto first = routes(alice);
    const uint16_t port = portOf(first);
    // Wiping local data closes the account, which must stop the server: port back to 0, no
    // listening socket, and the old port refuses connections so request returns -1.
    ASSERT_EQ(call(alice, "dangerous.nukeLocalData", "")["code"], 0);
    EXPECT_EQ(alice.core->context().debugServer()->port(), 0);
    EXPECT_TRUE(ourListeningSockets().empty());
    EXPECT_EQ(request(port, get("/status", basic("u:" + first["password"].get<std::string>()))).status, -1);
    // Without an account there is no server to offer.
    EXPECT_EQ(routes(alice)["address"], "");
    EXPECT_TRUE(ourListeningSockets().empty());

    // A new account gets a new run with a new password.
    auto reply = alice.core->registerAccount(alice.dir->sub("support"), alice.dir->sub("cache"), "Again");
    ASSERT_EQ(reply.code, 0);
    // The new run must refuse the previous password with 401, so a password never outlives the
    // account it was issued for.
    const auto second = routes(alice);
    EXPECT_NE(second["password"], first["password"]);
    EXPECT_EQ(
        request(portOf(second), get("/status", basic("u:" + first["password"].get<std::string>()))).status,
        401);
}

// Per these cases, diagnosticRingText keeps the text before ": ", turns a line break into '?',
// leaves an empty line empty and caps the result at 160 characters.
TEST(DiagnosticRing, KeepsOnlyTheFixedPartOfALine) {
    struct Case {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        {"client authenticated", "client authenticated"},
        {"cannot open the account: unexpected 'secret'", "cannot open the account"},
        {"dropped a line\nwith a break", "dropped a line?with a break"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnosticRingText(c.text), c.kept) << c.text;
    }
    EXPECT_EQ(diagnosticRingText(std::string(500, 'x')).size(), 160u);
    // Logging kDiagnosticRingSize + 10 lines overfills the ring, which must still report exactly
    // kDiagnosticRingSize entries.
    for (size_t i = 0; i < kDiagnosticRingSize + 10; ++i) {
        logDebug("ring", "line");
    }
    EXPECT_EQ(recentDiagnostics().size(), kDiagnosticRingSize);
}
