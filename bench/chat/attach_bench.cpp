// The chat's attachment paths against a core that answers at once:
//   drop     6 sparse files of 100 MiB dropped: time to the first send request and the longest
//            event-loop stall until the last request (the checks must not read the files)
//   preview  the preview sheet of 6 pictures of 12 megapixels: time until every thumbnail is decoded,
//            and the peak resident memory above the process before the sheet
//   stroke   a 2,000-point stroke over a canvas holding 500 strokes: time per painted frame; and the
//            export of that drawing (render at 2x on white, PNG)
//   paste    Ctrl+V of a copied 3000x2000 PNG (as another program offers it: the file and the picture)
//            and of the same picture copied alone: time from the key to the confirmation on screen,
//            to its scaled preview, and the longest event-loop stall from the key until the preview (as
//            wall time, and as the UI thread's CPU time, which waits for a core on a loaded machine
//            leave out)
// A measure's name as the argument runs it alone.
// Prints one line per measure with medians over several runs.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "fake_handler.h"
#include "libso/handler_async.h"
#include "pages/chat/chat_attachments.h"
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

// Milliseconds this thread has spent on a CPU.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Spins until `done`, recording the longest gap between two turns of the loop; `busiest`, when given,
// gets the longest CPU time the thread spent between two turns, which a loaded machine's waits for a
// core do not lengthen.
double spinMeasuringStall(const std::function<bool()>& done, double* busiest = nullptr) {
    QElapsedTimer gap;
    gap.start();
    double longest = 0;
    double cpuAt = threadCpuMs();
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
        const double now = threadCpuMs();
        if (busiest != nullptr) {
            *busiest = std::max(*busiest, now - cpuAt);
        }
        cpuAt = now;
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

// A screenshot-like picture: flat panels and lines, which PNG holds in a few tens of kilobytes.
QImage screenshot() {
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(245, 246, 248));
    p.fillRect(QRect(0, 0, 3000, 120), QColor(40, 60, 90));
    p.fillRect(QRect(0, 120, 600, 1880), QColor(225, 230, 236));
    QRandomGenerator rng(3);
    for (int i = 0; i < 300; ++i) {
        p.fillRect(QRect(640 + rng.bounded(2200), 160 + rng.bounded(1780), 200 + rng.bounded(400), 14),
                   QColor(120, 124, 130));
    }
    for (int i = 0; i < 40; ++i) {
        p.fillRect(QRect(30, 160 + i * 44, 500, 30), QColor::fromHsv((i * 37) % 360, 60, 230));
    }
    // A photo inside the page, as screenshots often hold.
    for (int y = 1500; y < 1700; ++y) {
        for (int x = 2400; x < 2600; ++x) {
            image.setPixel(x, y, qRgb(rng.bounded(256), (x + y) % 256, 90));
        }
    }
    p.end();
    return image;
}

void benchPaste() {
    const QImage picture = screenshot();
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    QWidget window;
    window.resize(1200, 800);
    window.show();
    auto* page = new QWidget(&window);
    page->resize(window.size());
    page->show();
    ChatAttachments attachments(page, QStringLiteral("P"), QStringLiteral("peer"));
    for (const bool asFile : {true, false}) {
        std::vector<double> dialog, preview, stall, busy;
        for (int run = 0; run < 7; ++run) {
            QMimeData data;
            data.setImageData(picture);
            if (asFile) {
                data.setData(QStringLiteral("image/png"), png);
            }
            QLabel* shown = nullptr;
            QPixmap placeholder;
            double dialogMs = -1, previewMs = -1;
            int idleTurns = 0;
            QElapsedTimer clock;
            clock.start();
            const double keyCpuAt = threadCpuMs();
            attachments._onDesktopPasteImage(&data);
            const double keyMs = double(clock.nsecsElapsed()) / 1e6;
            double busiest = threadCpuMs() - keyCpuAt;
            const double loopStall = spinMeasuringStall(
                [&] {
                    if (shown == nullptr) {
                        shown = window.findChild<QLabel*>(QStringLiteral("pasteImagePicture"));
                        if (shown != nullptr && shown->isVisible()) {
                            dialogMs = double(clock.nsecsElapsed()) / 1e6;
                            placeholder = shown->pixmap();
                        } else {
                            shown = nullptr;
                        }
                    }
                    if (shown == nullptr) {
                        return false;
                    }
                    if (shown->pixmap().cacheKey() != placeholder.cacheKey()) {
                        previewMs = double(clock.nsecsElapsed()) / 1e6;
                        return true;
                    }
                    // Nothing left to draw it: the dialog came with its picture.
                    idleTurns = QThreadPool::globalInstance()->activeThreadCount() == 0 ? idleTurns + 1 : 0;
                    return idleTurns > 3;
                },
                &busiest);
            // A dialog drawn whole at once has its picture from the start: that is its preview too.
            if (previewMs < 0 && dialogMs >= 0) {
                previewMs = dialogMs;
            }
            dialog.push_back(dialogMs);
            preview.push_back(previewMs);
            stall.push_back(std::max(keyMs, loopStall));
            busy.push_back(busiest);
            if (QWidget* content = window.findChild<QWidget*>(QStringLiteral("pasteImageDialog"))) {
                if (auto* cancel = content->findChild<QAbstractButton*>(QStringLiteral("pasteImageCancel"))) {
                    cancel->click();
                }
            }
            QThreadPool::globalInstance()->waitForDone();
            // A closed dialog is deleted later, which a nested loop does not do by itself.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::printf(
            "paste_3000x2000_png_%s png_kb=%lld dialog_ms median=%.1f preview_ms median=%.1f "
            "longest_ui_stall_ms median=%.1f longest_ui_busy_ms median=%.1f\n",
            asFile ? "file" : "picture", static_cast<long long>(png.size() / 1024), median(dialog),
            median(preview), median(stall), median(busy));
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto core = std::make_shared<BenchCore>();
    installHandler(core);
    QTemporaryDir folder;
    // One measure alone when named ("drop", "preview", "stroke", "paste").
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("drop")) {
        benchDrop(*core, folder.path());
    }
    if (only.isEmpty() || only == QLatin1String("preview")) {
        benchPreview(folder.path());
    }
    if (only.isEmpty() || only == QLatin1String("stroke")) {
        benchStroke();
    }
    if (only.isEmpty() || only == QLatin1String("paste")) {
        benchPaste();
    }
    return 0;
}
