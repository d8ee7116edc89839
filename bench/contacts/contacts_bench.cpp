// The contacts tab with 5,000 friends (first page painted, scrolling to the end, a search keystroke),
// the contact selector, and QR decoding of camera frames and photos.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <memory>
#include <vector>

#include "await_task.h"
#include "fake_handler.h"
#include "libso/core_api_storage.h"
#include "libso/handler_async.h"
#include "pages/contacts/contacts_page.h"
#include "pages/shell/shell_services.h"
#include "util/qr_code.h"
#include "widgets/contacts/contact_selector_state.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

// Number of friends the fake cores answer with; the paged list, the searches and the selector
// lists all run over these 5,000 users.
constexpr int kFriends = 5000;

// Builds kFriends users whose ids end in the index padded to six digits, so i = 42 gives a suffix
// of "000042" and the name "Friend number 42". Only every seventh user (0, 7, 14, …) gets a
// remark; the third field is left empty for all.
QList<UserSimpleInfo> friends() {
    QList<UserSimpleInfo> out;
    for (int i = 0; i < kFriends; ++i) {
        out.append({QStringLiteral("7Hk2AbCdEfGh%1").arg(i, 6, 10, QLatin1Char('0')),
                    QStringLiteral("Friend number %1").arg(i),
                    {},
                    i % 7 == 0 ? QStringLiteral("Remark %1").arg(i) : QString()});
    }
    return out;
}

// Answers the friends list as the relay pages it, in a later turn of the loop.
class FriendsCore : public FakeHandler {
public:
    // Filled once per core; each paged request walks this whole list from the start.
    QList<UserSimpleInfo> all = friends();
    // Takes a request id from the base handler and parses the arguments as JSON. Only
    // getFriendsPaged fills rows; any other method is answered with code 0 and an empty data
    // array. The answer is posted with a zero-delay timer, so it arrives only on a later turn of
    // the event loop, after the caller already holds the returned id.
    QString callFuncAsync(const QString& method, const QString& arguments) override {
        const QString id = FakeHandler::callFuncAsync(method, arguments);
        const QJsonObject body = QJsonDocument::fromJson(arguments.toUtf8()).object();
        QJsonArray rows;
        if (method == QLatin1String("storage.http.getFriendsPaged")) {
            const QString q = body.value("query").toString();
            const int offset = body.value("offset").toInt();
            const int limit = body.value("limit").toInt();
            int skipped = 0;
            for (const UserSimpleInfo& u : all) {
                // The query filter runs before the offset count, so the offset counts matching
                // users, not all users.
                if (!q.isEmpty() && !u.displayName().contains(q, Qt::CaseInsensitive)) {
                    continue;
                }
                // With offset 100, limit 50 and no query, users 0–99 are skipped, users 100–149
                // are appended, and user 150 hits the limit check and ends the walk.
                if (skipped++ < offset) {
                    continue;
                }
                if (rows.size() >= limit) {
                    break;
                }
                rows.append(u.toJson());
            }
        }
        const QJsonObject result{{"code", 0}, {"data", rows}};
        // The id, method and result are captured by value because the lambda runs after this call
        // has returned.
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
        });
        return id;
    }
};

// Answers the selector's lists, 5,000 friends and 20 recent contacts, in both call styles: at once
// when asked synchronously, in a later turn of the loop when asked asynchronously.
class SelectDataCore : public FakeHandler {
public:
    // Builds the reply once: recent contacts are the first 20 friends. The synchronous hook and
    // the asynchronous path both hand back this same reply object.
    SelectDataCore() {
        ContactSelectData data;
        data.allFriends = friends();
        data.recentContacts = data.allFriends.mid(0, 20);
        reply = QJsonObject{{"code", 0}, {"data", data.toJson()}};
        onSync = [this](const QString&, const QString&) { return reply; };
    }
    QString callFuncAsync(const QString& method, const QString& arguments) override {
        const QString id = FakeHandler::callFuncAsync(method, arguments);
        QTimer::singleShot(0, [id, method, result = reply] {
            HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
        });
        return id;
    }
    QJsonObject reply;
};

