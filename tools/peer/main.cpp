// corvane-peer: plays "the other person" for tests and demos. It loads the same core library as the
// client, opens (or creates) one account in a directory of its own on a given relay, listens to the
// event socket and runs the commands it reads on its standard input, one JSON object a line.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "call_agent.h"
#include "corvane_core.h"
#include "event_reader.h"
#include "platform/call_devices.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Printed to standard output for --help, and to standard error with exit code 2 for an unknown
// option or a missing --dir.
constexpr const char* kHelp =
    R"(usage: corvane-peer --dir DIR [--relay DIR] [--nickname NAME] [--library PATH]

Opens the account kept in DIR (creating it, with NAME, the first time) on the relay in DIR given by
--relay (default: $CORVANE_RELAY_DIR), prints {"ready":true,"user_id":...} and then reads one JSON
command a line from standard input. Each command prints one JSON line on standard output:

  {"cmd":"call","method":M,"args":A}          synchronous call; prints {"reply":R}
  {"cmd":"callAsync","method":M,"args":A}     asynchronous call; prints {"request_id":ID}
  {"cmd":"callBytes","method":M,"args":A,"base64":B}
                                              synchronous call with a byte buffer
  {"cmd":"wait","event":NAME,"timeout_ms":T,"contains":S}
                                              waits for the next event NAME (whose payload contains S,
                                              when given); prints {"event":NAME,"payload":P} or
                                              {"error":"timeout"}
  {"cmd":"events"}                            prints every event received and not yet waited for
  {"cmd":"follow","on":true|false}            prints every event as a line as it arrives
  {"cmd":"quit"}                              ends the program (hanging up a call first)

Calls, on the client's own signalling and media engine (the devices of CORVANE_CALL_TEST_DEVICES=1
and the addresses of CORVANE_ICE_LOCAL_ADDRESSES as the client takes them); each prints {"call":S},
S the call's state and what the far side has sent ("state", "call_id", "media_type", "refused",
"failed", "audio_packets", "video_packets", "remote_frames", "non_uniform_frames", "audio_level", ...):
  {"cmd":"callPlace","peer":ID,"media":"audio"|"video"}   places a call ("result" names a refusal)
  {"cmd":"callAnswer"} / {"cmd":"callReject"} / {"cmd":"callHangUp"}
  {"cmd":"callAutoAnswer","on":true|false}    answers every incoming call by itself
  {"cmd":"callMute","on":B} / {"cmd":"callCamera","off":B}
  {"cmd":"callStats"}
  {"cmd":"callWait","state":S,"min_audio_packets":N,"timeout_ms":T}
                                              waits for the state (and N audio packets); S carries
                                              "error":"timeout" when they did not come

A is a JSON value: a string is passed as it is (bare ids and texts), anything else as its JSON text.
P is the payload decoded as JSON when it is JSON, else the raw text. The library is
$CORVANE_CORE_LIBRARY, else --library, else ../lib/libcorvane_core.so beside this program.
)";

// Entry points taken from the loaded library by name; decltype gives each pointer the exact
// signature declared in corvane_core.h.
struct Api {
    decltype(&InitPublicC) initPublic = nullptr;
    decltype(&InitC) init = nullptr;
    decltype(&RegisterAndInitC) registerAndInit = nullptr;
    decltype(&CallFunc) call = nullptr;
    decltype(&CallFuncAsync) callAsync = nullptr;
    decltype(&CallFuncComplex) callComplex = nullptr;
    decltype(&FreeCString) freeText = nullptr;
};

// Resolves one symbol into fn. It throws when the library does not export the symbol, so a wrong
// library fails before any call is made.
template <typename F>
void bind(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (!fn) {
        throw std::runtime_error(std::string("the library lacks ") + name);
    }
}

// Copies a string returned by the library and hands the pointer back to the library's FreeCString;
// a null pointer gives an empty string.
std::string take(const Api& api, char* text) {
    std::string out = text ? text : "";
    if (text) {
        api.freeText(text);
    }
    return out;
}

// Parsing with exceptions off yields a discarded value on bad input, which is then kept as a JSON
// string holding the raw text.
json parsedOrText(const std::string& text) {
    auto j = json::parse(text, nullptr, false);
    return j.is_discarded() ? json(text) : j;
}

