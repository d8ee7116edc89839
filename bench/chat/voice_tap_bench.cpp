// A received voice message's tap to its playing, through the real core library and the real player of
// the audio and video module: a fresh account in a temporary folder befriends a corvane-peer account,
// which sends it voice messages; once the core has downloaded them, the private chat opens and each
// voice's play button is clicked, timed from the click to the player's report that it plays. The
// first click is the run's first play; every message is then played a second time. The module is
// loaded and warmed first, as the client does after its first frame. Sound goes where GStreamer's
// automatic output finds it: run it inside a desktop session (or with a private sound server's
// XDG_RUNTIME_DIR) to time the real output. Prints the first play, and the median and the slowest of
// first and later plays.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/global.h"
#include "libso/core_api_storage.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/message_list_view.h"
#include "platform/av_module.h"
#include "platform/voice_file.h"
#include "real_core_bench.h"
#include "services/voice_player_service.h"
#include "widgets/media/asset_voice_widget.h"

namespace {

constexpr int kVoices = 7;
constexpr int kRate = 8000;

// Two seconds of a 440 Hz tone, as the recorders write it.
QByteArray toneWav() {
    QByteArray pcm(2 * kRate * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < pcm.size() / 2; ++i) {
        samples[i] = static_cast<qint16>(12000 * std::sin(2 * M_PI * 440 * i / kRate));
    }
    return wavHeader(kRate, static_cast<quint32>(pcm.size())) + pcm;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    real_core_bench::Account account(dir.path());
    QApplication app(argc, argv);
    if (!account.open()) {
        return 1;
    }
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Peer"));
    if (!account.befriend(peer)) {
        return 1;
    }
    const QString wavPath = dir.path() + QStringLiteral("/voice.wav");
    {
        QFile f(wavPath);
        f.open(QIODevice::WriteOnly);
        f.write(toneWav());
    }
    for (int i = 0; i < kVoices; ++i) {
        const QJsonObject reply =
            peer.call("net.startSendAsset", QJsonObject{{"chat_type", "P"},
                                                        {"chat_id", Global::currentUserId},
                                                        {"file_path", wavPath},
                                                        {"content_type", "voice"},
                                                        {"original", false},
                                                        {"duration", 2},
                                                        {"effect", "original"}});
        if (reply.value("code").toInt(-1) != 0) {
            std::fprintf(stderr, "the peer could not send a voice message\n");
            return 1;
        }
    }
    QStringList voiceIds;
    const bool downloaded = spinEventLoopUntil(
        [&] {
            voiceIds.clear();
            const auto r = CoreApi::Storage::getMessages(peer.userId());
            if (r.ok() && r.data) {
                for (const Message& m : *r.data) {
                    if (m.contentType == "voice" && m.assetStatus == "done") {
                        voiceIds << m.clientMessageId;
                    }
                }
            }
            return voiceIds.size() == kVoices;
        },
        60000);
    if (!downloaded) {
        std::fprintf(stderr, "the voice messages were not downloaded\n");
        return 1;
    }

    // The client warms the module after its first frame; a user taps long after.
    AvModule::loadAndWarmUp();
    real_core_bench::ChatWindow chat(peer);
    PrivateChatPage* page = chat.page;

    VoicePlayerService& player = VoicePlayerService::instance();
    // Clicks the play button of `cmid`'s bubble; the milliseconds until the player plays (then stops it
    // unless `thenStop` is false), or -1.
    const auto tapToPlaying = [&](const QString& cmid, bool thenStop) -> double {
        MessageBubble* bubble = nullptr;
        spinEventLoopUntil(
            [&] {
                const int at = page->timeline().indexOf(peer.userId(), cmid);
                if (at < 0) {
                    return false;
                }
                page->listView()->jumpToIndex(at, 0.5);
                bubble = page->listView()->bubbleAt(at);
                return bubble != nullptr && bubble->findChild<AssetVoiceWidget*>() != nullptr;
            },
            20000);
        AssetVoiceWidget* view = bubble != nullptr ? bubble->findChild<AssetVoiceWidget*>() : nullptr;
        if (view == nullptr) {
            return -1;
        }
        const QPoint control = view->mapTo(bubble, QPoint(18, AssetVoiceWidget::kHeight / 2));
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(bubble, Qt::LeftButton, {}, control);
        if (!spinEventLoopUntil([&] { return player.isPlaying(); }, 10000)) {
            return -1;
        }
        const double ms = t.nsecsElapsed() / 1e6;
        if (thenStop) {
            player.stop();
        }
        return ms;
    };
    std::vector<double> first, again;
    for (int round = 0; round < 2; ++round) {
        for (const QString& cmid : voiceIds) {
            const double ms = tapToPlaying(cmid, true);
            if (ms < 0) {
                std::fprintf(stderr, "the voice message did not play\n");
                return 1;
            }
            (round == 0 ? first : again).push_back(ms);
        }
    }
    std::printf(
        "voice_tap_to_playing_ms first_play=%.1f first_median=%.1f first_max=%.1f "
        "again_median=%.1f again_max=%.1f n=%zu\n",
        first.front(), median(first), *std::max_element(first.begin(), first.end()), median(again),
        *std::max_element(again.begin(), again.end()), first.size());
    // Then the quit after use: one message is left playing, as a user quits in the middle of one, and
    // the process ends as the client's does (the player, the core and the application go as the program
    // ends). The moment is printed for a caller that times the end of the process against it.
    tapToPlaying(voiceIds.front(), false);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("quit_requested_ns=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    return 0;
}
