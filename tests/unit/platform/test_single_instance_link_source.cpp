#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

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

// Without a runtime directory the socket lives in a fixed per-user folder of the shared temporary
// directory, which anyone can create first: only a folder that is ours, private and not a link counts.
struct PremadeFolder {
    const char* name;
    std::function<void(const QString& base, const QString& tempDir)> make;
    bool accepted;
};

void PrintTo(const PremadeFolder& c, std::ostream* os) {
    *os << c.name;
}

class SingleInstanceFolder : public ::testing::TestWithParam<PremadeFolder> {};

TEST_P(SingleInstanceFolder, OnlyAFolderOfOursThatOnlyWeCanEnterCarriesTheSocket) {
    QTemporaryDir temp;
    const QString base = temp.path() + QStringLiteral("/corvane-%1").arg(::getuid());
    GetParam().make(base, temp.path());
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const QString dir = SingleInstanceLinkSource::privateDirectoryIn({}, temp.path());
    if (!GetParam().accepted) {
        EXPECT_TRUE(dir.isEmpty());
        return;
    }
    ASSERT_EQ(dir, base);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(base).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleInstanceFolder,
    ::testing::Values(PremadeFolder{"Absent", [](const QString&, const QString&) {}, true},
                      PremadeFolder{"OursButOpen",
                                    [](const QString& base, const QString&) {
                                        ASSERT_EQ(::mkdir(QFile::encodeName(base).constData(), 0777), 0);
                                        ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0777), 0);
                                    },
                                    true},
                      PremadeFolder{"SymlinkToOurFolder",
                                    [](const QString& base, const QString& tempDir) {
                                        const QString target = tempDir + QStringLiteral("/elsewhere");
                                        ASSERT_EQ(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
                                        ASSERT_TRUE(QFile::link(target, base));
                                    },
                                    false},
                      PremadeFolder{"AFile",
                                    [](const QString& base, const QString&) {
                                        QFile f(base);
                                        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                    },
                                    false},
                      PremadeFolder{"AnotherUsersFolder",
                                    [](const QString& base, const QString&) {
                                        ASSERT_EQ(::mkdir(QFile::encodeName(base).constData(), 0700), 0);
                                        if (::geteuid() != 0) {
                                            GTEST_SKIP() << "making another user's folder needs root";
                                        }
                                        ASSERT_EQ(::chown(QFile::encodeName(base).constData(), 65534, 65534),
                                                  0);
                                    },
                                    false}),
    [](const ::testing::TestParamInfo<PremadeFolder>& info) { return std::string(info.param.name); });

TEST(SingleInstanceLinkSource, WithoutAPrivateFolderLinksAreNotForwarded) {
    EXPECT_FALSE(SingleInstanceLinkSource::forwardToRunningInstance({}, "corvane://join?a=1"));
    SingleInstanceLinkSource running({}, "corvane://join?first=1");
    EXPECT_FALSE(running.listen());
    EXPECT_EQ(running.initialLink(), QStringLiteral("corvane://join?first=1"))
        << "the launch link still opens";
}
