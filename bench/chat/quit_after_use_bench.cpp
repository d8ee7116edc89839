// The quit after use, through the real core library, the real call engine of the audio and video module
// (on the test devices) and a corvane-peer account as the friend: "call" has the peer call, this side
// answer, talk for two seconds and hang up; "talking" quits in the middle of that call instead;
// "picture" sends a picture through the file service the chat's send sheet uses and waits until the
// core has sent it. The chat with the peer is open throughout. A second later its window is asked to
// quit, by its close request ("close") or a SIGTERM ("term"), and the program ends as the client's
// does: the signal closes the window, the event loop ends, the call service goes, then the process (no
// file is dragged out here, so the client's wait for such a copy is left out). The moment of the
// request is printed for a caller that times the end of the process against it.
//   quit_after_use_bench call|talking|picture close|term
#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/global.h"
#include "libso/core_api_storage.h"
#include "platform/av_module.h"
#include "platform/termination_signal.h"
#include "real_core_bench.h"
#include "services/calls/call_service.h"
#include "services/file_service.h"

namespace {

using real_core_bench::runToCompletion;

bool fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// The peer calls, this side answers; two seconds of voice both ways, then this side hangs up unless
// `hangUp` is false (the quit then ends a call that is still up).
bool callAndHangUp(PeerProcess& peer, bool hangUp) {
    CallService& service = CallService::instance();
    const QJsonObject placed =
        peer.callCommand({{"cmd", "callPlace"}, {"peer", Global::currentUserId}, {"media", "audio"}});
    if (!placed.value("result").isNull()) {
        return fail("the peer could not call");
    }
    if (!spinEventLoopUntil([&] { return service.state() == calls::CallState::incoming; }, 20000)) {
        return fail("the call did not ring");
    }
    runToCompletion(service.acceptCall());
    if (!spinEventLoopUntil([&] { return service.state() == calls::CallState::connected; }, 20000) ||
        peer.callCommand({{"cmd", "callWait"}, {"state", "connected"}, {"min_audio_packets", 20}}, 30000)
            .contains("error")) {
        return fail("the call did not connect");
    }
    spinEventLoopUntil([&] { return service.connectedSeconds().value_or(0) >= 2; }, 5000);
    if (!hangUp) {
        return true;
    }
    service.hangUp();
    if (!spinEventLoopUntil([&] { return service.state() == calls::CallState::idle; }, 10000) ||
        peer.callCommand({{"cmd", "callWait"}, {"state", "idle"}}, 20000).contains("error")) {
        return fail("the call did not end");
    }
    return true;
}

// A 1600 × 1200 picture sent to the peer, until the core reports it sent.
bool sendPicture(const PeerProcess& peer, const QString& folder) {
    QImage picture(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
        }
    }
    const QString path = folder + QStringLiteral("/picture.png");
    picture.save(path);
    StartSendChatAssetReq request;
    request.chatType = QStringLiteral("P");
    request.chatId = peer.userId();
    request.filePath = path;
    request.contentType = QStringLiteral("image");
    request.original = true;
    if (runToCompletion(FileService().startSendAsset(request)).code != 0) {
        return fail("the picture was not accepted for sending");
    }
    const bool sent = spinEventLoopUntil(
        [&] {
            const auto r = CoreApi::Storage::getMessages(peer.userId());
            if (r.ok() && r.data) {
                for (const Message& m : *r.data) {
                    if (m.contentType == "image" && m.assetStatus == "done") {
                        return true;
                    }
                }
            }
            return false;
        },
        60000);
    return sent || fail("the picture was not sent");
}

}  // namespace

int main(int argc, char** argv) {
    const bool talking = argc > 1 && std::strcmp(argv[1], "talking") == 0;
    const bool call = talking || (argc > 1 && std::strcmp(argv[1], "call") == 0);
    const bool picture = argc > 1 && std::strcmp(argv[1], "picture") == 0;
    const bool term = argc > 2 && std::strcmp(argv[2], "term") == 0;
    if ((!call && !picture) || argc < 3) {
        std::fprintf(stderr, "usage: quit_after_use_bench call|talking|picture close|term\n");
        return 2;
    }
    // The peer inherits them: both sides on the test devices, over 127.0.0.1.
    qputenv("CORVANE_CALL_TEST_DEVICES", "1");
    qputenv("CORVANE_ICE_LOCAL_ADDRESSES", "127.0.0.1");
    qputenv("CORVANE_NO_DEFAULT_STUN", "1");
    // Left for the caller to remove (under its TMPDIR): its removal is not part of the client's quit.
    QTemporaryDir dir;
    dir.setAutoRemove(false);
    real_core_bench::Account account(dir.path());
    QApplication app(argc, argv);
    if (!account.open()) {
        return 1;
    }
    // Calls on the module's engine, as the client has them.
    CallService::setDefaultMediaFactory([]() -> std::unique_ptr<CallMedia> {
        const AvModuleApi* av = AvModule::api();
        return av != nullptr ? av->callMedia() : nullptr;
    });
    AvModule::loadAndWarmUp();
    runToCompletion(CallService::instance().init());
    auto other = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/peer"), QStringLiteral("Peer"));
    PeerProcess& peer = *other;
    if (!account.befriend(peer)) {
        return 1;
    }
    // The chat with the peer open, as a user has it when they call or send from it.
    real_core_bench::ChatWindow chat(peer);
    QWidget& root = chat.window();
    TerminationSignal termination;
    termination.closeOnRequest(&root);
    if (call ? !callAndHangUp(peer, !talking) : !sendPicture(peer, dir.path())) {
        return 1;
    }
    QTimer::singleShot(1000, [&] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("quit_requested_ns=%lld\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        if (term) {
            ::raise(SIGTERM);
        } else {
            root.close();
        }
    });
    const int code = QApplication::exec();
    // As the client's end: the call and its media go while the application still exists.
    CallService::instance().hangUp();
    CallService::setInstance(nullptr);
    // The peer stands for the other person's machine: its own end is no part of this quit. It ends by
    // itself once this process has gone and its command pipe closes.
    (void)other.release();
    return code;
}
