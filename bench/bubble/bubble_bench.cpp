#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "await_task.h"
#include "bubble_samples.h"
#include "common/global.h"
#include "fake_handler.h"
#include "libso/kv_keys.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "pages/chat/bubble/message_bubble.h"
#include "picture_files.h"
#include "screen_of_pictures.h"
#include "widgets/media/image_decoder.h"

namespace {

std::shared_ptr<FakeHandler> core;

constexpr int kCount = 1000;
constexpr int kWidth = 600;
constexpr int kViewport = 800;

const QList<Message>& messages() {
    static const QList<Message> list = bubble_samples::mixed(kCount, QDateTime::currentMSecsSinceEpoch());
    return list;
}

MessageBubbleParams paramsFor(const Message& m) {
    MessageBubbleParams p;
    p.message = m;
    p.isMe = m.senderId == bubble_samples::kMe;
    p.senderName = QStringLiteral("Sam");
    p.windowWidth = 900;
    return p;
}

// Binding a reused row to each of 1,000 mixed messages, measuring it and painting it.
void BM_LayoutAndPaintPerBubble(benchmark::State& state) {
    MessageBubble bubble;
    QImage canvas(kWidth, 2000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const Message& m : messages()) {
            bubble.setParams(paramsFor(m));
            const int h = bubble.heightForWidth(kWidth);
            bubble.resize(kWidth, h);
            QPainter painter(&canvas);
            bubble.render(&painter, QPoint(), QRegion(0, 0, kWidth, h), QWidget::DrawChildren);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["us_per_bubble"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kCount),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_LayoutAndPaintPerBubble)->Unit(benchmark::kMillisecond);

// A virtualised list scrolled 40 px a frame: heights come from a cache filled once; each frame binds
// a pool of rows to the visible messages and paints the viewport.
void BM_ScrollFrame(benchmark::State& state) {
    MessageBubble measurer;
    QList<int> top;
    int y = 0;
    for (const Message& m : messages()) {
        measurer.setParams(paramsFor(m));
        top.append(y);
        y += measurer.heightForWidth(kWidth);
    }
    const int total = y;
    std::vector<std::unique_ptr<MessageBubble>> pool;
    for (int i = 0; i < 40; ++i) {
        pool.push_back(std::make_unique<MessageBubble>());
    }
    QImage frame(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
    int offset = 0;
    for (auto _ : state) {
        offset = (offset + 40) % std::max(1, total - kViewport);
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), Qt::white);
        auto first = std::upper_bound(top.begin(), top.end(), offset) - top.begin() - 1;
        size_t used = 0;
        for (auto i = std::max<qsizetype>(0, first); i < top.size() && top[i] < offset + kViewport; ++i) {
            MessageBubble& row = *pool[used++ % pool.size()];
            row.setParams(paramsFor(messages()[i]));
            const int h = (i + 1 < top.size() ? top[i + 1] : total) - top[i];
            row.resize(kWidth, h);
            row.render(&painter, QPoint(0, top[i] - offset), QRegion(0, 0, kWidth, h), QWidget::DrawChildren);
        }
        benchmark::DoNotOptimize(used);
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMicrosecond);

// The list's height cache (message key and width) across a panel resize: warm at 600 px, resize to
// 900 px and scroll a screen's worth, back to 600 px and scroll everything.
void BM_HeightCacheAfterResize(benchmark::State& state) {
    MessageBubble measurer;
    double hitRate = 0;
    for (auto _ : state) {
        QHash<QString, int> cache;
        qint64 hits = 0;
        qint64 asks = 0;
        const auto height = [&](const Message& m, int width, bool count) {
            const QString key = m.messageKey() + QLatin1Char('@') + QString::number(width);
            const auto found = cache.constFind(key);
            asks += count ? 1 : 0;
            if (found != cache.constEnd()) {
                hits += count ? 1 : 0;
                return found.value();
            }
            measurer.setParams(paramsFor(m));
            const int h = measurer.heightForWidth(width);
            cache.insert(key, h);
            return h;
        };
        for (const Message& m : messages()) {
            height(m, kWidth, false);
        }
        for (int i = 0; i < 30; ++i) {
            height(messages()[i], 900, true);
        }
        for (const Message& m : messages()) {
            height(m, kWidth, true);
        }
        hitRate = static_cast<double>(hits) / static_cast<double>(std::max<qint64>(1, asks));
    }
    state.counters["hit_rate"] = hitRate;
}
BENCHMARK(BM_HeightCacheAfterResize)->Unit(benchmark::kMillisecond);

// A chat screen of 10 link cards whose stored preview pictures (2,400 × 1,260 JPEGs, a site's large
// share picture, none decoded yet) all differ: how long the GUI thread was held at once while the
// cards were built and first painted, the longest turn of the event loop until every picture showed,
// and beside them what decoding the same copies on the GUI thread takes (how the cards once read them).
void BM_LinkCardsWithStoredPictures(benchmark::State& state) {
    constexpr int kCards = 10;
    QTemporaryDir dir;
    QHash<QString, QString> copies;
    const QStringList files = testing_support::writeJpegs(dir.path(), "p", kCards, QSize(2400, 1260));
    for (int i = 0; i < kCards; ++i) {
        copies.insert(KvKey::previewImagePathKey(QStringLiteral("http://127.0.0.1:1/p%1.jpg").arg(i)),
                      files[i]);
    }
    const auto answered = core->onSync;
    core->onSync = [&copies](const QString& method, const QString& arguments) {
        const QString key = QJsonDocument::fromJson(arguments.toUtf8()).object().value("key").toString();
        if (method == QLatin1String("public.kv.get") && copies.contains(key)) {
            return QJsonObject{{"code", 0}, {"data", copies.value(key)}};
        }
        return QJsonObject{{"code", 0}};
    };
    testing_support::measureScreenOfPictures<PreviewImage>(
        state, kCards,
        [](int i) {
            return new PreviewImage(QStringLiteral("http://127.0.0.1:1/p%1.jpg").arg(i), std::nullopt,
                                    std::nullopt);
        },
        [](const PreviewImage* card) { return card->hasPicture(); }, [] { ImageDecoder::clearCache(); },
        [&files] {
            for (const QString& file : files) {
                // The card's width before layout, doubled, and the copy's height, doubled, as they were
                // read.
                QImageReader reader(file);
                const QSize full = reader.size();
                const QSize target = full.scaled(QSize(2 * 640, 2 * PreviewImage::kLocalHeight),
                                                 Qt::KeepAspectRatioByExpanding);
                if (target.width() < full.width()) {
                    reader.setScaledSize(target);
                }
                benchmark::DoNotOptimize(reader.read());
            }
        });
    core->onSync = answered;
}
BENCHMARK(BM_LinkCardsWithStoredPictures)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The rows ask the core library for signature verdicts; a recorder answers without data.
    core = std::make_shared<FakeHandler>();
    installHandler(core);
    Global::currentUserId = bubble_samples::kMe;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
