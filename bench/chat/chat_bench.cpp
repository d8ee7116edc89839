// The chat screen against a core that holds 100,000 messages in one private chat:
//   open    from creating the page to the first painted bubbles of the first 50 (median of runs),
//           also without the page's slide, with the UI thread's CPU time
//   scroll  paging back through 5,000 messages, one step a frame: frame times and frames over 16 ms
//   memory  resident memory after the scroll, above the window without a chat
//   select  toggling a row by a tap on the list while 500 messages are chosen (median of 200 taps)
// Prints one line per measure; the core's answers are immediate, so the figures are the client's.
// `chat_bench open` measures the opening only; under callgrind (--instr-atstart=no) only the openings
// without the slide after the first are counted (from the page's creation to its first painted
// bubble, without the pop), so the instruction count per opening does not move with load.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "common/global.h"
#include "fake_handler.h"
#include "libso/handler_async.h"
#include "models/user.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/private_chat_page.h"
#include "pages/shell/shell_services.h"
#include "ui/motion.h"
#include "ui/navigator.h"

namespace {

constexpr int kMessages = 100000;

QJsonObject messageJson(int i) {
    // Message i has timestamp i; every fifth is long enough to wrap.
    const QString text = i % 5 == 0 ? QStringLiteral(
                                          "A longer message that wraps over more than one line of the "
                                          "bubble, number %1, to give the rows different heights.")
                                          .arg(i)
                                    : QStringLiteral("message %1").arg(i);
    return {{"chat_id", "peer"},      {"sender_id", i % 3 ? "peer" : "me"},
            {"chat_type", "P"},       {"client_message_id", QString("c%1").arg(i, 6, 10, QLatin1Char('0'))},
            {"content", text},        {"content_type", "text"},
            {"timestamp", qint64(i)}, {"status", "sent"}};
}

class BenchCore : public FakeHandler {
public:
    BenchCore() {
        onSync = [](const QString& method, const QString& arguments) {
            const QJsonObject body = QJsonDocument::fromJson(arguments.toUtf8()).object();
            QJsonObject reply{{"code", 0}, {"message", ""}};
            if (method == QLatin1String("storage.getMessages")) {
                const int limit = body.value("limit").toInt();
                int from = kMessages;
                if (body.contains("less_than_ts")) {
                    from = int(body.value("less_than_ts").toDouble()) - 1;
                }
                QJsonArray page;
                for (int i = from; i >= 1 && page.size() < limit; --i) {
                    page.append(messageJson(i));
                }
                reply.insert("data", page);
            } else if (method == QLatin1String("storage.getRelationshipStatus")) {
                reply.insert("data", 1);
            } else {
                reply.insert("data", QJsonValue::Null);
            }
            return reply;
        };
    }
    QString callFuncAsync(const QString& method, const QString& arguments) override {
        const QString id = FakeHandler::callFuncAsync(method, arguments);
        QJsonObject result{{"code", 0}, {"message", ""}, {"data", QJsonValue::Null}};
        if (method == QLatin1String("storage.http.getUserSimpleInfo")) {
            result.insert("data", QJsonObject{{"user_id", "peer"}, {"nickname", "Pat"}});
        }
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
        });
        return id;
    }
};

// Watches for the first paint of a bubble inside the page.
class FirstBubblePaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen && qobject_cast<MessageBubble*>(watched)) {
            seen = true;
        }
        return false;
    }
    bool seen = false;
};

