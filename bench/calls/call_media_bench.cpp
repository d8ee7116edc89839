// Whole-process measurements of the call engine: two engines (caller and callee) in this process on
// the test devices, their signals handed across directly, media over 127.0.0.1. Each case runs a few
// times and prints medians. CORVANE_BENCH_CALL_SECONDS sets the measured window (default 30),
// CORVANE_BENCH_CALL_MEDIA=video or voice runs only that case, CORVANE_BENCH_CALL_RUNS the runs (3).
// The CPU is also split by what the threads do (GStreamer names its threads after their elements).
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>

#include "platform/call_devices.h"
#include "services/calls/engine/call_engine.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

// One thread so far: its name, its time on the CPU (schedstat, ns) and how often it was switched
// in after waiting (its voluntary context switches: on this machine each wake-up of a thread costs
// far more than most of the work a packet needs).
struct ThreadUse {
    std::string name;
    double ns = 0;
    double wakeUps = 0;
};

std::map<std::string, ThreadUse> threadUses() {
    std::map<std::string, ThreadUse> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        return out;
    }
    while (dirent* e = readdir(dir)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == "..") {
            continue;
        }
        const std::string at = "/proc/self/task/" + tid;
        std::ifstream comm(at + "/comm");
        std::ifstream sched(at + "/schedstat");
        std::ifstream status(at + "/status");
        ThreadUse u;
        if (!std::getline(comm, u.name) || !(sched >> u.ns)) {
            continue;  // ended while it was read
        }
        std::string key;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") {
                status >> u.wakeUps;
            }
            status.ignore(4096, '\n');
        }
        out[tid] = u;
    }
    closedir(dir);
    return out;
}

// What a thread does in the call, from the name GStreamer gives it.
std::string groupOf(const std::string& tid, const std::string& name) {
    if (tid == std::to_string(getpid())) {
        return "the bench's own thread";
    }
    const auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // The camera's thread also makes the own preview; the encoder's queue names its thread.
    if (starts("audiotestsrc") || starts("videotestsrc") || starts("encoder")) {
        return "device threads: capture, encode, send";
    }
    if (starts("nicesrc") || starts("queue")) {
        return "receive: socket and hand-over";
    }
    if (starts("rtpjitterbuffer")) {
        return "jitter buffer: decode, play";
    }
    return "ICE, RTCP, clock and the rest";
}

struct GroupUse {
    double cpuPer30s = 0;
    double wakeUpsPerS = 0;
};

// Each group of threads over a window (threads that ended in it count nothing).
std::map<std::string, GroupUse> splitOf(const std::map<std::string, ThreadUse>& before,
                                        const std::map<std::string, ThreadUse>& after, double window) {
    std::map<std::string, GroupUse> out;
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const ThreadUse zero;
        const ThreadUse& from = b == before.end() ? zero : b->second;
        auto& g = out[groupOf(tid, t.name)];
        g.cpuPer30s += (t.ns - from.ns) / 1e9 * 30.0 / window;
        g.wakeUpsPerS += (t.wakeUps - from.wakeUps) / window;
    }
    return out;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Candidates cross over on this thread, never on a GStreamer one.
struct Mailbox {
    std::mutex m;
    std::deque<std::function<void()>> tasks;
    void post(std::function<void()> f) {
        std::lock_guard lock(m);
        tasks.push_back(std::move(f));
    }
    void drain() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(m);
            now.swap(tasks);
        }
        for (auto& f : now) {
            f();
        }
    }
};

struct Result {
    double firstRemoteS = 0;
    double cpuPer30sS = 0;  // both sides together
    double frameRate = 0;   // remote frames a second, per side
    double voiceRate = 0;   // voice packets received a second, per side
    double localRate = 0;   // the own preview's frames a second, per side
    double rssGrowthMb = 0;
    double releaseS = 0;
    std::map<std::string, GroupUse> split;  // both sides together
};

// Polls `done`, handing candidates across every `pollMs`. While the call's CPU is measured the poll
// is slow, so this thread's own wake-ups stay out of the call's figure.
bool waitUntil(Mailbox& box, const std::function<bool()>& done, int limitMs, int pollMs = 5) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        box.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

