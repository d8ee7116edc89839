#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "await_task.h"
#include "picture_files.h"
#include "screen_of_pictures.h"

#include "ui/network_image_cache.h"
#include "util/chat_utils.h"
#include "util/mixed_length_formatter.h"
#include "widgets/general_avatar.h"
#include "widgets/media/image_decoder.h"

namespace {

// Building a list's worth of avatars: each build reads the store and checks the file, so a row must
// stay cheap. The store answers from memory here; the real one is a synchronous core call.
void BM_AvatarBuildWithLocalFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/a.png");
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.save(file);
    GeneralAvatar::setSources({[file](const QString&) -> std::optional<QString> { return file; }, {}});
    {
        // The file decoded once, as a list shows it: the builds below find it decoded.
        GeneralAvatar first(QStringLiteral("http://127.0.0.1:1/a.png"), QStringLiteral("seed"),
                            QStringLiteral("Name"));
        testing_support::spinUntil([&] { return first.shown() == GeneralAvatar::Shown::LocalFile; });
    }
    for (auto _ : state) {
        GeneralAvatar avatar(QStringLiteral("http://127.0.0.1:1/a.png"), QStringLiteral("seed"),
                             QStringLiteral("Name"));
        benchmark::DoNotOptimize(avatar.shown());
    }
    GeneralAvatar::setSources({});
}
BENCHMARK(BM_AvatarBuildWithLocalFile);

// A screen of 40 avatars whose downloaded files (a camera's 1,024-pixel square each, none decoded yet)
// are all different: how long the GUI thread was held at once while the screen was built and first
// painted, the longest turn of the event loop until every picture showed, and beside them what
// decoding the same files on the GUI thread takes (how these avatars were once read).
void BM_AvatarScreenOfLocalFiles(benchmark::State& state) {
    constexpr int kAvatars = 40;
    QTemporaryDir dir;
    QHash<QString, QString> files;
    const QStringList written = testing_support::writeJpegs(dir.path(), "a", kAvatars, QSize(1024, 1024));
    for (int i = 0; i < kAvatars; ++i) {
        files.insert(userAvatarPathKey(QStringLiteral("http://127.0.0.1:1/a%1.jpg").arg(i)), written[i]);
    }
    GeneralAvatar::setSources(
        {[&files](const QString& key) { return std::optional<QString>(files.value(key)); }, {}});
    testing_support::measureScreenOfPictures<GeneralAvatar>(
        state, kAvatars,
        [](int i) {
            return new GeneralAvatar(QStringLiteral("http://127.0.0.1:1/a%1.jpg").arg(i),
                                     QStringLiteral("seed"), QStringLiteral("Name"));
        },
        [](const GeneralAvatar* a) { return a->shown() == GeneralAvatar::Shown::LocalFile; },
        [] {
            ImageDecoder::clearCache();
            QPixmapCache::clear();
        },
        [&written] {
            for (const QString& file : written) {
                QPixmap pixmap;
                pixmap.load(file);
                benchmark::DoNotOptimize(pixmap);
            }
        });
    GeneralAvatar::setSources({});
}
BENCHMARK(BM_AvatarScreenOfLocalFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_InitialAvatarBuild(benchmark::State& state) {
    for (auto _ : state) {
        GeneralAvatar avatar(QString(), QStringLiteral("seed"), QStringLiteral("Name"));
        benchmark::DoNotOptimize(avatar.color());
    }
}
BENCHMARK(BM_InitialAvatarBuild);

void BM_BudgetOfAFullChatMessage(benchmark::State& state) {
    const MixedLengthFormatter formatter(6144);
    const TextEditingValue value{QString(2100, QChar(0x4E2D)), 0, 0, -1, -1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter.applyBudget({}, value));
    }
}
BENCHMARK(BM_BudgetOfAFullChatMessage);

void BM_IsEmojiOnly(benchmark::State& state) {
    const QString text = QStringLiteral("👍🏽🇯🇵😀");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChatUtils::isEmojiOnly(text));
    }
}
BENCHMARK(BM_IsEmojiOnly);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
