// Settings against the real core: a friend's message and the notification switches, the settings
// and the PINs after a relaunch of the client on the same home, and the debug page reading the core's
// server.
#include <gtest/gtest.h>

#include <csignal>

#include <QApplication>
#include <QDBusConnection>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include "common/event_bus.h"
#include "common/global.h"
#include "fake_notification_server.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "models/user.h"
#include "obeying_file_permissions.h"
#include "orlimo_app.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/private_chat_page.h"
#include "pages/security/account_security_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/security/security_services.h"
#include "pages/settings/appearance_page.h"
#include "pages/settings/debug_page.h"
#include "pages/settings/language_settings_page.h"
#include "pages/settings/notification_settings_page.h"
#include "pages/settings/settings_services.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "peer_process.h"
#include "platform/freedesktop_notifier.h"
#include "platform/notifier.h"
#include "platform/termination_signal.h"
#include "real_core_shell.h"
#include "services/auth_service.h"
#include "services/notification_service.h"
#include "theme/theme.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "widgets/settings/settings_rows.h"

using testing_support::spinUntil;

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

class SettingsFlowsTest : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installSettingsServices();
    }
    template <typename W = QAbstractButton>
    static W* named(QWidget* root, const char* name) {
        W* found = nullptr;
        spinUntil([&] { return (found = root->findChild<W*>(QString::fromLatin1(name))) != nullptr; });
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

// The notification switches decide, at the moment a friend's message arrives, whether the desktop
// shows it: the fake server on this test's private session bus records what it was asked to show.
class NotificationFlowTest : public SettingsFlowsTest {
protected:
    void SetUp() override {
        SettingsFlowsTest::SetUp();
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no D-Bus session bus";
        }
        serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("e2e-notification-server")));
        server = std::make_unique<FakeNotificationServer>(QStringList{QStringLiteral("body")});
        ASSERT_TRUE(
            serverBus->registerObject(kNotificationsPath, server.get(),
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // Tests of other processes on this bus may hold the name for a while.
        ASSERT_TRUE(spinUntil([&] { return serverBus->registerService(kNotifications); }, 20000));
        Notifier::setInstance(std::make_unique<FreedesktopNotifier>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("e2e-notifier"))));
        pushes = listenGlobalEvents([this](const GlobalEvent& e) {
            if (e.type == GlobalEventType::notificationPush) {
                ++pushCount;
            }
        });
    }
    void TearDown() override {
        pushes = {};
        Global::isInBackground = false;
        Notifier::setInstance(nullptr);
        QDBusConnection::disconnectFromBus(QStringLiteral("e2e-notifier"));
        if (serverBus) {
            serverBus->unregisterService(kNotifications);
            serverBus->unregisterObject(kNotificationsPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("e2e-notification-server"));
        }
        SettingsFlowsTest::TearDown();
    }
    // Flips one switch of the page and waits for its write to finish.
    void flip(NotificationSettingsPage* page, const char* row) {
        named<SwitchRow>(page, row)->click();
        ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
    }
    // The friend sends `text`; returns once the client has taken in its notification event, which is
    // when the switches are read.
    void friendSends(PeerProcess& peer, const QString& me, const QString& text) {
        const int before = pushCount;
        ASSERT_TRUE(peer.sendText(me, text));
        ASSERT_TRUE(spinUntil([&] { return pushCount > before; })) << "the core never announced the message";
    }
    QStringList shownBodies() const {
        QStringList out;
        for (const auto& s : server->shown) {
            out << s.body;
        }
        return out;
    }

    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<FakeNotificationServer> server;
    Subscription pushes;
    int pushCount = 0;
};