qint64 residentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// The UI thread's CPU time: what opening costs, whatever else the machine runs.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installHandler(std::make_shared<BenchCore>());
    User me;
    me.userId = "me";
    me.nickname = "Me";
    Global::setCurrentUser(me);
    ShellServices::current().showError = [](QWidget*, const QString&) {};
    ShellServices::current().showInfo = [](QWidget*, const QString&) {};

    QWidget window;
    window.resize(480, 860);
    auto* navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    navigator->push(new QWidget());
    window.show();
    QCoreApplication::processEvents();
    const qint64 baseKb = residentKb();

    const bool openOnly = argc > 1 && std::strcmp(argv[1], "open") == 0;

    // Opening, from creating the page to its first painted bubble. With the slide, that is the slide's
    // first frame, with the page's left edge in the window; without it, the figures are the page's own
    // work. The first run of each pays for fonts and styles the later ones
    // find ready.
    struct Openings {
        std::vector<double> wallMs;
        std::vector<double> cpuMs;
    };
    auto open = [&](bool slide) {
        Motion::setInstant(!slide);
        Openings o;
        constexpr int kRuns = 15;
        for (int run = 0; run < kRuns; ++run) {
            const bool counted = run > 0 && !slide;
            if (counted) {
                CALLGRIND_START_INSTRUMENTATION;
            }
            FirstBubblePaint watch;
            app.installEventFilter(&watch);
            QElapsedTimer t;
            t.start();
            const double cpuStart = threadCpuMs();
            auto* page = new PrivateChatPage("peer", "Pat");
            navigator->push(page);
            while (!watch.seen && t.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            o.cpuMs.push_back(threadCpuMs() - cpuStart);
            o.wallMs.push_back(t.nsecsElapsed() / 1e6);
            if (counted) {
                CALLGRIND_STOP_INSTRUMENTATION;
            }
            app.removeEventFilter(&watch);
            QPointer<QWidget> gone(page);
            navigator->pop();
            while (gone) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        Motion::setInstant(false);
        return o;
    };
    const Openings slid = open(true);
    std::printf("open_to_first_painted_50_ms median=%.2f\n", median(slid.wallMs));
    const Openings still = open(false);
    std::printf("open_without_slide_to_first_painted_50_ms median=%.2f cpu_median=%.2f\n",
                median(still.wallMs), median(still.cpuMs));
    if (openOnly) {
        return 0;
    }

    // Scrolling back through 5,000 messages.
    auto* page = new PrivateChatPage("peer", "Pat");
    navigator->push(page);
    for (int i = 0; i < 200 && page->timeline().count() < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
    MessageListView* list = page->listView();
    std::vector<double> frames;
    int slow = 0;
    QElapsedTimer guard;
    guard.start();
    while ((list->positions().isEmpty() || list->positions().first().index < 5000) &&
           guard.elapsed() < 120000) {
        QElapsedTimer f;
        f.start();
        list->scrollByPixels(120);
        QCoreApplication::processEvents();
        window.repaint();
        const double ms = f.nsecsElapsed() / 1e6;
        frames.push_back(ms);
        slow += ms > 16.0 ? 1 : 0;
    }
    std::printf("scroll_5000_frames=%zu median_ms=%.3f max_ms=%.3f over_16ms=%d loaded=%d widgets=%d\n",
                frames.size(), median(frames),
                frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()), slow,
                page->timeline().count(), list->bubbleWidgetCount());
    std::printf("resident_after_scroll_kb_above_window=%lld\n",
                static_cast<long long>(residentKb() - baseKb));

    // Toggling with 500 chosen: each tap re-reads the choice over every loaded message.
    const QList<Message>& loaded = page->timeline().messages();
    page->_enterMultiSelect(loaded[loaded.size() - 1]);
    for (int i = 1; page->selection().count() < 500 && i < loaded.size(); ++i) {
        page->_toggleSelection(loaded[loaded.size() - 1 - i]);
    }
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QWidget* viewport = list->viewport();
    std::vector<double> taps;
    for (int i = 0; i < 200; ++i) {
        const QList<ItemPosition> shown = list->positions();
        MessageBubble* row = shown.isEmpty() ? nullptr : list->bubbleAt(shown[shown.size() / 2].index);
        QWidget* hit = row ? viewport->childAt(row->geometry().center()) : nullptr;
        if (hit == nullptr) {
            std::printf("no row to tap (row %s)\n", row ? "found" : "missing");
            break;
        }
        const QPoint at = hit->mapFrom(viewport, row->geometry().center());
        QElapsedTimer f;
        f.start();
        QMouseEvent press(QEvent::MouseButtonPress, at, hit->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, hit->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(hit, &press);
        QApplication::sendEvent(hit, &release);
        window.repaint();
        taps.push_back(f.nsecsElapsed() / 1e6);
    }
    std::printf("toggle_with_500_selected_ms median=%.3f max=%.3f taps=%zu loaded=%d selected=%d\n",
                median(taps), taps.empty() ? 0 : *std::max_element(taps.begin(), taps.end()), taps.size(),
                page->timeline().count(), page->selection().count());
    return 0;
}
