// Settings and account security in the core: starting the debug server and one authenticated read
// of it, the archive key (Argon2id) alone, the backup's size estimate, backups of 100,000 messages
// with and without 200 MB of chat files, their restores (time, MB/s and peak resident memory), and
// the wipe of such an account.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "assembly/core.h"
#include "backup/account_backup.h"
#include "backup/archive_format.h"
#include "crypto/base64.h"
#include "debug/debug_server.h"
#include "event_client.h"
#include "messaging/local_files.h"
#include "messaging/message_store.h"
#include "relay/blob_store.h"
#include "store/database.h"
#include "system/account.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

// A registered account named "Bench" on the given relay, with its own core, data directory and
// event client; the event client is built from the address and token that initPublic returns,
// before the account is registered.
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

// Inserts count messages from "peer" into "chat" in one transaction, one per millisecond: row i
// has timestamp 1,700,000,000,000 + i and client message id 1,000,000 + i.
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

// Each timed iteration asks the core for the debug routes; the server is stopped while the timing
// is paused, so every timed call starts from a stopped server.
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
        // Each iteration pays for a whole exchange: a new TCP connection, the request, the reply
        // read to its end, and the close.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        // The reply is drained until recv returns 0, when the server has closed, or an error.
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }
}
BENCHMARK(BM_DebugStatusRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Times only the key derivation from the header, a password and a phrase; 64u << 20 is 67,108,864
// bytes of memory per derivation, hence three iterations per repetition.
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

// relay is declared before peer, so it is built first and its path exists when peer's initializer
// reads it.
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

// The process's resident high-water mark in bytes, and its reset, so each run reports its own peak.
int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return 0;
}

void resetPeakResident() {
    // Writing 5 to clear_refs resets the kernel's resident high-water mark to the current resident
    // size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// 200 MB of chat files in 2 MB pieces, written where the client keeps them. The bytes are random:
// the archive encrypts what it is given, so zeros would cost the same, but they would not look real.
constexpr int kAttachmentFiles = 100;
// 2u << 20 is 2,097,152 bytes, so the 100 files make 209,715,200 bytes.
constexpr size_t kAttachmentBytes = 2u << 20;

void addAttachments(Peer& peer) {
    const LocalFiles files(*peer.core->context().account());
    // The fixed seed makes every run write the same bytes; the block is refilled for each file, so
    // the 100 files differ from one another.
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(kAttachmentBytes / sizeof(uint64_t));
    for (int i = 0; i < kAttachmentFiles; ++i) {
        for (auto& word : block) {
            word = random();
        }
        const std::string path = files.pathOf(BlobStore::newFileId(), ".bin");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), kAttachmentBytes);
    }
}

struct WithAttachments : Filled {
    // The base constructor runs first, so the 100,000 messages exist before the files are added.
    WithAttachments() { addAttachments(peer); }
};

BackupOptions backupOptions(Filled& f, const std::string& name) {
    BackupOptions options;
    options.outputPath = f.peer.dir.sub(name);
    options.password = "a password";
    // The phrase comes from the core's storage.getMnemonic reply; the restore later reuses these
    // same options.
    options.phrase = f.peer.core->call({"storage.getMnemonic", "", {}}).data["mnemonic"];
    return options;
}

// The archive's bytes per second, and the largest peak resident memory of one run over what the
// process held before it.
void reportBackupAndPeak(benchmark::State& state, int64_t bytes, int64_t peakOverBase) {
    // SetBytesProcessed makes the library report bytes per second over the timed span; the peak is
    // shown in MiB, so 314,572,800 bytes shows as 300.
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_over_base_MB"] = static_cast<double>(peakOverBase) / (1 << 20);
}

template <typename Fixture>
void backupBench(benchmark::State& state) {
    Fixture f;
    int64_t bytes = 0;
    int64_t peak = 0;
    auto options = backupOptions(f, "backup.cva");
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakResident();
        const int64_t base = peakResidentBytes();
        state.ResumeTiming();
        writeAccountBackup(*f.peer.core->context().account(), options);
        state.PauseTiming();
        peak = std::max(peak, peakResidentBytes() - base);
        bytes += static_cast<int64_t>(std::filesystem::file_size(options.outputPath));
        // The archive is removed while paused, so each write starts with no file at the output
        // path.
        std::filesystem::remove(options.outputPath);
        state.ResumeTiming();
    }
    reportBackupAndPeak(state, bytes, peak);
}

template <typename Fixture>
void restoreBench(benchmark::State& state) {
    Fixture f;
    const auto options = backupOptions(f, "backup.cva");
    writeAccountBackup(*f.peer.core->context().account(), options);
    const auto archiveBytes = static_cast<int64_t>(std::filesystem::file_size(options.outputPath));
    const std::string userId = f.peer.core->context().account()->userId();
    int64_t bytes = 0;
    int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir target;
        RestoreOptions restore{options.phrase, options.password, options.outputPath, target.sub("support")};
        resetPeakResident();
        const int64_t base = peakResidentBytes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(restoreAccountFiles(restore, userId));
        state.PauseTiming();
        peak = std::max(peak, peakResidentBytes() - base);
        bytes += archiveBytes;
        state.ResumeTiming();
    }
    reportBackupAndPeak(state, bytes, peak);
}

void BM_BackupOf100k(benchmark::State& state) {
    backupBench<Filled>(state);
}
BENCHMARK(BM_BackupOf100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_BackupOf100kWith200MB(benchmark::State& state) {
    backupBench<WithAttachments>(state);
}
BENCHMARK(BM_BackupOf100kWith200MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_RestoreOf100k(benchmark::State& state) {
    restoreBench<Filled>(state);
}
BENCHMARK(BM_RestoreOf100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_RestoreOf100kWith200MB(benchmark::State& state) {
    restoreBench<WithAttachments>(state);
}
BENCHMARK(BM_RestoreOf100kWith200MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Each iteration needs a freshly filled account, so the fixture is built and freed while paused;
// only the dangerous.nukeLocalData call is timed.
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