TEST_F(NotificationFlowTest, AFriendsMessageNotifiesOnlyWhileBothSwitchesAreOn) {
    HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
    ASSERT_NE(home, nullptr);
    NotificationService::init();
    const QString me = CurrentUser::get().userId;
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(peer.requestFriend(me));
    ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
    Global::isInBackground = true;  // a message of the chat on screen would not notify

    auto* page = new NotificationSettingsPage();
    navigator->push(page);
    flip(page, "notificationPreviewRow");  // the bodies then carry the texts, so each one is told apart
    flip(page, "notificationsEnabledRow");
    friendSends(peer, me, QStringLiteral("while all are off"));
    flip(page, "notificationsEnabledRow");
    flip(page, "privateNotificationsRow");
    friendSends(peer, me, QStringLiteral("while private chats are off"));
    flip(page, "privateNotificationsRow");
    friendSends(peer, me, QStringLiteral("with both on again"));

    ASSERT_TRUE(spinUntil([&] { return !server->shown.isEmpty(); })) << "nothing was ever shown";
    testing_support::drainEvents();
    EXPECT_EQ(shownBodies(), QStringList{QStringLiteral("with both on again")});
    EXPECT_EQ(server->shown.first().summary, QStringLiteral("Sam"));
}

// The debug page shows the core's own loopback server, and the password it shows opens it.
TEST_F(SettingsFlowsTest, TheDebugPageShowsTheCoresServerAndItsPasswordOpensIt) {
    ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
    auto* page = new DebugPage();
    navigator->push(page);
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    const DebugInfo& info = page->info();
    const auto match =
        QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:(\\d+)$")).match(info.debugServerAddress);
    ASSERT_TRUE(match.hasMatch()) << info.debugServerAddress.toStdString();
    EXPECT_EQ(info.routes.size(), 3);
    for (const QString& lan : info.lanAddresses) {
        EXPECT_FALSE(lan.contains(QLatin1Char(':'))) << "a LAN entry names a port nothing listens on";
    }
    const auto* password = page->findChild<QWidget*>(QStringLiteral("debugEntry_Password"))
                               ->findChild<QLabel*>(QStringLiteral("debugValue"));
    EXPECT_EQ(password->text(), QString(info.debugServerPassword.size(), QChar(0x2022)));

    auto fetch = [&](const QString& secret) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), match.captured(1).toUShort());
        EXPECT_TRUE(socket.waitForConnected(5000));
        QByteArray head = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!secret.isEmpty()) {
            head += "Authorization: Basic " + ("debug:" + secret.toUtf8()).toBase64() + "\r\n";
        }
        socket.write(head + "\r\n");
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    };
    EXPECT_TRUE(fetch(info.debugServerPassword).startsWith("HTTP/1.1 200")) << "the page's password fails";
    EXPECT_TRUE(fetch(QString()).startsWith("HTTP/1.1 401"));
}

// ---- A relaunch: two runs of the client, each a process of its own, on one home. ----

// What the window painted until the first lock screen was painted: every widget of the home screen
// (its cover aside), and the lock's subtitle as its first frame showed it.
class PaintsUntilTheLock : public QObject {
public:
    QStringList homeWidgets;
    QString firstLockSubtitle;
    bool lockPainted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || lockPainted) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
            if (auto* lock = qobject_cast<LockScreenPage*>(w)) {
                lockPainted = true;
                firstLockSubtitle = lock->findChild<QLabel*>(QStringLiteral("lockSubtitle"))->text();
                return false;
            }
            if (w->objectName() == QLatin1String("lockCover")) {
                return false;
            }
            if (qobject_cast<HomePage*>(w) != nullptr) {
                homeWidgets << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') +
                                   widget->objectName();
                return false;
            }
        }
        return false;
    }
};

