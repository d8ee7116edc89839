// Settings and account security in the core: starting the debug server and one authenticated read
// of it, the archive key (Argon2id) alone, the backup's size estimate, a backup of 100,000 messages,
// and the wipe of such an account.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "backup/account_backup.h"
#include "backup/archive_format.h"
#include "crypto/base64.h"
#include "debug/debug_server.h"
#include "event_client.h"
#include "messaging/message_store.h"
#include "store/database.h"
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

    explicit Peer(const std::string& relay) {
        CoreOptions options;
        options.relayDir = relay;
        core = std::make_unique<Core>(options);
        const auto info = core->initPublic(dir.sub("support"));
        client = std::make_unique<EventClient>(info["address"], info["token"].get<std::string>());
        core->registerAccount(dir.sub("support"), dir.sub("cache"), "Bench");
    }
};

void fill(Peer& peer, int count) {
    auto account = peer.core->context().account();
    MessageStore store(account->database());
    Transaction tx(account->database());
    for (int i = 0; i < count; ++i) {
        StoredMessage m;
        m.chatId = "chat";
        m.senderId = "peer";
        m.clientMessageId = std::to_string(1'000'000 + i);
        m.timestamp = 1'700'000'000'000 + i;
        m.content = R"({"text":"message number )" + std::to_string(i) + R"("})";
        m.status = "received";
        store.insert(m);
    }
    tx.commit();
}

void BM_DebugServerStart(benchmark::State& state) {
    TempDir relay;
    Peer peer(relay.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.core->call({"debug.routes", "", {}}));
        state.PauseTiming();
        peer.core->context().debugServer()->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DebugServerStart)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DebugStatusRead(benchmark::State& state) {
    TempDir relay;
    Peer peer(relay.path());
    const auto routes = peer.core->call({"debug.routes", "", {}}).data;
    const std::string address = routes["address"];
    const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    const std::string pair = "u:" + routes["password"].get<std::string>();
    const std::string request =
        "GET /status HTTP/1.1\r\nAuthorization: Basic " +
        base64Encode(std::span(reinterpret_cast<const uint8_t*>(pair.data()), pair.size())) + "\r\n\r\n";
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }
}
BENCHMARK(BM_DebugStatusRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ArchiveKeyArgon2id(benchmark::State& state) {
    ArchiveHeader header;
    header.ops = 3;
    header.mem = 64u << 20;  // what a backup uses
    const std::string phrase =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    for (auto _ : state) {
        benchmark::DoNotOptimize(archiveKey(header, "a password", phrase));
    }
}
BENCHMARK(BM_ArchiveKeyArgon2id)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

struct Filled {
    TempDir relay;
    Peer peer{relay.path()};
    Filled() { fill(peer, 100'000); }
};

void BM_BackupSizeOf100k(benchmark::State& state) {
    Filled f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.peer.core->call({"storage.backupSize", "", {}}));
    }
}
BENCHMARK(BM_BackupSizeOf100k)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_BackupOf100k(benchmark::State& state) {
    Filled f;
    const std::string phrase = f.peer.core->call({"storage.getMnemonic", "", {}}).data["mnemonic"];
    int64_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        BackupOptions options;
        options.outputPath = f.peer.dir.sub("backup" + std::to_string(n++) + ".cva");
        options.password = "a password";
        options.phrase = phrase;
        writeAccountBackup(*f.peer.core->context().account(), options);
        bytes += static_cast<int64_t>(std::filesystem::file_size(options.outputPath));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BackupOf100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_WipeOf100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<Filled>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f->peer.core->call({"dangerous.nukeLocalData", "", {}}));
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WipeOf100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
