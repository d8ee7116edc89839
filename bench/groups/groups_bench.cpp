// The group screens against the real core library, with a relay seeded with one group of 5,000
// members (the account owns it) and 2,000 friends, half of them members, every one of them a user with
// its own keys who joined or befriended the owner as a real client would. Each figure is a median of
// repetitions; run from anywhere: the relay and the account live in a temporary folder.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "libso/core_api_storage.h"
#include "libso/core_api_system.h"
#include "libso/handler_async.h"
#include "libso/native_handler.h"
#include "libso/unix_socket_listener.h"
#include "pages/chat/member_list_sheet.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/group_settings_page.h"
#include "pages/groups/invite_member_page.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/shell/shell_services.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "relay_seed.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "widgets/contacts/contact_selector_widget.h"

namespace {

constexpr int kMembers = 5000;
constexpr int kFriends = 2000;
// Only against a hang: reading 5,000 joins at once takes the core minutes under load.
constexpr qint64 kCatchUpGuardMs = 900000;

struct Seeded {
    QTemporaryDir dir;
    QString localGroupId;
    Subscription replies;
    QWidget window;
    Navigator* navigator = nullptr;
};
Seeded* seeded = nullptr;

using testing_support::median;

bool fail(const char* what) {
    std::fprintf(stderr, "seeding failed: %s\n", what);
    return false;
}

// Runs the event loop, asleep between events, until `done` holds (looked at every 20 ms) or `guardMs`
// passed.
bool sleepUntil(const std::function<bool()>& done, int guardMs = 60000) {
    QEventLoop loop;
    QDeadlineTimer deadline(guardMs);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    tick.start(20);
    if (!done()) {
        loop.exec();
    }
    return done();
}

bool setUp() {
    seeded = new Seeded();
    const QString root = seeded->dir.path();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CORVANE_RELAY_DIR"}) {
        qputenv(name, (root + "/" + name).toUtf8());
    }
    qputenv("CORVANE_CORE_LIBRARY", CORVANE_CORE_PATH);
    PlatformServices services = PlatformServices::fakes();
    services.secureKeyStore = std::make_shared<MemorySecureKeyStore>();
    PlatformServices::install(services);
    auto native = NativeHandler::open(NativeHandler::defaultLibraryPath());
    installHandler(native);
    Global::socketInfo = testing_support::await(native->initPublic());
    seeded->replies = listenGlobalEvents([](const GlobalEvent& e) {
        if (e.type == GlobalEventType::apiResponse) {
            HandlerAsync::handleResponse(e.map());
        }
    });
    const QVariantMap parameters{{QStringLiteral("nickname"), QStringLiteral("Owner")},
                                 {QStringLiteral("appSupportDir"), root + "/support"},
                                 {QStringLiteral("appCacheDir"), root + "/cache"},
                                 {QStringLiteral("customServerURL"), QString()}};
    const auto registered = testing_support::await(native->registerAndInit(parameters));
    if (!registered.ok()) {
        return fail("registration");
    }
    testing_support::await(UnixSocketListener::instance().start(Global::socketInfo));
    const auto me = CoreApi::System::getCurrentUser();
    if (!me.ok() || !me.data) {
        return fail("current user");
    }
    Global::currentUserId = me.data->userId;
    const auto group = testing_support::await(CoreApi::StorageHttp::createGroup("Big Walk", "", {}));
    if (!group.ok() || !group.data) {
        std::fprintf(stderr, "%s\n", qPrintable(group.message));
        return fail("group");
    }
    seeded->localGroupId = group.data->localGroupId;
    QString serverGroupId;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(root + "/CORVANE_RELAY_DIR/relay.db");
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT server_group_id FROM groups"), db);
            if (q.next()) {
                serverGroupId = q.value(0).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    if (serverGroupId.isEmpty() || !registered.data) {
        return fail("group id");
    }
    QElapsedTimer seeding;
    seeding.start();
    const std::string why = bench_seed::seedRelay({.relayDir = (root + "/CORVANE_RELAY_DIR").toStdString(),
                                                   .scratchDir = (root + "/seed").toStdString(),
                                                   .ownerIdentityJson = registered.data->toStdString(),
                                                   .serverGroupId = serverGroupId.toStdString(),
                                                   .members = kMembers,
                                                   .friends = kFriends,
                                                   .admins = 3});
    if (!why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return fail("relay rows");
    }
    std::fprintf(stderr, "seeded in %lld ms\n", static_cast<long long>(seeding.elapsed()));
    // The account reads the new part of the log on its next looks; the screens are measured once its
    // own copy holds every member. Reading 5,000 joins at once takes the core a while, so this thread
    // sleeps in its event loop meanwhile instead of taking a core from it.
    QElapsedTimer catchUp;
    catchUp.start();
    qsizetype copied = 0;
    while (copied != kMembers && catchUp.elapsed() < kCatchUpGuardMs) {
        std::optional<qsizetype> looked;
        const auto look = [&]() -> QCoro::Task<> {
            const auto map = co_await CoreApi::StorageHttp::getGroupJoinedMemberMap(seeded->localGroupId);
            looked = map.ok() && map.data ? map.data->size() : 0;
        };
        const auto running = look();
        sleepUntil([&] { return looked.has_value(); });
        copied = looked.value_or(0);
        if (copied != kMembers) {
            sleepUntil([] { return false; }, 1000);
        }
    }
    if (copied != kMembers) {
        return fail("member copy");
    }
    std::fprintf(stderr, "the account's copy held every member after %lld ms\n",
                 static_cast<long long>(catchUp.elapsed()));
    ShellServices::current().showError = [](QWidget*, const QString& text) {
        std::fprintf(stderr, "error shown: %s\n", qPrintable(text));
    };
    seeded->window.resize(480, 900);
    seeded->navigator = new Navigator(&seeded->window);
    seeded->navigator->setGeometry(seeded->window.rect());
    seeded->navigator->push(new QWidget());
    seeded->window.show();
    testing_support::drainEvents();
    return true;
}

void settle() {
    testing_support::spinUntil([] { return !seeded->navigator->isAnimating(); }, 3000);
}

// Opening the settings: the page built, its reads answered and the first frame painted.
void BM_SettingsOpenToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        auto* page = new GroupSettingsPage(seeded->localGroupId, "Big Walk");
        seeded->navigator->push(page);
        if (!testing_support::spinUntil([page] { return !page->isLoading(); })) {
            state.SkipWithError("no answer");
            break;
        }
        page->repaint();
        state.PauseTiming();
        settle();
        seeded->navigator->pop();
        settle();
        state.ResumeTiming();
    }
}

