// The relay poll: what one round of an open account's mailbox poller costs when nothing arrived (it
// runs ten times a second for as long as the program is open), with and without groups to look at,
// and a round that finds one envelope another connection posted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "relay/mailbox_poller.h"
#include "relay/relay.h"
#include "social/relationships.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::bench::call;
using corvane::core::bench::Peer;
using corvane::core::testing::TempDir;

namespace {

// The cores' own pollers sleep through the measurement: the benchmark drives its rounds by hand.
constexpr auto kAsleep = std::chrono::hours(1);

// Alice and Bob are friends and share `groups` groups; everything sent so far has been read.
struct Pair {
    TempDir relay;
    Peer alice{relay.path(), "Alice", kAsleep};
    Peer bob{relay.path(), "Bob", kAsleep};
    std::unique_ptr<MailboxPoller> poller;

    explicit Pair(int groups) {
        Relationships(alice.core->context().relay()->database()).befriend(alice.id, bob.id, 1);
        for (int i = 0; i < groups; ++i) {
            call(alice, "storage.http.createGroup",
                 {{"group_name", "group " + std::to_string(i)},
                  {"group_avatar", ""},
                  {"description", ""},
                  {"invited_members", {bob.id}}});
        }
        auto& context = alice.core->context();
        poller =
            std::make_unique<MailboxPoller>(context, alice.core->envelopes(), context.account(), kAsleep);
        poller->pollOnce(false);
        poller->pollOnce(false);
    }
};

void BM_RelayRoundNothingNew(benchmark::State& state) {
    Pair pair(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pair.poller->pollOnce(false));
    }
}
BENCHMARK(BM_RelayRoundNothingNew)
    ->ArgName("groups")
    ->Arg(0)
    ->Arg(10)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One envelope of a kind nobody reads, posted through a connection of its own as another process
// would: the round that sees it, fetches it and takes it out of the mailbox.
void BM_RelayRoundOneEnvelope(benchmark::State& state) {
    Pair pair(0);
    Database other(pair.relay.path() + "/relay.db");
    Statement post(other,
                   "INSERT INTO envelopes (recipient, sender, kind, body, created_at)"
                   " VALUES (?1, ?2, 'bench.nobody', x'00', 0)");
    for (auto _ : state) {
        state.PauseTiming();
        post.bind(1, pair.alice.id).bind(2, pair.bob.id).run();
        post.reset();
        state.ResumeTiming();
        if (pair.poller->pollOnce(false) != 1) {
            state.SkipWithError("the envelope was not fetched");
            break;
        }
    }
}
BENCHMARK(BM_RelayRoundOneEnvelope)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
