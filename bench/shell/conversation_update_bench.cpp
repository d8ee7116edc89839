// One incoming message with 5,000 conversations, on the UI thread: the real core library holds an
// account with 5,000 conversations; the core stores a newer message in one of them (outside the
// measure, as the core does it on its own threads) and the home screen gets the "conversationUpdate"
// event for it. Measured: from the event to the next painted frame of the list, everything the home
// screen and the conversation list do in between (their reads of the core included). Each iteration
// moves a different conversation from far down to the top.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "libso/handler.h"
#include "libso/handler_async.h"
#include "libso/json_readers.h"
#include "libso/native_handler.h"
#include "libso/unix_socket_listener.h"
#include "models/user.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/shell_services.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "ui/navigator.h"

namespace {

constexpr int kConversations = 5000;

struct Account {
    QTemporaryDir dir;
    Subscription replies;
    QSqlDatabase db;
    QWidget window;
    MessageListPage* list = nullptr;
    qint64 now = 0;
    int next = 0;
};

Account* account = nullptr;

bool fail(const char* what) {
    std::fprintf(stderr, "set-up failed: %s\n", what);
    return false;
}

QString chatId(int i) {
    return QStringLiteral("peer-%1").arg(i, 5, 10, QLatin1Char('0'));
}

bool seed(QSqlDatabase& db, qint64 now) {
    QSqlQuery q(db);
    bool ok = db.transaction();
    ok =
        ok && q.prepare(QStringLiteral(
                  "INSERT INTO conversations (chat_id, chat_type, display_name, display_avatar, unread_count,"
                  " update_time) VALUES (?, 'P', ?, '', ?, ?)"));
    for (int i = 0; ok && i < kConversations; ++i) {
        q.bindValue(0, chatId(i));
        q.bindValue(1, QStringLiteral("Contact %1").arg(i));
        q.bindValue(2, i % 5);
        q.bindValue(3, now - qint64(i) * 60000);
        ok = q.exec();
    }
    QSqlQuery m(db);
    ok = ok && m.prepare(QStringLiteral(
                   "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
                   " content_type, timestamp, search_text) VALUES (?, 'P', ?, ?, ?, 'text', ?, ?)"));
    for (int i = 0; ok && i < kConversations; ++i) {
        const QString text = QStringLiteral("message number %1").arg(i);
        m.bindValue(0, chatId(i));
        m.bindValue(1, chatId(i));
        m.bindValue(2, QStringLiteral("m-%1").arg(i));
        m.bindValue(3, QStringLiteral(R"({"text":"%1"})").arg(text));
        m.bindValue(4, now - qint64(i) * 60000);
        m.bindValue(5, text);
        ok = m.exec();
    }
    ok = ok && db.commit();
    if (!ok) {
        std::fprintf(stderr, "%s %s %s\n", qPrintable(db.lastError().text()),
                     qPrintable(q.lastError().text()), qPrintable(m.lastError().text()));
    }
    return ok;
}

bool setUp() {
    account = new Account();
    const QString root = account->dir.path();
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
    account->replies = listenGlobalEvents([](const GlobalEvent& e) {
        if (e.type == GlobalEventType::apiResponse) {
            HandlerAsync::handleResponse(e.map());
        }
    });
    const QVariantMap parameters{{QStringLiteral("nickname"), QStringLiteral("Reader")},
                                 {QStringLiteral("appSupportDir"), root + "/support"},
                                 {QStringLiteral("appCacheDir"), root + "/cache"},
                                 {QStringLiteral("customServerURL"), QString()}};
    if (!testing_support::await(native->registerAndInit(parameters)).ok()) {
        return fail("registration");
    }
    testing_support::await(UnixSocketListener::instance().start(Global::socketInfo));
    const auto me =
        handler().callTyped<User>(QStringLiteral("getCurrentUser"), QString(),
                                  [](const QJsonValue& v) { return User::fromJson(JsonRead::object(v)); });
    if (!me.data) {
        return fail("current user");
    }
    CurrentUser::set(*me.data);
    // The message tables are made by the account's first read of them.
    handler().callFunc(QStringLiteral("storage.getConversations"), QString());
    // The account's tables exist once it is open; the rows go in beside the core's own connection.
    QString file;
    QDirIterator it(root, {QStringLiteral("account.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) {
        file = it.next();
    }
    if (file.isEmpty()) {
        return fail("no account database");
    }
    account->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    account->db.setDatabaseName(file);
    account->now = QDateTime::currentMSecsSinceEpoch();
    if (!account->db.open() || !seed(account->db, account->now)) {
        return fail("seeding");
    }
    ShellServices::current().showError = [](QWidget*, const QString&) {};
    account->window.resize(1200, 800);
    auto* navigator = new Navigator(&account->window);
    navigator->setGeometry(account->window.rect());
    navigator->push(new HomePage());
    account->window.show();
    account->list = account->window.findChild<MessageListPage*>();
    // A generous wait: under a profiler the first load takes many times as long.
    if (account->list == nullptr ||
        !testing_support::spinUntil(
            [] { return account->list->model()->conversationCount() == kConversations; }, 600000)) {
        return fail("the list did not load");
    }
    testing_support::drainEvents();
    return true;
}

// What the core does for an incoming message, on its own threads: the message stored, the
// conversation's time, unread count and last message updated.
bool storeIncoming(int i, qint64 at) {
    QSqlQuery q(account->db);
    q.prepare(QStringLiteral(
        "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content, content_type,"
        " timestamp, search_text) VALUES (?, 'P', ?, ?, '{\"text\":\"news\"}', 'text', ?, 'news')"));
    q.bindValue(0, chatId(i));
    q.bindValue(1, chatId(i));
    q.bindValue(2, QStringLiteral("in-%1").arg(at));
    q.bindValue(3, at);
    if (!q.exec()) {
        return false;
    }
    QSqlQuery u(account->db);
    u.prepare(QStringLiteral(
        "UPDATE conversations SET update_time = ?, unread_count = unread_count + 1 WHERE chat_id = ?"));
    u.bindValue(0, at);
    u.bindValue(1, chatId(i));
    return u.exec();
}

// The measured part on its own, so that a profiler can count it alone:
// valgrind --tool=callgrind --toggle-collect='*deliverAndPaint*' bench_conversation_update
[[gnu::noinline]] void deliverAndPaint(QListView* view, int i) {
    emitGlobalEvent(GlobalEventType::conversationUpdate, chatId(i));
    testing_support::drainEvents();
    view->viewport()->repaint();
}

void BM_IncomingMessageWith5000Conversations(benchmark::State& state) {
    QListView* view = account->list->listView();
    for (auto _ : state) {
        // Each time another chat from the lower part of the list, which rises to the top.
        const int i = kConversations - 1 - (account->next++ % (kConversations / 2));
        const qint64 at = account->now + account->next;
        if (!storeIncoming(i, at)) {
            state.SkipWithError("the message was not stored");
            break;
        }
        testing_support::drainEvents();
        QElapsedTimer t;
        t.start();
        deliverAndPaint(view, i);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        const auto* top = account->list->model()->rowAt(0);
        if (top == nullptr || top->conversation.chatId != chatId(i)) {
            state.SkipWithError("the conversation did not rise to the top");
            break;
        }
    }
}
BENCHMARK(BM_IncomingMessageWith5000Conversations)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!setUp()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The account, its window and the core stay until the process ends: tear-down is not measured.
    std::fflush(stdout);
    std::_Exit(0);
}
