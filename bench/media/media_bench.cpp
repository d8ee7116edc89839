// Pictures and voice in the client: the gallery over 1,000 large pictures (first paint, paging and
// memory), decoding a 12-megapixel picture for a bubble scaled and in full, one player tick seen
// by 200 voice views, and a voice message's tap to its playing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

#include "await_task.h"
#include "common/global.h"
#include "models/voice_content.h"
#include "pages/media/full_screen_gallery_page.h"
#include "platform/audio_player.h"
#include "platform/av_module.h"
#include "platform/fake_audio_player.h"
#include "platform/voice_file.h"
#include "services/voice_player_service.h"
#include "ui/navigator.h"
#include "util/local_paths.h"
#include "widgets/media/asset_voice_widget.h"
#include "widgets/media/gallery_image.h"
#include "widgets/media/image_decoder.h"

namespace {

constexpr int kBubbleWidth = 300;

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A memory figure of this process from /proc/self/status ("VmHWM:" the resident high-water mark since
// the last reset, "VmRSS:" resident now), in MB.
double statusMb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Starts the high-water mark afresh from what is resident now, so a measure leaves out the pictures'
// generation before it.
void resetHighWater() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

// 20 generated 12-megapixel pictures, each as a JPEG and a PNG, and 1,000 gallery entries that link to
// the JPEGs in turn.
struct Pictures {
    QTemporaryDir dir;
    QStringList jpegs;
    QStringList pngs;
    QList<GalleryImage> gallery;

    Pictures() {
        for (int i = 0; i < 20; ++i) {
            QImage image(4000, 3000, QImage::Format_RGB32);
            // Gradients with a per-picture tint: a realistic amount of detail for the encoders.
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    line[x] = qRgb((x * 255 / 4000 + i * 11) & 255, (y * 255 / 3000) & 255,
                                   ((x ^ y) + i * 37) & 255);
                }
            }
            jpegs << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
            image.save(jpegs.last(), "JPEG", 90);
            if (i == 0) {
                pngs << dir.filePath(QStringLiteral("p%1.png").arg(i));
                image.save(pngs.last(), "PNG");
            }
        }
        QDir().mkpath(dir.filePath("gallery"));
        for (int i = 0; i < 1000; ++i) {
            const QString link = dir.filePath(QStringLiteral("gallery/g%1.jpg").arg(i));
            if (::link(QFile::encodeName(jpegs[i % 20]).constData(), QFile::encodeName(link).constData()) !=
                0) {
                QFile::copy(jpegs[i % 20], link);
            }
            gallery.append({link, QStringLiteral("f%1").arg(i)});
        }
    }
    static Pictures& get() {
        static Pictures p;
        return p;
    }
};

struct Window {
    QWidget window;
    Navigator* navigator;
    Window() {
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        navigator->push(new QWidget());
        window.show();
        testing_support::drainEvents();
    }
};

