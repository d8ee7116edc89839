// The chat's attachment paths against a core that answers at once:
//   drop     6 sparse files of 100 MiB dropped: time to the first send request and the longest
//            event-loop stall until the last request (the checks must not read the files)
//   preview  the preview sheet of 6 pictures of 12 megapixels: time until every thumbnail is decoded,
//            and the peak resident memory above the process before the sheet
//   stroke   a 2,000-point stroke over a canvas holding 500 strokes: time per painted frame; and the
//            export of that drawing (render at 2x on white, PNG)
// Prints one line per measure with medians over several runs.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "fake_handler.h"
#include "libso/handler_async.h"
#include "pages/chat/drawing_canvas.h"
#include "pages/chat/file_drop_target.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "services/detached.h"

namespace {

class BenchCore : public FakeHandler {
public:
    QElapsedTimer* clock = nullptr;
    std::vector<double> sendTimes;

    QString callFuncAsync(const QString& method, const QString& arguments) override {
        const QString id = FakeHandler::callFuncAsync(method, arguments);
        if (clock) {
            sendTimes.push_back(double(clock->nsecsElapsed()) / 1e6);
        }
        const QJsonObject result{{"code", 0}, {"message", ""}, {"data", QJsonValue::Null}};
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
        });
        return id;
    }
};

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long long peakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// Spins until `done`, recording the longest gap between two turns of the loop.
double spinMeasuringStall(const std::function<bool()>& done) {
    QElapsedTimer gap;
    gap.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    tick.start();
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return longest;
}

void benchDrop(BenchCore& core, const QString& folder) {
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        QFile f(folder + QStringLiteral("/big%1.bin").arg(i));
        f.open(QIODevice::WriteOnly);
        f.resize(FileDropTarget::kMaxFileBytes);  // sparse: nothing is written
        paths.append(f.fileName());
    }
    std::vector<double> first, stall;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer clock;
        core.sendTimes.clear();
        core.clock = &clock;
        clock.start();
        runDetached(FileDropTarget::sendFiles(nullptr, "P", "peer", paths), "bench drop");
        stall.push_back(spinMeasuringStall([&] { return core.sendTimes.size() == 6; }));
        first.push_back(core.sendTimes.empty() ? -1 : core.sendTimes.front());
        core.clock = nullptr;
        spinMeasuringStall([] { return HandlerAsync::pendingCount() == 0; });
    }
    std::printf("drop_6x100MiB first_send_ms median=%.3f longest_stall_ms median=%.3f\n", median(first),
                median(stall));
}

void benchPreview(const QString& folder) {
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), QColor::fromHsv(i * 50, 120, 200));
        for (int k = 0; k < 200; ++k) {
            p.fillRect(QRect(k * 20, (k * 37) % 3000, 200, 120), QColor::fromHsv((k * 13) % 360, 200, 160));
        }
        p.end();
        const QString path = folder + QStringLiteral("/photo%1.jpg").arg(i);
        image.save(path, "JPEG", 90);
        paths.append(path);
    }
    const long long before = peakKb();
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto* sheet = new ImageSendPreviewSheet(paths, "P", "peer");
        spinMeasuringStall([&] { return sheet->thumbnails().size() == paths.size(); });
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        delete sheet;
    }
    std::printf("preview_6x12MP thumbnails_ms median=%.1f peak_rss_kb_above_start=%lld\n", median(times),
                peakKb() - before);
}

void benchStroke() {
    DrawingCanvas canvas;
    canvas.resize(800, 600);
    QRandomGenerator rng(7);
    for (int s = 0; s < 500; ++s) {
        QList<QPointF> points;
        QPointF at(rng.bounded(800.0), rng.bounded(600.0));
        for (int i = 0; i < 40; ++i) {
            at += QPointF(rng.bounded(10.0) - 5, rng.bounded(10.0) - 5);
            points.append(at);
        }
        canvas.addStroke(
            {s % 2 ? DrawingCanvas::Tool::Brush : DrawingCanvas::Tool::Pen, Qt::black, 3, points});
    }
    QImage frame(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    canvas.beginStroke(QPointF(10, 300));
    for (int i = 1; i < 2000; ++i) {
        canvas.extendStroke(QPointF(10 + (i % 780), 300 + 200 * std::sin(i / 40.0)));
        QElapsedTimer clock;
        clock.start();
        QPainter p(&frame);
        canvas.render(&p);
        p.end();
        frames.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    canvas.endStroke();
    const double worst = *std::max_element(frames.begin(), frames.end());
    std::vector<double> exports;
    qsizetype bytes = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QImage out = canvas.renderOnPaper(2);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(out);
        exports.push_back(double(clock.nsecsElapsed()) / 1e6);
        bytes = png.size();
    }
    std::printf(
        "stroke_2000pts_over_500 frame_ms median=%.3f max=%.3f export_ms median=%.1f png_bytes=%lld\n",
        median(frames), worst, median(exports), static_cast<long long>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto core = std::make_shared<BenchCore>();
    installHandler(core);
    QTemporaryDir folder;
    benchDrop(*core, folder.path());
    benchPreview(folder.path());
    benchStroke();
    return 0;
}
