/*
 * Builds one page of 50 synthetic chat messages as compact JSON text once, then times decoding
 * that text, turning each element into a Message and parsing its content. typicalMessage varies
 * the shape by i % 5, so the page mixes plain text, image, reply-with-reactions and link-preview
 * messages. pageText joins them into the array that BM_ReadMessagePage reads on every iteration.
 * Results are given as bytes of page text per second and as time per message.
 */
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "models/message.h"

// Reading one page of a chat as the chat screen does: the reply's JSON text is decoded, every message
// read, and its content parsed for the bubble.

namespace {
// Messages per page; also the count behind the per_message counter, so both figures follow any
// change to it.
constexpr int kPageSize = 50;

// Shapes cycle by i % 5: 0 and 4 plain text, 1 image with asset fields, 2 reply metadata with
// reactions, 3 text with a link preview. On a 50-message page that gives 20 plain and 10 of each
// other shape.
QJsonObject typicalMessage(int i) {
    QJsonObject content;
    // Stays "text" unless i % 5 is 1, so link-preview messages are still typed as text.
    QString contentType = QStringLiteral("text");
    content.insert(QStringLiteral("text"),
                   QStringLiteral("A typical chat line number %1, not too long.").arg(i));
    // Left empty unless i % 5 is 2, so most messages carry an empty metadata string.
    QString metadata;
    switch (i % 5) {
        case 1:
            contentType = QStringLiteral("image");
            content.insert(QStringLiteral("image"),
                           QJsonObject{{QStringLiteral("file_url"), "https://cdn.invalid/i"},
                                       {QStringLiteral("width"), 1280},
                                       {QStringLiteral("height"), 720},
                                       {QStringLiteral("file_ext"), ".jpg"},
                                       {QStringLiteral("file_size"), 204800}});
            break;
        case 2:
            metadata = QStringLiteral(
                R"({"reply_metadata":{"reply_to_sender_id":"u2","reply_to_client_message_id":"m7",)"
                R"("reply_to_sender_name":"Ann","reply_to_content_snippet":"hello","reply_quote_text":""},)"
                R"("reactions":{"👍":{"u1":1,"u2":1}}})");
            break;
        case 3:
            content.insert(QStringLiteral("link_preview"),
                           QJsonObject{{QStringLiteral("url"), "https://a.invalid/x"},
                                       {QStringLiteral("title"), "A page"},
                                       {QStringLiteral("site_name"), "Site"}});
            break;
        default:
            break;
    }
    // Content goes in as a compact JSON string rather than a nested object, so it is decoded a
    // second time when the content is parsed. The client id pads i to 8 digits, e.g. i = 7 gives
    // the suffix 00000007, and timestamps are 1000 ms apart.
    return QJsonObject{
        {QStringLiteral("id"), 1000 + i},
        {QStringLiteral("chat_id"), "group-0001"},
        {QStringLiteral("sender_id"), i % 2 ? "user-aaaa" : "user-bbbb"},
        {QStringLiteral("chat_type"), "G"},
        {QStringLiteral("client_message_id"), QStringLiteral("0190c7a2-%1").arg(i, 8, 10, QLatin1Char('0'))},
        {QStringLiteral("content"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
        {QStringLiteral("content_type"), contentType},
        {QStringLiteral("timestamp"), qint64(1700000000000) + i * 1000},
        {QStringLiteral("reply_to_message_id"), i % 5 == 2 ? -1 : 0},
        {QStringLiteral("metadata"), metadata},
        {QStringLiteral("status"), "sent"},
        {QStringLiteral("asset_file_id"), i % 5 == 1 ? "file-1" : ""},
        {QStringLiteral("asset_status"), i % 5 == 1 ? "done" : "none"},
        {QStringLiteral("thumbnail_file_id"), ""},
        {QStringLiteral("server_message_id"), QStringLiteral("srv-%1").arg(i)},
        {QStringLiteral("delivered_at"), qint64(1700000000500) + i * 1000},
        {QStringLiteral("content_signature"), "c2lnbmF0dXJl"},
        {QStringLiteral("server_ts"), qint64(1700000000) + i},
    };
}

QByteArray pageText() {
    QJsonArray page;
    for (int i = 0; i < kPageSize; ++i) {
        page.append(typicalMessage(i));
    }
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

void BM_ReadMessagePage(benchmark::State& state) {
    // Built once outside the loop, so only decoding and reading are timed.
    const QByteArray text = pageText();
    for (auto _ : state) {
        // The whole page is decoded anew on each iteration, as a fresh reply would be.
        const QJsonArray page = QJsonDocument::fromJson(text).array();
        for (const QJsonValue& item : page) {
            const Message message = Message::fromJson(item.toObject());
            MessageContent content = message.parsedContent();
            // Keeps the parsed content observable so the parse cannot be optimised away.
            benchmark::DoNotOptimize(content);
        }
    }
    // Seconds per message, alongside the time per page.
    state.counters["per_message"] = benchmark::Counter(
        kPageSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Total bytes read across all iterations, e.g. 100 iterations of a 30,000-byte page count as
    // 3,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ReadMessagePage);
}  // namespace

BENCHMARK_MAIN();
