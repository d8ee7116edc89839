// Messaging: a page of the message list from a large chat, and a message's trip from one core to
// another through the relay.
#include <benchmark/benchmark.h>

#include "event_client.h"
#include "messaging/message_store.h"
#include "system/account.h"
#include "system/core.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

struct Peer {
    TempDir dir;
    std::unique_ptr<Core> core;
    std::unique_ptr<EventClient> client;
    std::string id;

    Peer(const std::string& relay, const std::string& name) {
        CoreOptions options;
        options.relayDir = relay;
        core = std::make_unique<Core>(options);
        const auto info = core->initPublic(dir.sub("support"));
        client = std::make_unique<EventClient>(info["address"], info["token"].get<std::string>());
        core->registerAccount(dir.sub("support"), dir.sub("cache"), name);
        id = core->call({"getCurrentUser", "", {}}).data["user_id"];
    }
};

void BM_GetMessages50Of100k(benchmark::State& state) {
    TempDir relay;
    Peer peer(relay.path(), "Reader");
    {
        auto account = peer.core->context().account();
        MessageStore store(account->database());
        Transaction tx(account->database());
        for (int i = 0; i < 100'000; ++i) {
            StoredMessage m;
            m.chatId = "chat";
            m.senderId = i % 2 ? "peer" : peer.id;
            m.clientMessageId = std::to_string(1'000'000 + i);
            m.timestamp = 1'700'000'000'000 + i / 3;  // several messages share each millisecond
            m.content = R"({"text":"message number )" + std::to_string(i) + R"("})";
            m.status = "received";
            store.insert(m);
        }
        tx.commit();
    }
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
BENCHMARK(BM_SendToReceive)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