struct MemberScreen {
    GroupMemberManagePage* page;
    QList<GroupMemberSimpleInfo> reply;
};

MemberScreen openMembers() {
    auto* page = new GroupMemberManagePage(seeded->localGroupId, true);
    seeded->navigator->push(page);
    testing_support::spinUntil([page] { return page->pane()->model()->rowCount() == kMembers; });
    settle();
    return {page, page->pane()->model()->members()};
}

void closeMembers() {
    seeded->navigator->pop();
    settle();
}

// The member list's reply (5,000 rows, as the core sent them) to the rows painted.
void BM_MemberReplyToPaintedRows(benchmark::State& state) {
    MemberScreen screen = openMembers();
    MemberListModel* model = screen.page->pane()->model();
    for (auto _ : state) {
        model->setMembers(screen.reply);
        screen.page->pane()->list()->viewport()->repaint();
    }
    closeMembers();
}

// One keystroke in the member search over 5,000 names, to the painted result.
void BM_MemberSearchKeystroke(benchmark::State& state) {
    MemberScreen screen = openMembers();
    QLineEdit* search = screen.page->pane()->searchField();
    QListView* list = screen.page->pane()->list();
    for (auto _ : state) {
        state.PauseTiming();
        search->setText(QStringLiteral("member 4"));
        list->viewport()->repaint();
        state.ResumeTiming();
        search->setText(QStringLiteral("member 42"));
        list->viewport()->repaint();
    }
    search->clear();
    closeMembers();
}

// Select-all over 5,000 members (and dropping them again), to the painted rows and bars.
void BM_MemberSelectAll(benchmark::State& state) {
    MemberScreen screen = openMembers();
    auto* selectAll = screen.page->findChild<QAbstractButton*>(QStringLiteral("membersSelectAll"));
    for (auto _ : state) {
        selectAll->click();
        screen.page->repaint();
    }
    screen.page->pane()->model()->clearSelection();
    closeMembers();
}

// Pushes the page `make` builds, each iteration, until `ready` holds; reports how long the GUI thread
// was held at once while it opened (built, pushed, first painted) and the longest turn of the event
// loop until it was ready; `check` runs outside the timing, then the page is closed again.
void measurePageOpening(benchmark::State& state, const std::function<QWidget*()>& make,
                        const std::function<bool()>& ready, const std::function<void()>& check) {
    std::vector<double> openMs;
    std::vector<double> turnMs;
    for (auto _ : state) {
        QWidget* page = nullptr;
        if (!testing_support::measureOpening(
                [&] {
                    page = make();
                    seeded->navigator->push(page);
                    page->repaint();
                },
                ready, [&] { page->repaint(); }, openMs, turnMs)) {
            state.SkipWithError("no answer");
            break;
        }
        state.PauseTiming();
        check();
        settle();
        seeded->navigator->pop();
        settle();
        state.ResumeTiming();
    }
    state.counters["open_block_ms"] = median(openMs);
    state.counters["longest_turn_ms"] = median(turnMs);
}

// The invitation screen with 5,000 members and 2,000 friends: built, read and painted. Besides the
// time to the painted candidates, how long the GUI thread was held at once.
void BM_InviteOpenToFirstPaint(benchmark::State& state) {
    InviteMemberPage* page = nullptr;
    measurePageOpening(
        state,
        [&] {
            page = new InviteMemberPage(seeded->localGroupId, "Big Walk", {});
            return page;
        },
        [&] { return !page->loading(); },
        [&] {
            if (page->pane()->model()->rowCount() != kFriends / 2) {
                state.SkipWithError("wrong candidates");
            }
        });
}

