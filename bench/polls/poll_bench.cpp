/*
 * Times two offscreen renderings of poll messages: a PollCard re-given alternating vote counts and
 * painted, and a scroll through a 200-poll group chat using a fixed pool of MessageBubble rows.
 * pollMessage builds a Message whose content is a compact JSON object holding a "poll" key; only
 * the option count, votes and id vary. main has to set the offscreen platform before QApplication
 * exists and install the fake handler and current user before any benchmark runs.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include "common/global.h"
#include "fake_handler.h"
#include "pages/chat/bubble/message_bubble.h"
#include "widgets/polls/poll_card.h"

namespace {

// Option counts are (votes + i) % 7 keyed by the index as a string, so polls built with votes 10
// and 11 differ in every count; total_votes is votes itself, not the sum of the counts.
Message pollMessage(int options, int votes, const QString& id) {
    QJsonArray texts;
    QJsonObject counts;
    for (int i = 0; i < options; ++i) {
        texts.append(QStringLiteral("%1. Option number %2 with a few words").arg(i + 1).arg(i + 1));
        counts.insert(QString::number(i), (votes + i) % 7);
    }
    const QJsonObject poll{{"title", "Which of these shall we pick for the team day?"},
                           {"description", "One vote each; the poll closes on Friday."},
                           {"options", texts},
                           {"mode", "public"},
                           {"multi_select", 0},
                           {"close_time", 0},
                           {"vote_counts", counts},
                           {"my_votes", QJsonArray{}},
                           {"total_votes", votes},
                           {"status", ""},
                           {"creator_id", "u-owner"}};
    Message m;
    m.chatId = "g-1";
    m.chatType = "G";
    m.senderId = "u-owner";
    m.clientMessageId = id;
    m.contentType = "poll";
    m.status = "sent";
    m.timestamp = 1'800'000'000'000;
    m.content = QString::fromUtf8(QJsonDocument(QJsonObject{{"poll", poll}}).toJson(QJsonDocument::Compact));
    return m;
}

// A pushed version of the message (new counts) handed to the card, measured and painted.
void BM_CardSetMessageToFrame(benchmark::State& state) {
    const int options = static_cast<int>(state.range(0));
    const Message a = pollMessage(options, 10, "p");
    // Same id as a, differing only in counts and total, so the card is handed a new version of one
    // message.
    const Message b = pollMessage(options, 11, "p");
    PollCard card;
    // 3000 px tall so even 32 options fit; each render is clipped to the height just measured.
    QImage canvas(360, 3000, QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        // Alternates a and b, so every setMessage call receives changed counts.
        card.setMessage((flip = !flip) ? a : b);
        const int h = card.heightForWidth(360);
        card.resize(360, h);
        QPainter painter(&canvas);
        card.render(&painter, QPoint(), QRegion(0, 0, 360, h));
    }
}
// Each argument is the number of poll options.
BENCHMARK(BM_CardSetMessageToFrame)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

// A group chat of 200 polls scrolled 40 px a frame: heights cached once, a pool of rows bound to
// the visible messages and the viewport painted.
void BM_ScrollPollChatFrame(benchmark::State& state) {
    constexpr int kWidth = 600;
    constexpr int kViewport = 800;
    QList<Message> list;
    for (int i = 0; i < 200; ++i) {
        list.append(pollMessage(2 + i % 6, i, QString::number(i)));
    }
    // One bubble measures every message once before timing; top records each message's cumulative
    // y, and the last height is total minus the last top.
    MessageBubble measurer;
    QList<int> top;
    int y = 0;
    for (const Message& m : list) {
        MessageBubbleParams p;
        p.message = m;
        p.isGroup = true;
        p.windowWidth = 900;
        measurer.setParams(p);
        top.append(y);
        y += measurer.heightForWidth(kWidth);
    }
    const int total = y;
    QList<MessageBubble*> pool;
    // At most 12 rows are painted per frame; visible messages past the pool size are left out.
    for (int i = 0; i < 12; ++i) {
        pool.append(new MessageBubble());
    }
    QImage canvas(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
    int offset = 0;
    for (auto _ : state) {
        // Steps 40 px and wraps before the last full viewport; max(1, …) keeps the modulus
        // positive when the chat is no taller than the viewport.
        offset = (offset + 40) % std::max(1, total - kViewport);
        QPainter painter(&canvas);
        int used = 0;
        for (int i = 0; i < list.size() && used < pool.size(); ++i) {
            const int h = (i + 1 < list.size() ? top[i + 1] : total) - top[i];
            // Rows entirely above or below the viewport are skipped; a row touching an edge is
            // still painted.
            if (top[i] + h < offset || top[i] > offset + kViewport) {
                continue;
            }
            MessageBubble* row = pool[used++];
            MessageBubbleParams p;
            p.message = list[i];
            p.isGroup = true;
            p.windowWidth = 900;
            row->setParams(p);
            row->resize(kWidth, h);
            // Drawn at its position relative to the scroll offset, so rows partly above start at a
            // negative y.
            row->render(&painter, QPoint(0, top[i] - offset));
        }
    }
    // Pool rows have no parent, so they are deleted here.
    qDeleteAll(pool);
}
BENCHMARK(BM_ScrollPollChatFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installHandler(std::make_shared<FakeHandler>());
    Global::currentUserId = QStringLiteral("u-me");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