// Reads the VmRSS line of /proc/self/status, in kB. For "VmRSS:   123456 kB", mid(6) and trim give
// "123456 kB", and the first space-separated field is 123456. Returns 0 if the file yields no such
// line, including when it could not be opened and readAll returns nothing.
qint64 residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// Each iteration builds a fresh window and page and waits for the first page to arrive. It then
// paints the viewport synchronously, so that paint is inside the timed region. The page is a child
// of the window and is destroyed with it at the end of the iteration.
void BM_ContactsFirstPagePainted(benchmark::State& state) {
    auto core = std::make_shared<FriendsCore>();
    installHandler(core);
    const qint64 before = residentKb();
    for (auto _ : state) {
        QWidget window;
        window.resize(420, 800);
        auto* page = new ContactsPage(&window);
        page->resize(window.size());
        window.show();
        // The fake core answers only through the event loop, so loading can end only while events
        // are being spun.
        testing_support::spinUntil([&] { return !page->friends().loading(); });
        page->list()->viewport()->repaint();
        benchmark::DoNotOptimize(page->friends().users().size());
    }
    // Memory is read once after all iterations, so the counter reports growth over the whole run,
    // not per iteration.
    state.counters["rss_delta_kb"] = static_cast<double>(residentKb() - before);
}
BENCHMARK(BM_ContactsFirstPagePainted)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ContactsScrollToTheEnd(benchmark::State& state) {
    auto core = std::make_shared<FriendsCore>();
    installHandler(core);
    double frames = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(420, 800);
        auto* page = new ContactsPage(&window);
        page->resize(window.size());
        window.show();
        testing_support::spinUntil([&] { return !page->friends().loading(); });
        QScrollBar* bar = page->list()->verticalScrollBar();
        int n = 0;
        // Keeps scrolling while pages remain to fetch or the bar is not at the bottom. Each step
        // moves 600 px, repaints, and lets queued page answers land. The 20,000-step cap stops a
        // run that never reaches the end.
        while (page->friends().hasMore() || bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 600);
            page->list()->viewport()->repaint();
            QCoreApplication::processEvents();
            ++n;
            if (n > 20000) {
                break;
            }
        }
        // Only the last iteration's step count is reported.
        frames = n;
        benchmark::DoNotOptimize(page->friends().users().size());
    }
    state.counters["frames"] = frames;
    state.counters["widgets_per_row"] = 0;  // rows are painted, never built
}
BENCHMARK(BM_ContactsScrollToTheEnd)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The page is built once outside the loop, so each iteration times only a text change, the
// filtered answer and one paint.
void BM_ContactsSearchKeystrokeToPainted(benchmark::State& state) {
    auto core = std::make_shared<FriendsCore>();
    installHandler(core);
    QWidget window;
    window.resize(420, 800);
    auto* page = new ContactsPage(&window);
    page->resize(window.size());
    window.show();
    testing_support::spinUntil([&] { return !page->friends().loading(); });
    bool flip = false;
    for (auto _ : state) {
        // Alternating between two queries makes every setText differ from the field's current
        // text.
        page->searchField()->setText(flip ? QStringLiteral("number 12") : QStringLiteral("number 1"));
        flip = !flip;
        testing_support::spinUntil([&] { return !page->friends().loading(); });
        page->list()->viewport()->repaint();
    }
}
BENCHMARK(BM_ContactsSearchKeystrokeToPainted)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The selector's lists answered asynchronously, in a later turn of the loop, as the core answers
// them; how long the GUI thread was held at once while the selector opened inside a standing window
// (built, shown, first painted), the longest turn until its 5,000 friends showed, and beside them the
// same read made synchronously (what the selector's constructor once waited for).
void BM_SelectorOpenLongestTurn(benchmark::State& state) {
    // The window is shown and drained before the loop, so each opening happens inside a window
    // that already stands.
    auto core = std::make_shared<SelectDataCore>();
    installHandler(core);
    QWidget window;
    window.resize(420, 800);
    window.show();
    testing_support::drainEvents();
    // These collect one sample per iteration; only their medians are reported, as counters, after
    // the loop.
    std::vector<double> openMs, turnMs, syncMs;
    for (auto _ : state) {
        std::unique_ptr<ContactSelectorWidget> selector;
        // The first lambda builds, shows and paints the selector. The second says when it has its
        // data, and the third repaints on later turns. Judging by the parameter names, the helper
        // fills openMs and turnMs; a false return ends the run as an error.
        if (!testing_support::measureOpening(
                [&] {
                    selector = std::make_unique<ContactSelectorWidget>(
                        true, true, QStringList(), ContactSelectorWidget::OnChanged(), &window);
                    selector->resize(420, 800);
                    selector->show();
                    selector->repaint();
                },
                [&] { return !selector->loading(); }, [&] { selector->repaint(); }, openMs, turnMs)) {
            state.SkipWithError("no answer");
            break;
        }
        // The synchronous read is timed on thread CPU time while benchmark timing is paused, so it
        // does not count toward the iteration. SelectDataCore answers it at once through onSync.
        state.PauseTiming();
        const qint64 start = testing_support::threadCpuNs();
        benchmark::DoNotOptimize(CoreApi::Storage::getContactSelectData(true));
        syncMs.push_back(static_cast<double>(testing_support::threadCpuNs() - start) / 1e6);
        state.ResumeTiming();
    }
    state.counters["open_block_ms"] = testing_support::median(openMs);
    state.counters["longest_turn_ms"] = testing_support::median(turnMs);
    state.counters["sync_read_ms"] = testing_support::median(syncMs);
}
BENCHMARK(BM_SelectorOpenLongestTurn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Runs on the selector's state alone, with no widget and no event loop. Alternating "number 4" and
// "number 42" changes the filter on every call.
void BM_SelectorFilterKeystroke(benchmark::State& state) {
    ContactSelectData data;
    data.allFriends = friends();
    ContactSelectorState selector(true);
    selector.setData(data);
    bool flip = false;
    for (auto _ : state) {
        selector.applyFilter(flip ? QStringLiteral("number 4") : QStringLiteral("number 42"));
        flip = !flip;
        benchmark::DoNotOptimize(selector.filteredFriends().size());
    }
}
BENCHMARK(BM_SelectorFilterKeystroke)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Renders the code at codeSide pixels, centred on a flat grey background. A 1280×720 frame with a
// 300-pixel code places it at (490, 210).
QImage scene(int width, int height, int codeSide) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 100, 110));
    QPainter p(&image);
    p.drawImage(
        (width - codeSide) / 2, (height - codeSide) / 2,
        QrCode::render(QStringLiteral(R"({"type":"user","user_id":"7Hk2AbCdEfGhJkLmNpQrStUvWxYz1234567"})"),
                       codeSide));
    return image;
}

void BM_QrDecode720pFrame(benchmark::State& state) {
    const QImage frame = scene(1280, 720, 300);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QrCode::decode(frame));
    }
}
BENCHMARK(BM_QrDecode720pFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QrDecode12MpPicture(benchmark::State& state) {
    const QImage photo = scene(4000, 3000, 1200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QrCode::decode(photo));
    }
}
BENCHMARK(BM_QrDecode12MpPicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same background with no code, measuring what decode costs when it finds nothing.
void BM_QrDecodeEmpty720pFrame(benchmark::State& state) {
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(90, 100, 110));
    for (auto _ : state) {
        benchmark::DoNotOptimize(QrCode::decode(frame));
    }
}
BENCHMARK(BM_QrDecodeEmpty720pFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built so no display is needed. The error hook below is replaced
    // with a no-op so errors raise no dialog during runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ShellServices::current().showError = [](QWidget*, const QString&) {};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
