#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include "await_task.h"
#include "platform/single_instance_link_source.h"

using testing_support::spinUntil;

TEST(SingleInstanceLinkSource, LinkFromArguments) {
    EXPECT_EQ(SingleInstanceLinkSource::linkFromArguments({"corvane", "--x", "corvane://join?a=1"}),
              QStringLiteral("corvane://join?a=1"));
    EXPECT_EQ(SingleInstanceLinkSource::linkFromArguments({"corvane://join?ignored=program-name"}),
              QString());
    EXPECT_EQ(SingleInstanceLinkSource::linkFromArguments({"corvane", "https://x"}), QString());
}

TEST(SingleInstanceLinkSource, SecondLaunchHandsItsLinkToTheFirst) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/links";
    EXPECT_FALSE(SingleInstanceLinkSource::forwardToRunningInstance(path, "corvane://join?a=1"));

    SingleInstanceLinkSource running(path, "corvane://join?first=1");
    ASSERT_TRUE(running.listen());
    EXPECT_EQ(running.initialLink(), QStringLiteral("corvane://join?first=1"));
    // Only the owner may connect.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    QStringList received;
    QObject::connect(&running, &DeepLinkSource::linkReceived, [&](const QString& l) { received.append(l); });

    EXPECT_TRUE(SingleInstanceLinkSource::forwardToRunningInstance(path, "corvane://join?second=2"));
    EXPECT_TRUE(SingleInstanceLinkSource::forwardToRunningInstance(path, {}));  // only wakes it
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    testing_support::drainEvents();
    EXPECT_EQ(received, QStringList{"corvane://join?second=2"});
}

TEST(SingleInstanceLinkSource, OversizedLinkIsDropped) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/links";
    SingleInstanceLinkSource running(path, {});
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &DeepLinkSource::linkReceived, [&](const QString& l) { received.append(l); });
    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write(QByteArray(SingleInstanceLinkSource::kMaxLinkBytes + 10, 'a'));
    ASSERT_TRUE(spinUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstanceLinkSource, StaleSocketFileIsReplaced) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/links";
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstanceLinkSource running(path, {});
    EXPECT_TRUE(running.listen());
}

TEST(SingleInstanceLinkSource, ASecondLaunchHandsOverItsSharedItems) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/links";
    SingleInstanceLinkSource running(path, {});
    ASSERT_TRUE(running.listen());
    QStringList links;
    QList<QStringList> shares;
    QObject::connect(&running, &DeepLinkSource::linkReceived, [&](const QString& l) { links.append(l); });
    QObject::connect(&running, &SingleInstanceLinkSource::shareArgumentsReceived,
                     [&](const QStringList& a) { shares.append(a); });
    const QStringList arguments{"corvane", "--share-text", QString::fromUtf8("h\xc3\xa9llo\nworld")};
    EXPECT_TRUE(SingleInstanceLinkSource::forwardToRunningInstance(path, {}, arguments));
    ASSERT_TRUE(spinUntil([&] { return !shares.isEmpty(); }));
    EXPECT_EQ(shares.value(0), arguments);
    EXPECT_TRUE(links.isEmpty());
}
