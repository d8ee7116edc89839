// Groups: the owner's account catching up on a log of joins, as after a relay seeded with a large
// group through an open invitation link. Only the catch-up is timed.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_peer.h"
#include "groups/group_sync.h"
#include "relay_seed.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::bench::call;
using corvane::core::bench::Peer;
using corvane::core::testing::TempDir;

namespace {

void BM_GroupCatchUpOnJoins(benchmark::State& state) {
    // Group size from the argument: 1,000 or 2,000 joins.
    const int members = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Each iteration gets a fresh directory and owner, so each catch-up starts from an empty
        // group; Iterations(1) gives one sample per repetition.
        TempDir dir;
        Peer owner(dir.sub("relay"), "Owner");
        const auto created = call(owner, "storage.http.createGroup",
                                  {{"group_name", "Walk"},
                                   {"group_avatar", ""},
                                   {"description", ""},
                                   {"invited_members", nlohmann::json::array()}});
        // A non-zero or missing code (read as -1) ends the run before any seeding.
        if (created.value("code", -1) != 0) {
            state.SkipWithError("the group was not created");
            return;
        }
        // The account's own poller stays out: the catch-up below is the only reader.
        const auto held = owner.core->holdMailbox();
        const auto account = owner.core->context().account();
        std::string sgid;
        {
            // Takes the server id from the first local_groups row. If there is no row, sgid stays
            // empty.
            Statement st(account->database(), "SELECT server_group_id FROM local_groups");
            if (st.step()) {
                sgid = st.text(0);
            }
        }
        // Seeds the relay with members joins to this group. A non-empty return is the error text
        // and ends the run.
        const auto why = bench_seed::seedRelay({.relayDir = dir.sub("relay"),
                                                .scratchDir = dir.sub("seed"),
                                                .ownerIdentityJson = account->identity().toJson(),
                                                .serverGroupId = sgid,
                                                .members = members});
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        // Only the catch-up is timed, by hand. UseManualTime makes SetIterationTime the reported
        // figure.
        const auto start = std::chrono::steady_clock::now();
        const auto read = GroupSync(owner.core->context(), account).catchUp(sgid);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        // With 1,000 members the catch-up must read at least 999 entries. The time is already
        // recorded before this check fails.
        if (read < static_cast<size_t>(members - 1)) {
            state.SkipWithError("the catch-up read fewer entries than were seeded");
            return;
        }
    }
}
BENCHMARK(BM_GroupCatchUpOnJoins)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