// One run of the real root window (its stored language, theme binding and first route), started
// by the test below through this same program with the phase in the environment.
class SettingsRelaunchPhase : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication::instance()->installEventFilter(&paints);
        phase = qEnvironmentVariable("CORVANE_RELAUNCH_PHASE");
        home = qEnvironmentVariable("CORVANE_RELAUNCH_HOME");
        if (phase.isEmpty() || home.isEmpty()) {
            GTEST_SKIP() << "run by SettingsRelaunch";
        }
        if (phase == QLatin1String("refuse")) {
            // Before the core starts its threads, which take this thread's rights: as root, the core
            // would empty a read-only folder all the same.
            obeying.emplace();
            ASSERT_TRUE(obeying->ok());
        }
        keychain = std::make_shared<MemorySecureKeyStore>();
        // The keychain outlives the client as the desktop's would: a file in the home stands for it.
        QFile saved(home + QStringLiteral("/keychain.json"));
        if (saved.open(QIODevice::ReadOnly)) {
            const QJsonObject entries = QJsonDocument::fromJson(saved.readAll()).object();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                testing_support::await(keychain->write(it.key(), it.value().toString()));
            }
        }
        openRealCore(home, keychain);
        ShellServices::current().startNotifications = []() -> QCoro::Task<> { co_return; };
        ShellServices::current().startCallService = []() -> QCoro::Task<> { co_return; };
        installSettingsServices();
        installSecurityServices();  // so that a lock screen due would show
        root = showRealRoot();
    }
    void TearDown() override {
        QApplication::instance()->removeEventFilter(&paints);
        if (!root) {
            return;
        }
        QJsonObject entries;
        for (auto it = keychain->entries().begin(); it != keychain->entries().end(); ++it) {
            entries.insert(it.key(), it.value());
        }
        QFile saved(home + QStringLiteral("/keychain.json"));
        EXPECT_TRUE(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        saved.write(QJsonDocument(entries).toJson());
        root.reset();
        if (!quitWithRepliesOutstanding) {
            spinUntil([] { return HandlerAsync::pendingCount() == 0; });
        }
    }
    template <typename W>
    W* find(const char* name = nullptr) {
        return findShown<W>(root.get(), name);
    }

    // Registers through the first run's registration screen; the home screen it reaches, or null.
    HomePage* registerRobin() {
        auto* registration = find<RegisterPage>();
        if (registration == nullptr) {
            return nullptr;
        }
        auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
        QTest::keyClicks(field, QStringLiteral("Robin"));
        QTest::keyClick(field, Qt::Key_Return);
        return find<HomePage>();
    }

    // Unlocks with `pin`, makes a folder of the account the core may not empty, and asks for Delete
    // Account with the word ZERO and the PIN: the deletion fails, the user is told, and the account
    // opens again with its PIN.
    void deleteAccountRefused(const QString& pin) {
        QTest::keyClicks(find<LockScreenPage>(), pin);
        HomePage* page = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            page = root->findChild<HomePage*>();
            return page != nullptr && page->isVisible() && !Global::lockScreenShowing();
        }));
        QString held;
        QDirIterator it(home, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dir = it.next();
            if (dir.endsWith(QStringLiteral("/corvane/accounts/") + CurrentUser::get().userId)) {
                held = dir + QStringLiteral("/held");
            }
        }
        ASSERT_FALSE(held.isEmpty());
        ASSERT_TRUE(QDir().mkpath(held));
        QFile kept(held + QStringLiteral("/kept.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4);
        kept.close();
        ASSERT_TRUE(QFile::setPermissions(held, QFile::ReadOwner | QFile::ExeOwner));

        Navigator::of(page)->push(new AccountSecurityPage());
        find<QAbstractButton>("deleteAccountRow")->click();
        QTest::keyClicks(find<QLineEdit>("zeroField"), QStringLiteral("ZERO"));
        find<QAbstractButton>("resetNow")->click();
        auto* lock = find<LockScreenPage>();
        ASSERT_NE(lock, nullptr);
        ASSERT_TRUE(spinUntil([&] { return lock->hasPin(); }));
        QTest::keyClicks(lock, pin);
        const QString failed = l10n().deleteFailed(QString());
        EXPECT_TRUE(spinUntil([&] {
            TopCapsule* said = currentTopCapsule();
            return said != nullptr && said->message().startsWith(failed);
        })) << "the failure was not told";
        ASSERT_TRUE(spinUntil([&] {
            auto* again = root->findChild<HomePage*>();
            return again != nullptr && again->isVisible();
        })) << "the account did not open again";
        EXPECT_TRUE(AuthService::hasPin()) << "the account opened again without its lock";
        ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
    }

    PaintsUntilTheLock paints;
    QString phase;
    QString home;
    std::shared_ptr<MemorySecureKeyStore> keychain;
    std::unique_ptr<OrlimoApp> root;
    std::optional<ObeyingFilePermissions> obeying;
    // The run ended as the client does at a logout: with replies still on their way, which it does
    // not wait for (the core finishes its own work as it stops).
    bool quitWithRepliesOutstanding = false;
};

