#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <algorithm>
#include <vector>

#include <qcoro/qcorotask.h>

#include "closed_watcher.h"
#include "fake_notification_server.h"
#include "platform/freedesktop_notifier.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Runs the fake server on a connection of its own, so calls really cross the bus.
class FreedesktopNotifierTest : public ::testing::Test {
protected:
    void start(QStringList capabilities) {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no D-Bus session bus";
        }
        serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-notification-server")));
        server = std::make_unique<FakeNotificationServer>(std::move(capabilities));
        ASSERT_TRUE(serverBus->registerObject(
            kPath, server.get(), QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // Tests of other processes on the same bus take the name in turn; wait for it to be free.
        if (!QTest::qWaitFor([&] { return serverBus->registerService(kService); }, 10'000)) {
            GTEST_SKIP() << "another notification server owns the name on this bus";
        }
        // The default session connection delivers signals only once the application's event loop has
        // started, which a test never does; a named connection delivers at once.
        notifier = std::make_unique<FreedesktopNotifier>(clientBus());
    }
    void TearDown() override {
        notifier.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-client"));
        if (serverBus) {
            serverBus->unregisterService(kService);
            serverBus->unregisterObject(kPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
        }
    }
    static QDBusConnection clientBus() {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifier-client"));
    }
    bool show(quint32 id, const char* body) {
        return QCoro::waitFor(
            notifier->show(id, QStringLiteral("Corvane"), QString::fromUtf8(body), QStringLiteral("P:u1")));
    }

    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNotifier> notifier;
};

TEST_F(FreedesktopNotifierTest, ANewerNotificationOfAChatReplacesTheOlder) {
    start({QStringLiteral("body")});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(show(7, "one"));
    ASSERT_TRUE(show(7, "two"));
    ASSERT_TRUE(show(8, "other chat"));
    ASSERT_EQ(server->shown.size(), 3);
    EXPECT_EQ(server->shown[0].replacesId, 0u);
    EXPECT_EQ(server->shown[1].replacesId, server->shown[0].id);
    EXPECT_EQ(server->shown[2].replacesId, 0u);
    EXPECT_NE(server->shown[2].id, server->shown[0].id);
    EXPECT_EQ(server->shown[0].appName, QStringLiteral("Corvane"));
    EXPECT_EQ(server->shown[0].summary, QStringLiteral("Corvane"));
}

// A burst of one chat while the server has not yet answered the first post (delivery catching up after
// a reconnection) stays one notification: what follows waits for the first one's id and replaces it,
// the newest text last. Another chat's post does not wait for it.
TEST_F(FreedesktopNotifierTest, ABurstOfOneChatIsOneNotificationReplacedEvenBeforeTheServerAnswers) {
    start({QStringLiteral("body")});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    server->holdReplies = true;
    const QString payload = QStringLiteral("P:u1");
    std::vector<QCoro::Task<bool>> posts;
    for (const char* text : {"one", "two", "three"}) {
        posts.push_back(notifier->show(7, QStringLiteral("Corvane"), QString::fromUtf8(text), payload));
    }
    posts.push_back(notifier->show(8, QStringLiteral("Corvane"), QStringLiteral("other chat"), payload));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(server->shown.begin(), server->shown.end(),
                               [](const auto& s) { return s.body == QStringLiteral("other chat"); });
        },
        10'000))
        << "another chat's post waited";
    server->holdReplies = false;
    server->release();
    for (auto& post : posts) {
        EXPECT_TRUE(QCoro::waitFor(std::move(post)));
    }
    QList<FakeNotificationServer::Shown> chat;
    for (const auto& s : std::as_const(server->shown)) {
        if (s.body != QStringLiteral("other chat")) {
            chat.append(s);
        }
    }
    ASSERT_GE(chat.size(), 2);
    EXPECT_EQ(chat[0].body, QStringLiteral("one"));
    for (qsizetype i = 1; i < chat.size(); ++i) {
        EXPECT_EQ(chat[i].replacesId, chat[0].id) << chat[i].body.toStdString() << " posted a second one";
    }
    EXPECT_EQ(chat.last().body, QStringLiteral("three"));
}

TEST_F(FreedesktopNotifierTest, EscapesTheBodyForAMarkupServer) {
    start({QStringLiteral("body"), QStringLiteral("body-markup")});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(show(1, "<b>hi</b> & <a href=\"x\">"));
    ASSERT_EQ(server->shown.size(), 1);
    EXPECT_EQ(server->shown[0].body,
              QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;"));
}

TEST_F(FreedesktopNotifierTest, LeavesTheBodyAloneForAPlainTextServer) {
    start({QStringLiteral("body")});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(show(1, "<b>hi</b> & co"));
    EXPECT_EQ(server->shown.value(0).body, QStringLiteral("<b>hi</b> & co"));
}

TEST_F(FreedesktopNotifierTest, AClosedNotificationIsNotReplacedButPostedAnew) {
    start({QStringLiteral("body")});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(show(5, "one"));
    ClosedWatcher watcher;
    ASSERT_TRUE(clientBus().connect(QString(), kPath, kService, QStringLiteral("NotificationClosed"),
                                    &watcher, SLOT(onClosed(uint, uint))));
    server->CloseNotification(server->shown[0].id);
    // The closing signal travels over the bus to every receiver on the client's connection at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.closed; }, 5000));
    ASSERT_TRUE(show(5, "two"));
    EXPECT_EQ(server->shown.value(1).replacesId, 0u);
}

TEST(FreedesktopNotifierNoBus, ReportsFailureWithoutABus) {
    FreedesktopNotifier notifier(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(QCoro::waitFor(notifier.show(1, QStringLiteral("t"), QStringLiteral("b"), QString())));
}

}  // namespace