// One case of the bench: its name for CORVANE_BENCH_CALL_MEDIA, its title, and its media.
struct Case {
    const char* key;
    const char* title;
    bool video;
};

std::optional<Result> runOnce(const Case& c, int windowS) {
    const bool video = c.video;
    TestCallDevices callerDevices(1);
    TestCallDevices calleeDevices(1);
    Mailbox box;
    const auto addresses = calls::LocalAddresses::parse("127.0.0.1");
    std::unique_ptr<calls::CallEngine> caller;
    std::unique_ptr<calls::CallEngine> callee;
    std::atomic<uint64_t> localFrames{0};
    auto callbacks = [&](std::unique_ptr<calls::CallEngine>* other) {
        calls::CallEngine::Callbacks cb;
        cb.localFrame = [&localFrames](calls::VideoFrame&&) { ++localFrames; };
        cb.localCandidate = [&box, other](const std::string& c) {
            box.post([other, c] {
                if (*other) {
                    (*other)->addRemoteCandidate(c);
                }
            });
        };
        return cb;
    };
    caller = std::make_unique<calls::CallEngine>(callerDevices, std::vector<calls::IceServer>{}, addresses,
                                                 callbacks(&callee));
    callee = std::make_unique<calls::CallEngine>(calleeDevices, std::vector<calls::IceServer>{}, addresses,
                                                 callbacks(&caller));
    const std::string media = video ? "video" : "audio";
    caller->start();
    callee->start();
    caller->openLocalMedia(media);
    callee->setRemoteDescription("offer", caller->createOffer());
    const auto accepted = std::chrono::steady_clock::now();
    callee->openLocalMedia(media);
    caller->setRemoteDescription("answer", callee->createAnswer());
    const auto arrived = [&](calls::CallEngine& e) {
        const auto s = e.stats();
        return video ? s.remoteFrames > 0 : s.audioPackets > 0;
    };
    if (!waitUntil(
            box, [&] { return arrived(*caller) && arrived(*callee); }, 30'000)) {
        std::fprintf(stderr, "no media arrived\n");
        return std::nullopt;
    }
    Result r;
    r.firstRemoteS = seconds(accepted, std::chrono::steady_clock::now());
    const double cpu0 = cpuSeconds();
    const long rss0 = residentKb();
    const auto frames0 = caller->stats().remoteFrames + callee->stats().remoteFrames;
    const auto voice0 = caller->stats().audioPackets + callee->stats().audioPackets;
    const uint64_t local0 = localFrames;
    const auto threads0 = threadUses();
    const auto t0 = std::chrono::steady_clock::now();
    waitUntil(
        box, [&] { return seconds(t0, std::chrono::steady_clock::now()) >= windowS; }, windowS * 1000 + 5000,
        100);
    const double window = seconds(t0, std::chrono::steady_clock::now());
    r.cpuPer30sS = (cpuSeconds() - cpu0) * 30.0 / window;
    r.split = splitOf(threads0, threadUses(), window);
    r.frameRate =
        double(caller->stats().remoteFrames + callee->stats().remoteFrames - frames0) / 2.0 / window;
    r.voiceRate = double(caller->stats().audioPackets + callee->stats().audioPackets - voice0) / 2.0 / window;
    r.localRate = double(localFrames - local0) / 2.0 / window;
    r.rssGrowthMb = double(residentKb() - rss0) / 1024.0;
    // Hang-up: the caller's pipeline stops and its devices are released when its engine goes.
    const auto hung = std::chrono::steady_clock::now();
    caller.reset();
    r.releaseS = seconds(hung, std::chrono::steady_clock::now());
    callee.reset();
    return r;
}

// What the test devices alone cost: both sides' tone and, for video, both test cameras in the
// call's format, into sinks that do nothing, for the same window. The call's figures less these are
// the call's own.
double testDevicesCpuPer30s(bool video, int windowS) {
    TestCallDevices devices(1);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    const auto sink = [pipeline](GstElement* source, const char* caps) {
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstCaps* c = gst_caps_from_string(caps);
        g_object_set(filter, "caps", c, nullptr);
        gst_caps_unref(c);
        GstElement* out = gst_element_factory_make("fakesink", nullptr);
        g_object_set(out, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, filter, out, nullptr);
        gst_element_link_many(source, filter, out, nullptr);
    };
    for (int side = 0; side < 2; ++side) {
        sink(devices.createMicrophone("none"), "audio/x-raw");
        if (video) {
            sink(devices.createCamera(0), "video/x-raw,format=I420,width=640,height=480,framerate=30/1");
        }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(windowS));
    const double window = seconds(t0, std::chrono::steady_clock::now());
    const double cpu = (cpuSeconds() - cpu0) * 30.0 / window;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return cpu;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    if (!ensureGstreamer()) {
        std::fprintf(stderr, "GStreamer cannot start\n");
        return 1;
    }
    const char* env = std::getenv("CORVANE_BENCH_CALL_SECONDS");
    const int windowS = env ? std::max(1, std::atoi(env)) : 30;
    const char* runsEnv = std::getenv("CORVANE_BENCH_CALL_RUNS");
    const int kRuns = runsEnv ? std::max(1, std::atoi(runsEnv)) : 3;
    const char* only = std::getenv("CORVANE_BENCH_CALL_MEDIA");
    const Case cases[] = {{"video", "video 640x480", true}, {"voice", "voice", false}};
    for (const Case& c : cases) {
        if (only && std::string(only) != c.key) {
            continue;
        }
        const bool video = c.video;
        std::vector<double> first, cpu, fps, voiceRate, local, rss, release;
        std::map<std::string, std::vector<double>> splitCpu, splitWakeUps;
        for (int i = 0; i < kRuns; ++i) {
            const auto r = runOnce(c, windowS);
            if (!r) {
                return 1;
            }
            first.push_back(r->firstRemoteS * 1000);
            cpu.push_back(r->cpuPer30sS);
            fps.push_back(r->frameRate);
            voiceRate.push_back(r->voiceRate);
            local.push_back(r->localRate);
            rss.push_back(r->rssGrowthMb);
            release.push_back(r->releaseS * 1000);
            for (const auto& [group, g] : r->split) {
                splitCpu[group].push_back(g.cpuPer30s);
                splitWakeUps[group].push_back(g.wakeUpsPerS);
            }
        }
        std::printf("%s call, median of %d runs, %d s window:\n", c.title, kRuns, windowS);
        std::printf("  accept to first remote %s: %.0f ms\n", video ? "frame" : "packet", median(first));
        std::printf("  CPU per 30 s, both sides: %.2f s (per side about %.2f s)\n", median(cpu),
                    median(cpu) / 2);
        std::vector<double> devicesCpu;
        for (int i = 0; i < kRuns; ++i) {
            devicesCpu.push_back(testDevicesCpuPer30s(video, std::min(windowS, 10)));
        }
        const double own = std::max(0.0, median(cpu) - median(devicesCpu)) / 2;
        std::printf(
            "  the test devices alone, both sides: %.2f s; the call's own per side: %.2f s (%.1f %% of a "
            "core)\n",
            median(devicesCpu), own, own / 30.0 * 100.0);
        double wakeUps = 0;
        for (const auto& [group, w] : splitWakeUps) {
            wakeUps += median(w) / 2;
        }
        std::printf("  per side, by thread (CPU per 30 s, wake-ups a second): %.0f wake-ups a second\n",
                    wakeUps);
        for (const auto& [group, c] : splitCpu) {
            std::printf("    %s: %.3f s, %.0f\n", group.c_str(), median(c) / 2,
                        median(splitWakeUps[group]) / 2);
        }
        std::printf("  voice packets received a second per side: %.1f\n", median(voiceRate));
        if (video) {
            std::printf("  delivered frame rate per side: %.1f fps (own preview %.1f fps)\n", median(fps),
                        median(local));
        }
        std::printf("  resident memory growth over the window: %.1f MB\n", median(rss));
        std::printf("  hang-up to devices released: %.0f ms\n", median(release));
    }
    return 0;
}