QString japanese(const char* key) {
    QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/src/l10n/ja.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String(key)).toString();
}

TEST_F(SettingsRelaunchPhase, Run) {
    if (phase == QLatin1String("write")) {
        HomePage* home = registerRobin();
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(spinUntil([&] { return home->isWide(); }));
        auto* appearance = new AppearancePage();
        Navigator::of(home)->push(appearance);
        find<QAbstractButton>("themeDarkRow")->click();
        ASSERT_TRUE(spinUntil([] { return Theme::isDark(); }));
        find<QAbstractButton>("threeColumnRow")->click();
        ASSERT_TRUE(spinUntil([&] { return !home->isWide(); }));
        auto* language = new LanguageSettingsPage();
        Navigator::of(home)->push(language);
        find<QAbstractButton>("language_ja")->click();
        ASSERT_TRUE(spinUntil([] { return l10n().profileTitleMe() == japanese("profileTitleMe"); }));
        ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
        return;
    }
    // The second run: no registration, and every choice is back before anything is touched.
    HomePage* home = find<HomePage>();
    ASSERT_NE(home, nullptr) << "the relaunch did not reach home";
    EXPECT_EQ(root->findChild<RegisterPage*>(), nullptr);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(l10n().profileTitleMe(), japanese("profileTitleMe"));
    EXPECT_EQ(root->width(), 1200);
    EXPECT_FALSE(home->isWide()) << "the layout switch was lost";
    auto* appearance = new AppearancePage();
    Navigator::of(home)->push(appearance);
    EXPECT_FALSE(find<SwitchRow>("threeColumnRow")->isOn());
}

// Runs the phase test `test` of this program once per phase, each run a process of its own on one
// home; stops at the first phase that fails.
void runPhases(const char* test, std::initializer_list<const char*> phases, bool leaksAtExit = false) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char* phase : phases) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_RELAUNCH_PHASE"), QString::fromLatin1(phase));
        env.insert(QStringLiteral("CORVANE_RELAUNCH_HOME"), home.path());
        if (leaksAtExit) {
            // A run that quits with replies outstanding leaves their coroutines to the process's end.
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        }
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SettingsRelaunchPhase.") + QString::fromLatin1(test)});
        ASSERT_TRUE(run.waitForFinished(180000)) << phase << " never ended";
        const QByteArray output = run.readAll();
        ASSERT_EQ(run.exitCode(), 0) << phase << ":\n" << output.constData();
        ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << phase << ":\n" << output.constData();
    }
}

TEST(SettingsRelaunch, ThemeLanguageAndLayoutSurviveARelaunch) {
    runPhases("Run", {"write", "read"});
}

// Fills the PIN dialog that `row` opens with `pins` and confirms it; false when the dialog stayed open
// (the page refused).
template <typename Find>
bool answerPinDialog(Find find, QAbstractButton* row, const QStringList& pins) {
    row->click();
    QPointer<QWidget> dialog = find("pinDialog");
    if (dialog.isNull()) {
        return false;
    }
    for (int i = 0; i < pins.size(); ++i) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("pinField%1").arg(i)), pins[i]);
    }
    dialog->findChild<QAbstractButton*>(QStringLiteral("pinDialogConfirm"))->click();
    return spinUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 10000);
}

