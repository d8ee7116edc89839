// Searching the directory: one account's search by nickname over a relay of many published users,
// and its friends page filtered by a query, as the contact screens ask for them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_peer.h"
#include "relay/relay.h"
#include "social/relationships.h"

using namespace corvane::core;
using corvane::core::bench::call;
using corvane::core::bench::Peer;
using corvane::core::testing::TempDir;

namespace {

// Users published to the relay; one in ten of them becomes Alice's friend.
constexpr int kUsers = 2000;

// A relay in a temporary directory with Alice's peer on it. The constructor publishes kUsers
// profiles, each with a 200-byte info string.
struct Directory {
    TempDir relay;
    Peer alice{relay.path(), "Alice", std::chrono::hours(1)};

    Directory() {
        auto& relayDb = alice.core->context().relay()->database();
        for (int i = 0; i < kUsers; ++i) {
            const std::string id = "User" + std::to_string(i);
            alice.core->context().relay()->publishUser({{"user_id", id},
                                                        {"nickname", "Person " + std::to_string(i)},
                                                        {"info", std::string(200, 'i')}});
            // Befriends only indices divisible by 10 (User0, User10, …), giving Alice 200 friends
            // out of 2,000 users.
            if (i % 10 == 0) {
                Relationships(relayDb).befriend(alice.id, id, i);
            }
        }
    }
};

// The directory is built once outside the loop, so only the search call is timed.
void BM_SearchDirectoryByNickname(benchmark::State& state) {
    Directory d;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(d.alice, "http.searchUser", "person 12"));
    }
}
BENCHMARK(BM_SearchDirectoryByNickname)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Reads the friends page directly from the relay database, bypassing the call path. Offset 0 with
// limit 500 covers all 200 friends in one page.
void BM_FriendsPageFilteredByQuery(benchmark::State& state) {
    Directory d;
    auto& relayDb = d.alice.core->context().relay()->database();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Relationships(relayDb).friendsPage(d.alice.id, 0, 500, "person 1"));
    }
}
BENCHMARK(BM_FriendsPageFilteredByQuery)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
