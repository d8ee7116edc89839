#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "ui/network_image_cache.h"
#include "util/chat_utils.h"
#include "util/mixed_length_formatter.h"
#include "widgets/general_avatar.h"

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
    for (auto _ : state) {
        GeneralAvatar avatar(QStringLiteral("http://127.0.0.1:1/a.png"), QStringLiteral("seed"),
                             QStringLiteral("Name"));
        benchmark::DoNotOptimize(avatar.shown());
    }
    GeneralAvatar::setSources({});
}
BENCHMARK(BM_AvatarBuildWithLocalFile);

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