// From opening the gallery in the middle of 1,000 pictures until the picture is decoded and shown.
void BM_Gallery1000FirstPaint(benchmark::State& state) {
    Pictures& p = Pictures::get();
    Window w;
    std::vector<double> shownMs;
    for (auto _ : state) {
        ImageDecoder::clearCache();
        QElapsedTimer timer;
        timer.start();
        auto* page = new FullScreenGalleryPage(p.gallery, 500, false);
        w.navigator->push(page);
        testing_support::spinUntil([&] { return page->currentShown(); }, 20000);
        shownMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!testing_support::spinUntil([&] { return page->currentDecoded(); }, 20000)) {
            state.SkipWithError("the picture never showed");
            break;
        }
        page->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        w.navigator->pop();
        testing_support::drainEvents();
    }
    std::sort(shownMs.begin(), shownMs.end());
    // Until something of the picture shows (a smaller copy standing in), then the full decode above.
    state.counters["first_shown_ms"] = shownMs.empty() ? 0 : shownMs[shownMs.size() / 2];
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_Gallery1000FirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One step to the next picture until it is shown, paging through 40 of the 1,000; memory stays at
// three decoded pictures however far the paging goes.
void BM_Gallery1000PageNext(benchmark::State& state) {
    Pictures& p = Pictures::get();
    Window w;
    ImageDecoder::clearCache();
    auto* page = new FullScreenGalleryPage(p.gallery, 0, false);
    w.navigator->push(page);
    testing_support::spinUntil([&] { return page->currentDecoded(); }, 20000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        page->showNext();
        if (!testing_support::spinUntil([&] { return page->currentDecoded(); }, 20000)) {
            state.SkipWithError("the picture never showed");
            break;
        }
        page->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_Gallery1000PageNext)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Paging through 250 of the gallery's 1,000 pictures, one step each time the picture shows, with the
// resident high-water mark measured from the gallery's opening (the pictures' generation left out),
// the resident memory at the end and what the decoded-picture cache holds.
void BM_Gallery1000PagingPeak(benchmark::State& state) {
    Pictures& p = Pictures::get();
    for (auto _ : state) {
        state.PauseTiming();
        ImageDecoder::clearCache();
        Window w;
        testing_support::drainEvents();
        const double before = statusMb("VmRSS:");
        resetHighWater();
        state.ResumeTiming();
        auto* page = new FullScreenGalleryPage(p.gallery, 0, false);
        w.navigator->push(page);
        for (int i = 0; i < 250; ++i) {
            if (!testing_support::spinUntil([&] { return page->currentDecoded(); }, 20000)) {
                state.SkipWithError("the picture never showed");
                break;
            }
            page->repaint();
            page->showNext();
        }
        state.counters["peak_rss_mb"] = statusMb("VmHWM:");
        state.counters["rss_before_mb"] = before;
        state.counters["rss_end_mb"] = statusMb("VmRSS:");
        state.counters["cache_mb"] = static_cast<double>(ImageDecoder::cachedBytes()) / (1024.0 * 1024.0);
        state.PauseTiming();
        w.navigator->pop();
        testing_support::drainEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Gallery1000PagingPeak)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

// A 12-megapixel picture decoded for a bubble: at the bubble's width (scaled while reading) or in full.
void BM_DecodeForBubble(benchmark::State& state) {
    Pictures& p = Pictures::get();
    const QString path = state.range(0) == 0 ? p.jpegs[0] : p.pngs[0];
    const int width = state.range(1) != 0 ? kBubbleWidth * 2 : 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QImage image = ImageDecoder::decodeNow(path, width);
        bytes = image.sizeInBytes();
        benchmark::DoNotOptimize(image);
    }
    state.counters["held_mb"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DecodeForBubble)
    ->ArgNames({"png", "scaled"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One position report of the player while 200 voice views follow it (one of them playing).
void BM_PlayerTickWith200VoiceViews(benchmark::State& state) {
    QTemporaryDir dir;
    auto player = std::make_unique<FakeAudioPlayer>();
    FakeAudioPlayer* fake = player.get();
    VoicePlayerService::setInstance(std::make_unique<VoicePlayerService>(std::move(player)));
    QWidget host;
    // All 200 on screen at once: a tall window, so every view that repaints is painted.
    host.resize(400, 200 * 60);
    QList<AssetVoiceWidget*> views;
    const QString voicePath = dir.filePath("v.wav");
    QFile(voicePath).open(QIODevice::WriteOnly);
    for (int i = 0; i < 200; ++i) {
        Message m;
        m.senderId = QStringLiteral("u-peer");
        m.clientMessageId = QStringLiteral("v%1").arg(i);
        m.contentType = QStringLiteral("voice");
        m.assetStatus = QStringLiteral("done");
        VoiceContent voice;
        voice.duration = 30;
        voice.fileExt = QStringLiteral(".wav");
        auto* view = new AssetVoiceWidget(m, voice, false, &host);
        view->setGeometry(0, i * 60, 300, AssetVoiceWidget::kHeight);
        views.append(view);
    }
    host.show();
    testing_support::drainEvents();
    VoicePlayerService::instance().play(voicePath, QStringLiteral("v100"), 30000);
    qint64 position = 0;
    for (auto _ : state) {
        fake->reportPosition(position += 100);
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    VoicePlayerService::setInstance(nullptr);
}
BENCHMARK(BM_PlayerTickWith200VoiceViews)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A tap on a received voice message to the player's report that it plays (the sink has its first
// samples and the clock runs), with the real player of the audio module, warmed as the client warms it
// after its first frame. Each repetition makes a new player: its first play is a first play; then the
// same player plays the message again (every later tap). Until it plays, the player reads its state
// every 5 ms, so the figure is the first report after playback started, up to 5 ms after it.
void BM_VoiceTapToPlaying(benchmark::State& state) {
    AvModule::loadAndWarmUp();
    QTemporaryDir dir;
    const QString voicePath = dir.filePath("v.wav");
    {
        QFile file(voicePath);
        file.open(QIODevice::WriteOnly);
        QByteArray samples(8000 * 2 * 2, '\0');  // two seconds of 8 kHz, 16 bit
        for (int i = 0; i < samples.size() / 2; ++i) {
            const auto v = static_cast<qint16>(8000 * ((i / 10) % 2 ? 1 : -1));
            samples[2 * i] = char(v & 0xff);
            samples[2 * i + 1] = char((v >> 8) & 0xff);
        }
        file.write(wavHeader(8000, quint32(samples.size())));
        file.write(samples);
    }
    const bool again = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        VoicePlayerService::setInstance(std::make_unique<VoicePlayerService>(AudioPlayer::create()));
        VoicePlayerService& player = VoicePlayerService::instance();
        if (again) {
            player.play(voicePath, QStringLiteral("v1"), 2000);
            testing_support::spinUntil([&] { return player.isPlaying(); }, 10000);
            player.stop();
            testing_support::drainEvents();
        }
        state.ResumeTiming();
        player.play(voicePath, QStringLiteral("v1"), 2000);
        if (!testing_support::spinUntil([&] { return player.isPlaying(); }, 10000)) {
            state.SkipWithError("the voice message did not play");
            break;
        }
        state.PauseTiming();
        VoicePlayerService::setInstance(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoiceTapToPlaying)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    // The slowest is the program's very first play.
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setAccountDirsSource([] { return QDir::tempPath(); }, [] { return QStringLiteral("u-bench"); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
