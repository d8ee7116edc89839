/*
 * Times three core paths. The first encodes bodies of 64 B, 4 KiB and 200 KiB into frames. The
 * second pushes a small event from the server and has a client read it from the socket, one event
 * in flight per iteration. The third answers a kv.get through Core::call after an account is set
 * up.
 */
#include <benchmark/benchmark.h>

#include "assembly/core.h"
#include "event_client.h"
#include "system/frames.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

void BM_EncodeFrames(benchmark::State& state) {
    // The body is range(0) bytes of 'a', so bytes processed is iterations times that size.
    const std::string body(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeFrames(body));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeFrames)->Arg(64)->Arg(4096)->Arg(200 * 1024);

// Small events pushed by the library and read whole by a client on the socket.
void BM_EventsThroughTheSocket(benchmark::State& state) {
    EventServer server;
    server.start();
    const auto info = server.socketInfo();
    // The client connects with the address and token the server reports after start().
    EventClient client(info["address"], info["token"].get<std::string>());
    const std::string payload = R"({"status":2,"errMsg":"","node":"relay"})";
    for (auto _ : state) {
        server.push("wsConnectStatus", payload);
        benchmark::DoNotOptimize(client.next());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EventsThroughTheSocket);

// A synchronous read of the sealed account store, from the method name to the reply.
void BM_SyncKvGet(benchmark::State& state) {
    // Setup runs in order: public init, account registration, then one kv.set, so every timed get
    // finds an existing key.
    TempDir dir;
    CoreOptions options;
    options.relayDir = dir.sub("relay");
    Core core(options);
    core.initPublic(dir.sub("support"));
    core.registerAccount(dir.sub("support"), dir.sub("cache"), "Bench");
    core.call({"kv.set", R"({"key":"notificationSound","value":true})", {}});
    // The request is built once outside the loop, so only the call itself is timed.
    const Request get{"kv.get", R"({"key":"notificationSound"})", {}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.call(get));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SyncKvGet);

}  // namespace

BENCHMARK_MAIN();
