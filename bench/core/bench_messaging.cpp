// Messaging: a page of the message list from a large chat, and a message's trip from one core to
// another through the relay.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "assembly/core.h"
#include "bench_peer.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "event_client.h"
#include "messaging/message_store.h"
#include "messaging/messenger.h"
#include "relay/relay.h"
#include "system/account.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::bench::Peer;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

// Writes 100,000 messages into the chat "chat" of the peer's open account inside one transaction
// that commits once at the end; client message ids run from 1000000 to 1099999, so none repeats.
void fill100k(Peer& peer) {
    {
        auto account = peer.core->context().account();
        MessageStore store(account->database());
        Transaction tx(account->database());
        for (int i = 0; i < 100'000; ++i) {
            StoredMessage m;
            m.chatId = "chat";
            // Odd i come from "peer" and even i from the account itself, so each direction fills
            // half the chat.
            m.senderId = i % 2 ? "peer" : peer.id;
            m.clientMessageId = std::to_string(1'000'000 + i);
            // Integer division gives three rows per millisecond: i = 0, 1 and 2 share the base
            // time, i = 3 gets one more, and i = 99,999 ends at base + 33,333.
            m.timestamp = 1'700'000'000'000 + i / 3;  // several messages share each millisecond
            m.content = R"({"text":"message number )" + std::to_string(i) + R"("})";
            m.status = "received";
            store.insert(m);
        }
        tx.commit();
    }
}

// The fill runs once, outside the timed loop; each iteration then asks the core for a 50-row page
// of "chat" through its call entry, and a reply of any other size marks the run as failed.
void BM_GetMessages50Of100k(benchmark::State& state) {
    TempDir relay;
    Peer peer(relay.path(), "Reader");
    fill100k(peer);
    const Request request{"storage.getMessages", R"({"chat_id":"chat","limit":50})", {}};
    for (auto _ : state) {
        auto reply = peer.core->call(request);
        benchmark::DoNotOptimize(reply);
        if (reply.data.size() != 50) {
            state.SkipWithError("wrong page size");
        }
    }
}
BENCHMARK(BM_GetMessages50Of100k)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same page as it was read before one Messenger was kept per account: one built for every call.
void BM_GetMessages50Of100kMessengerPerCall(benchmark::State& state) {
    TempDir relay;
    Peer peer(relay.path(), "Reader");
    fill100k(peer);
    auto& context = peer.core->context();
    for (auto _ : state) {
        // Building the Messenger inside the loop puts its construction into every iteration; the
        // page is then read from its store and turned into JSON row by row, for comparison with
        // the benchmark above.
        Messenger messenger(context, context.account());
        auto page = messenger.store().page("chat", 50);
        auto out = nlohmann::json::array();
        for (const auto& m : page) {
            out.push_back(m.toJson());
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetMessages50Of100kMessengerPerCall)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 10,000 signed and sealed messages waiting in the mailbox when the account opens: the time until the
// mailbox is empty, each envelope in its own transaction. Peak memory is the process's high-water mark.
void BM_Receive10kEnvelopes(benchmark::State& state) {
    constexpr int kCount = 10'000;
    // Relay, Alice, Bob's account and the 10,000 envelopes are rebuilt in each iteration; only the
    // span passed to SetIterationTime is reported.
    for (auto _ : state) {
        TempDir relay;
        Peer alice(relay.path(), "Alice");
        TempDir bobDir;
        std::string bobIdentity;
        std::string bobId;
        {
            CoreOptions options;
            options.relayDir = relay.path();
            Core bob(options);
            bob.initPublic(bobDir.sub("support"));
            bobIdentity = bob.registerAccount(bobDir.sub("support"), bobDir.sub("cache"), "Bob").data;
            bobId = bob.call({"getCurrentUser", "", {}}).data["user_id"];
        }
        // Both parse results are dereferenced as they come, so Alice's identity and Bob's prekey
        // must parse.
        const auto sender = *Identity::parse(alice.core->context().account()->identity().toJson());
        const auto box =
            *ContentSeal::boxKeyFromBase64(Identity::parse(bobIdentity)->prekeyPublicKeyBase64());
        // The envelopes are written straight into the relay database through Alice's connection,
        // in one transaction, before the clock starts.
        auto relayDb = alice.core->context().relay();
        {
            Transaction tx(relayDb->database());
            for (int i = 0; i < kCount; ++i) {
                const nlohmann::json payload = {
                    {"op", "message"},
                    {"client_message_id", "m" + std::to_string(i)},
                    {"content_type", "text"},
                    {"content", R"({"text":"message number )" + std::to_string(i) + "\"}"},
                    {"timestamp", 1'700'000'000'000 + i},
                    {"sender_id", alice.id},
                    {"recipient_id", bobId}};
                relayDb->post(alice.id, bobId, Messenger::kEnvelopeKind,
                              ContentSeal::seal(payload, sender, box));
            }
            tx.commit();
        }
        // The clock starts before Bob's core exists, so the core's start and the account's opening
        // are measured too.
        const auto start = std::chrono::steady_clock::now();
        CoreOptions options;
        options.relayDir = relay.path();
        options.pollInterval = std::chrono::milliseconds(5);
        Core bob(options);
        bob.initPublic(bobDir.sub("support"));
        bob.openAccount(bobDir.sub("support"), bobDir.sub("cache"), bobIdentity);
        // Counts Bob's rows left in the envelopes table every 5 ms and stops at zero, so the
        // measured time can run past the moment the mailbox emptied by up to one sleep.
        for (;;) {
            Statement st(relayDb->database(), "SELECT COUNT(*) FROM envelopes WHERE recipient = ?1");
            st.bind(1, bobId);
            st.step();
            if (st.integer(0) == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["envelopes_per_s"] = kCount / seconds;
        // On Linux ru_maxrss is in kilobytes, so 204,800 becomes 200 MB. The mark never falls, so
        // a later repetition reports at least the peak of an earlier one.
        state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
}
BENCHMARK(BM_Receive10kEnvelopes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// From the send call to the receiver's chatMessageNew, with the library's usual mailbox polling.
void BM_SendToReceive(benchmark::State& state) {
    TempDir relay;
    Peer alice(relay.path(), "Alice");
    Peer bob(relay.path(), "Bob");
    const std::string body = nlohmann::json{
        {"chat_id", bob.id},
        {"chat_type", "P"},
        {"text", "ping"},
        {"content_type", "text"}}.dump();
    for (auto _ : state) {
        const auto sent = alice.core->call({"net.sendPlainTextChat", body, {}});
        const auto cmid = sent.data["client_message_id"].get<std::string>();
        // Matches a chatMessageNew event whose payload contains the client message id anywhere, as
        // a substring.
        const auto got = bob.client->waitFor([&](const EventClient::Event& e) {
            return e.name == "chatMessageNew" && e.payload.find(cmid) != std::string::npos;
        });
        if (!got) {
            state.SkipWithError("message not received");
            break;
        }
        bob.client->skipped.clear();
        alice.client->skipped.clear();
    }
}
// Wall-clock time, which includes the wait for the receiver's event.
BENCHMARK(BM_SendToReceive)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