// The PINs of an earlier run, with auto-lock "Never": this run shows no lock screen, so nothing but
// the settings themselves has loaded the PIN key when they check the PIN to remove both.
TEST_F(SettingsRelaunchPhase, PinRun) {
    const auto widget = [this](const char* name) { return find<QWidget>(name); };
    const auto row = [this](const char* name) { return find<QAbstractButton>(name); };
    const QString pin = QStringLiteral("123456");
    const QString duress = QStringLiteral("999999");
    if (phase == QLatin1String("set")) {
        HomePage* home = registerRobin();
        ASSERT_NE(home, nullptr);
        testing_support::drainEvents();  // the home screen's first lock check, before there is a PIN
        auto* page = new PinBiometricPage();
        Navigator::of(home)->push(page);
        ASSERT_TRUE(answerPinDialog(widget, row("setPinRow"), {pin, pin}));
        ASSERT_TRUE(spinUntil([&] { return page->hasPin(); }));
        ASSERT_TRUE(answerPinDialog(widget, row("duressRow"), {duress, duress}));
        ASSERT_TRUE(spinUntil([&] { return page->hasDuressPin(); }));
        row("autoLockRow")->click();
        row("duration-1")->click();
        ASSERT_TRUE(spinUntil([&] { return page->autoLockMinutes() == -1; }));
        ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
        return;
    }
    HomePage* home = find<HomePage>();
    ASSERT_NE(home, nullptr) << "the relaunch did not reach home";
    testing_support::drainEvents();
    if (phase == QLatin1String("gone")) {
        EXPECT_FALSE(AuthService::hasPin());
        EXPECT_FALSE(AuthService::hasDuressPin());
        return;
    }
    auto* page = new PinBiometricPage();
    Navigator::of(home)->push(page);
    ASSERT_TRUE(spinUntil([&] { return page->hasPin() && page->hasDuressPin(); })) << "the PINs were lost";
    EXPECT_EQ(page->autoLockMinutes(), -1);
    EXPECT_FALSE(Global::lockScreenShowing());
    EXPECT_TRUE(answerPinDialog(widget, row("duressRow"), {pin})) << "the right PIN was refused";
    EXPECT_TRUE(spinUntil([&] { return !page->hasDuressPin(); }));
    EXPECT_TRUE(answerPinDialog(widget, row("removePinRow"), {pin})) << "the right PIN was refused";
    EXPECT_TRUE(spinUntil([&] { return !page->hasPin(); }));
    EXPECT_EQ(root->findChild<LockScreenPage*>(), nullptr) << "a lock screen showed";
    ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
}

TEST(SettingsRelaunch, PinsOfAnEarlierRunAreRemovedWithoutALockScreen) {
    runPhases("PinRun", {"set", "remove", "gone"});
}

// A PIN with "Immediately" set in one run; at the next start the lock is the first thing painted
// over the splash screen: nothing of the home screen shows before it, and it asks for the PIN from its
// first frame. The PIN then opens the home screen.
TEST_F(SettingsRelaunchPhase, LockRun) {
    const QString pin = QStringLiteral("135790");
    if (phase == QLatin1String("set")) {
        HomePage* home = registerRobin();
        ASSERT_NE(home, nullptr);
        testing_support::drainEvents();
        auto* page = new PinBiometricPage();
        Navigator::of(home)->push(page);
        ASSERT_TRUE(answerPinDialog([this](const char* name) { return find<QWidget>(name); },
                                    find<QAbstractButton>("setPinRow"), {pin, pin}));
        ASSERT_TRUE(spinUntil([&] { return page->hasPin(); }));
        find<QAbstractButton>("autoLockRow")->click();
        find<QAbstractButton>("duration0")->click();
        ASSERT_TRUE(spinUntil([&] { return page->autoLockMinutes() == 0; }));
        ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
        return;
    }
    ASSERT_TRUE(spinUntil([&] { return paints.lockPainted; }, 20000)) << "no lock screen was painted";
    if (phase == QLatin1String("refuse")) {
        ASSERT_NO_FATAL_FAILURE(deleteAccountRefused(pin));
        return;
    }
    EXPECT_EQ(paints.homeWidgets, QStringList()) << "painted before the lock";
    EXPECT_EQ(paints.firstLockSubtitle, l10n().enterPinToContinue());
    auto* lock = find<LockScreenPage>();
    ASSERT_NE(lock, nullptr);
    QTest::keyClicks(lock, pin);
    ASSERT_TRUE(spinUntil([&] {
        auto* home = root->findChild<HomePage*>();
        return home != nullptr && home->isVisible() && !Global::lockScreenShowing();
    })) << "the PIN did not open the home screen";
}