// The contact selector (forwarding, contact cards, a new group) over the 2,000 friends and the group,
// and beside it the synchronous read it once made inside its constructor, which held the GUI thread
// for all of that time.
void BM_ContactSelectorOpen(benchmark::State& state) {
    ContactSelectorWidget* selector = nullptr;
    std::vector<double> syncMs;
    measurePageOpening(
        state,
        [&] {
            auto* page = new QWidget();
            selector = new ContactSelectorWidget(true, true, {}, {}, page);
            selector->resize(480, 860);
            return page;
        },
        [&] { return !selector->loading(); },
        [&] {
            if (selector->state().filteredFriends().size() != kFriends) {
                state.SkipWithError("wrong friends");
            }
            QElapsedTimer sync;
            sync.start();
            const auto read = CoreApi::Storage::getContactSelectData(true);
            syncMs.push_back(static_cast<double>(sync.nsecsElapsed()) / 1e6);
            benchmark::DoNotOptimize(read);
        });
    state.counters["sync_read_ms"] = median(syncMs);
}

// The group chat's member sheet scrolled from the top to the 5,000th member, page by page, each page
// the real core's reply to a scroll to the bottom. For the first page fetched by scrolling (the one
// after the opening page) and for the last one: the GUI thread's own time from the scroll to the new
// rows laid out and painted, and the time on the clock (the core's read included). A sheet that
// rebuilt every row on each page would make the last page cost as much as the whole list.
void BM_MemberSheetPaging(benchmark::State& state) {
    std::vector<double> firstMs;
    std::vector<double> lastMs;
    std::vector<double> firstWallMs;
    std::vector<double> lastWallMs;
    for (auto _ : state) {
        auto* sheet = new MemberListSheet(seeded->localGroupId, kMembers);
        sheet->resize(480, 860);
        sheet->show();
        if (!testing_support::spinUntil([sheet] { return sheet->offset() > 0 && !sheet->pageLoading(); })) {
            state.SkipWithError("no first page");
            delete sheet;
            break;
        }
        testing_support::drainEvents();
        QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
        int pages = 0;
        while (sheet->hasMore()) {
            const int before = sheet->offset();
            QElapsedTimer wall;
            wall.start();
            const qint64 cpu = testing_support::threadCpuNs();
            bar->setValue(bar->maximum());
            if (!testing_support::spinUntil([&] {
                    return (sheet->offset() > before || !sheet->hasMore()) && !sheet->pageLoading();
                })) {
                break;
            }
            testing_support::drainEvents();
            sheet->repaint();
            const double cpuMs = static_cast<double>(testing_support::threadCpuNs() - cpu) / 1e6;
            const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
            if (pages++ == 0) {
                firstMs.push_back(cpuMs);
                firstWallMs.push_back(wallMs);
            }
            if (!sheet->hasMore()) {
                lastMs.push_back(cpuMs);
                lastWallMs.push_back(wallMs);
            }
        }
        const bool complete = sheet->members().size() == kMembers;
        delete sheet;
        testing_support::drainEvents();
        if (!complete) {
            state.SkipWithError("the sheet did not reach the last member");
            break;
        }
    }
    state.counters["first_page_ms"] = median(firstMs);
    state.counters["last_page_ms"] = median(lastMs);
    state.counters["first_page_wall_ms"] = median(firstWallMs);
    state.counters["last_page_wall_ms"] = median(lastWallMs);
    // 1 for a sheet whose pages cost the same from the first to the last.
    state.counters["last_over_first"] = median(lastMs) / median(firstMs);
}

// The two reads the invitation screen makes, without the screen: every member, then the contacts.
void BM_InviteReadsOnly(benchmark::State& state) {
    qint64 memberNs = 0;
    qint64 contactNs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto members = CoreApi::Storage::getAllGroupMembers(seeded->localGroupId);
        memberNs += clock.nsecsElapsed();
        clock.restart();
        const auto contacts = CoreApi::Storage::getContactSelectData(false);
        contactNs += clock.nsecsElapsed();
        benchmark::DoNotOptimize(contacts);
        if (!members.data || members.data->size() != kMembers) {
            state.SkipWithError("wrong members");
        }
    }
    // The share of each read, in milliseconds per iteration.
    state.counters["members_ms"] =
        static_cast<double>(memberNs) / 1e6 / static_cast<double>(state.iterations());
    state.counters["contacts_ms"] =
        static_cast<double>(contactNs) / 1e6 / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_InviteReadsOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SettingsOpenToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemberReplyToPaintedRows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemberSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemberSelectAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemberSheetPaging)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InviteOpenToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ContactSelectorOpen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The account stays open to the end, so its temporary folder is removed by hand, also when the
    // seeding failed.
    if (!setUp()) {
        seeded->dir.remove();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete seeded->navigator;
    testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 5000);
    seeded->dir.remove();
    return 0;
}
