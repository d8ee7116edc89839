// Event socket parse-and-dispatch throughput, and one synchronous call round trip through the core
// library (CORVANE_CORE_LIBRARY, else the library beside the executable).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <memory>

#include "common/event_bus.h"
#include "libso/event_dispatcher.h"
#include "libso/frame_parser.h"
#include "libso/native_handler.h"

namespace {

QByteArray frame(const QByteArray& body) {
    QByteArray f = FrameParser::header(0, static_cast<quint16>(body.size()));
    f.append(body);
    return f;
}

// A read as the socket delivers it: a mix of raw-text and object events, 64 frames.
QByteArray smallFrames() {
    QByteArray stream;
    for (int i = 0; i < 32; ++i) {
        stream += frame("conversationUpdate:chat-" + QByteArray::number(i));
        stream += frame(R"(apiResponse:{"request_id":"r)" + QByteArray::number(i) +
                        R"(","service_name":"kv.set","result":{"code":0,"message":"","data":null}})");
    }
    return stream;
}

void BM_ParseAndDispatchSmallFrames(benchmark::State& state) {
    const QByteArray stream = smallFrames();
    std::int64_t delivered = 0;
    Subscription listener = listenGlobalEvents([&](const GlobalEvent&) { ++delivered; });
    FrameParser parser([](const QByteArray& body) { EventDispatcher::dispatch(body); });
    for (auto _ : state) {
        // Reads of about 1.5 KB, as a busy socket hands them over.
        for (qsizetype at = 0; at < stream.size(); at += 1500) {
            parser.feed(stream.mid(at, 1500));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);  // the bus delivers
    }
    state.SetItemsProcessed(delivered);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndDispatchSmallFrames);

std::shared_ptr<NativeHandler> openCore() {
    try {
        return NativeHandler::open(NativeHandler::defaultLibraryPath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_libso: no core library (%s)\n", e.what());
        return nullptr;
    }
}

void BM_SyncCallRoundTrip(benchmark::State& state) {
    static auto core = openCore();
    if (!core) {
        state.SkipWithError("no core library");
        return;
    }
    const QString method = QStringLiteral("public.kv.get");
    const QString args = QStringLiteral(R"({"key":"language"})");
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->callFunc(method, args));
    }
}
BENCHMARK(BM_SyncCallRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