TEST(SettingsRelaunch, AtTheNextStartTheLockIsPaintedBeforeAnythingItProtects) {
    runPhases("LockRun", {"set", "locked"});
}

// Delete Account that the core refuses (a folder of the account it may not empty) keeps the account
// whole, its lock included: at the next start the lock is still the first thing painted.
TEST(SettingsRelaunch, ARefusedDeleteAccountKeepsTheLockForTheNextStart) {
    runPhases("LockRun", {"set", "refuse", "locked"});
}

// A logout's SIGTERM the moment after a message is sent and a setting is changed, handled as the
// client handles it: the window closes, the core stops in order, and nothing of either is lost.
TEST_F(SettingsRelaunchPhase, QuitRun) {
    const QString peerDir = home + QStringLiteral("/peer");
    const QString words = QStringLiteral("the last words before the logout");
    if (phase == QLatin1String("write")) {
        HomePage* home = registerRobin();
        ASSERT_NE(home, nullptr);
        const QString me = CurrentUser::get().userId;
        QString peerId;
        {
            // The friend is away from here on, so the message waits in its mailbox for the next run.
            PeerProcess peer(peerDir, QStringLiteral("Sam"));
            ASSERT_TRUE(peer.ready());
            peerId = peer.userId();
            ASSERT_TRUE(peer.requestFriend(me));
            ASSERT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peerId)).ok());
        }
        installChatPages(ShellServices::current());
        auto* chat = new PrivateChatPage(peerId, QStringLiteral("Sam"));
        Navigator::of(home)->push(chat);
        // The chat can send once it knows who the friend is.
        ASSERT_TRUE(spinUntil([&] { return chat->peerInfo().has_value(); }));
        QTest::keyClicks(chat->composer()->field(), words);
        chat->composer()->sendButton()->click();
        auto* appearance = new AppearancePage();
        Navigator::of(home)->push(appearance);
        find<QAbstractButton>("themeDarkRow")->click();
        // No wait for either reply: the signal comes at once, as a logout's does.
        TerminationSignal termination;
        ASSERT_TRUE(termination.installed());
        termination.closeOnRequest(root.get());
        ASSERT_EQ(::raise(SIGTERM), 0);
        QApplication::exec();
        EXPECT_FALSE(root->isVisible());
        quitWithRepliesOutstanding = true;
        return;
    }
    HomePage* home = find<HomePage>();
    ASSERT_NE(home, nullptr) << "the relaunch did not reach home";
    EXPECT_TRUE(Theme::isDark()) << "the last setting was lost";
    PeerProcess peer(peerDir, QStringLiteral("Sam"));
    ASSERT_TRUE(peer.ready());
    EXPECT_FALSE(peer.waitEvent(QStringLiteral("chatMessageNew"), words, 20000).isEmpty())
        << "the last message never reached the friend";
}

TEST(SettingsRelaunch, AMessageAndASettingOfTheMomentBeforeASigtermSurviveIt) {
    runPhases("QuitRun", {"write", "read"}, true);
}

}  // namespace