// A missing or null args gives an empty string. {"args":"abc"} passes abc bare, while
// {"args":[1,2]} passes the text [1,2].
std::string argsText(const json& cmd) {
    const auto it = cmd.find("args");
    if (it == cmd.end() || it->is_null()) {
        return "";
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Characters outside the alphabet, such as '=' padding and whitespace, are skipped. bits starts at
// -8, so a byte is emitted once eight bits are pending. For "TWFu", T and W give val 1238 and bits
// 4, emitting 77 ('M'). F then gives bits 2 and emits 97 ('a'), and u gives bits 0 and emits 110
// ('n').
std::vector<uint8_t> base64Decode(const std::string& in) {
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    int val = 0;
    int bits = -8;
    for (const char c : in) {
        const auto pos = chars.find(c);
        if (pos == std::string::npos) {
            continue;
        }
        val = (val << 6) + static_cast<int>(pos);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<uint8_t>((val >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// Serializes output lines, since the event reader's thread emits while following and the main
// thread emits replies. endl flushes each line, so the driving process sees it at once.
std::mutex outMutex;
void emit(const json& line) {
    std::lock_guard lock(outMutex);
    std::cout << line.dump() << std::endl;
}

json eventJson(const corvane::peer::EventReader::Event& e) {
    return {{"event", e.name}, {"payload", parsedOrText(e.payload)}};
}

// The identity is the account: written to a temporary file only its owner can read, synced, renamed
// over the old one and read back, so a crash or a full disk never leaves a half-written key.
void writeIdentity(const std::string& path, const std::string& identity) {
    // O_TRUNC discards a temporary file left by an earlier failed attempt; mode 0600 applies only
    // when the open creates the file.
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write the identity");
    }
    size_t written = 0;
    // write may store fewer bytes than asked, so the loop continues from the offset until
    // everything is written. An error or a zero-byte write removes the temporary file.
    while (written < identity.size()) {
        const ssize_t n = ::write(fd, identity.data() + written, identity.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("cannot write the identity");
        }
        written += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    // The temporary file is renamed over the identity only after fsync and close both succeed, so
    // on any failure the old file stays in place.
    if (::close(fd) != 0 || !synced || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write the identity");
    }
    // Reads the renamed file back and throws on any mismatch; in that case the written file is
    // left in place.
    std::ifstream in(path);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (back != identity) {
        throw std::runtime_error("the identity was not written intact");
    }
}

// Maps a call-prefixed command to the agent. Absent fields default to an audio call and to
// switching auto-answer, mute and camera-off on. For callWait they default to the connected state,
// zero packets and 20000 ms.
json runCallCommand(corvane::peer::CallAgent& agent, const std::string& name, const json& cmd) {
    if (name == "callPlace") {
        return agent.place(cmd.value("peer", ""), cmd.value("media", "audio"));
    }
    if (name == "callAnswer") {
        return agent.answer();
    }
    if (name == "callReject") {
        return agent.reject();
    }
    if (name == "callHangUp") {
        return agent.hangUp();
    }
    if (name == "callAutoAnswer") {
        return agent.setAutoAnswer(cmd.value("on", true));
    }
    if (name == "callMute") {
        return agent.setMuted(cmd.value("on", true));
    }
    if (name == "callCamera") {
        return agent.setCameraOff(cmd.value("off", true));
    }
    if (name == "callStats") {
        return agent.stats();
    }
    if (name == "callWait") {
        return agent.waitFor(cmd.value("state", "connected"), cmd.value("min_audio_packets", uint64_t{0}),
                             cmd.value("timeout_ms", 20000));
    }
    // An unknown call-prefixed name gets this error, which ends up nested inside main's
    // {"call":...} line.
    return {{"error", "unknown command"}};
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string relay;
    std::string nickname = "Peer";
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances past the flag's value. A flag given last gets an empty value instead of reading
        // past argv.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (a == "--dir") {
            dir = value();
        } else if (a == "--relay") {
            relay = value();
        } else if (a == "--nickname") {
            nickname = value();
        } else if (a == "--library") {
            library = value();
        } else {
            std::cerr << kHelp;
            return 2;
        }
    }
    if (dir.empty()) {
        std::cerr << kHelp;
        return 2;
    }
    try {
        // --relay reaches the library by overwriting CORVANE_RELAY_DIR before the library is
        // loaded; without --relay, the inherited value stays.
        if (!relay.empty()) {
            ::setenv("CORVANE_RELAY_DIR", relay.c_str(), 1);
        }
        // The environment variable takes precedence over --library.
        if (const char* env = std::getenv("CORVANE_CORE_LIBRARY"); env && *env) {
            library = env;
        }
        if (library.empty()) {
            // Defaults to the lib directory beside the executable's own directory, so
            // /opt/x/bin/corvane-peer resolves to /opt/x/lib/libcorvane_core.so.
            library =
                (fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib" / "libcorvane_core.so")
                    .string();
        }
        // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here with
        // dlerror's message rather than at the first call.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            throw std::runtime_error(std::string("cannot load the core library: ") + dlerror());
        }
        Api api;
        bind(handle, "InitPublicC", api.initPublic);
        bind(handle, "InitC", api.init);
        bind(handle, "RegisterAndInitC", api.registerAndInit);
        bind(handle, "CallFunc", api.call);
        bind(handle, "CallFuncAsync", api.callAsync);
        bind(handle, "CallFuncComplex", api.callComplex);
        bind(handle, "FreeCString", api.freeText);

        fs::create_directories(dir);
        const std::string support = dir + "/support";
        const std::string cache = dir + "/cache";
        // The reply names the event socket's address and its token. json::parse throws on a
        // malformed reply, and the catch below turns that into an error line.
        const auto info =
            json::parse(take(api, api.initPublic(support.c_str(), "corvane-peer", "UTC", false)));
        if (!info.contains("address")) {
            throw std::runtime_error("the library did not start its event socket");
        }
        // Made before the event reader, so they outlive the reader's thread that uses them.
        std::atomic<bool> following{false};
        // The agent's synchronous core calls go through the same CallFunc and take as the call
        // command; its devices are made only through the factory.
        auto callAgent = std::make_unique<corvane::peer::CallAgent>(
            [&api](const std::string& method, const std::string& args) {
                return take(api, api.call(method.c_str(), args.c_str()));
            },
            [] { return CallDevices::fromEnvironment(); }, calls::LocalAddresses::fromEnvironment(),
            calls::CallTimings{});
        auto reader = std::make_unique<corvane::peer::EventReader>(info["address"].get<std::string>(),
                                                                   info.value("token", ""));
        // The identity is a secret: it is kept in a file only its owner can read.
        const std::string identityPath = dir + "/identity.json";
        std::string identity;
        // An existing identity file reopens that account. Otherwise a new account is registered
        // under the nickname and its identity is saved, so later runs reuse it.
        if (std::ifstream in(identityPath); in) {
            identity.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!api.init(support.c_str(), cache.c_str(), identity.c_str(), false)) {
                throw std::runtime_error("the account in this directory cannot be opened");
            }
        } else {
            const auto reply = json::parse(
                take(api, api.registerAndInit(support.c_str(), cache.c_str(), nickname.c_str(), "", false)));
            // A reply with no code counts as a failure, through the -1 default.
            if (reply.value("code", -1) != 0) {
                throw std::runtime_error("registration failed: " + reply.value("message", ""));
            }
            identity = reply["data"].get<std::string>();
            writeIdentity(identityPath, identity);
        }
        // Set only after the account is open; events that arrive earlier are queued in the reader
        // but never reach the call agent.
        reader->setListener([&](const auto& e) {
            callAgent->onEvent(e.name, e.payload);
            if (following) {
                emit(eventJson(e));
            }
        });
        // The ready line is printed only after the listener is in place, so a driver may send
        // commands as soon as it reads that line.
        const auto user = json::parse(take(api, api.call("getCurrentUser", "")));
        emit({{"ready", true}, {"user_id", user["data"].value("user_id", "")}});

        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) {
                continue;
            }
            // Parsing without exceptions keeps the loop running: a malformed line or a non-object
            // gets an error line, and the next line is read.
            const auto cmd = json::parse(line, nullptr, false);
            if (!cmd.is_object()) {
                emit({{"error", "not a JSON object"}});
                continue;
            }
            // Dispatch order matters: call, callAsync and callBytes are matched exactly before the
            // general call prefix below, which would otherwise capture them.
            const auto name = cmd.value("cmd", "");
            const auto method = cmd.value("method", "");
            if (name == "call") {
                emit({{"reply", parsedOrText(take(api, api.call(method.c_str(), argsText(cmd).c_str())))}});
            } else if (name == "callAsync") {
                emit({{"request_id", take(api, api.callAsync(method.c_str(), argsText(cmd).c_str()))}});
            } else if (name == "callBytes") {
                const auto bytes = base64Decode(cmd.value("base64", ""));
                // The decoded buffer's length is passed as a 32-bit count.
                emit({{"reply", parsedOrText(take(
                                    api, api.callComplex(method.c_str(), argsText(cmd).c_str(), bytes.data(),
                                                         static_cast<int32_t>(bytes.size()))))}});
            } else if (name == "wait") {
                const auto event = cmd.value("event", "");
                const auto contains = cmd.value("contains", "");
                // Compares the event name exactly and searches for contains in the raw payload
                // text, with a 10000 ms default limit. The matched event is removed, so it does
                // not reappear in events or a later wait, while other events stay queued.
                const auto e = reader->waitFor(
                    [&](const auto& ev) {
                        return ev.name == event &&
                               (contains.empty() || ev.payload.find(contains) != std::string::npos);
                    },
                    std::chrono::milliseconds(cmd.value("timeout_ms", 10000)));
                emit(e ? eventJson(*e) : json{{"error", "timeout"}, {"event", event}});
            } else if (name == "events") {
                auto list = json::array();
                // drain empties the queue, so each event is listed only once.
                for (const auto& e : reader->drain()) {
                    list.push_back(eventJson(e));
                }
                emit({{"events", list}});
            } else if (name == "follow") {
                // No line is printed for follow; the listener checks the flag on each event.
                following = cmd.value("on", true);
            } else if (name.rfind("call", 0) == 0 && name.size() > 4) {
                emit({{"call", runCallCommand(*callAgent, name, cmd)}});
            } else if (name == "quit") {
                // quit and the end of standard input both leave the loop and reach the same
                // shutdown below.
                break;
            } else {
                emit({{"error", "unknown command"}, {"cmd", name}});
            }
        }
        // The reader is destroyed first, joining its thread, so the listener can no longer call
        // into the agent while the agent is being destroyed.
        reader.reset();
        callAgent.reset();
        return 0;
    } catch (const std::exception& e) {
        // Any exception during setup or the command loop prints one error line and exits with
        // status 1.
        emit({{"error", e.what()}});
        return 1;
    }
}
