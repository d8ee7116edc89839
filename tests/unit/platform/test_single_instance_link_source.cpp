/*
 * Tests the single-instance link source. A running instance listens on a local socket at a given
 * path, later launches forward their deep link or share arguments to it, and the running one emits
 * them as signals. Links are taken from the argument list, an oversized message is dropped, and a
 * stale file at the socket path is replaced. The socket folder is accepted only when it is a
 * private directory of the current user, which is checked over a table of prepared folders both as
 * the runtime directory and as the fallback. Without a folder, nothing listens or forwards.
 */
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
    // The program name is skipped and only the corvane scheme counts, so a link given as the
    // program name and an https URL both give an empty string.
    EXPECT_EQ(SingleInstanceLinkSource::linkFromArguments({"corvane", "--x", "corvane://join?a=1"}),
              QStringLiteral("corvane://join?a=1"));
    EXPECT_EQ(SingleInstanceLinkSource::linkFromArguments({"corvane://join?ignored=program-name"}),
              QString());
    EXPECT_EQ(SingleInstanceLinkSource::linkFromArguments({"corvane", "https://x"}), QString());
}

TEST(SingleInstanceLinkSource, SecondLaunchHandsItsLinkToTheFirst) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/links";
    // Nothing listens yet, so forwarding reports false.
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
    // Events are drained after the first signal, so any extra signal from the empty forward would
    // show up in `received`.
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
    // The message is ten bytes over the limit. The running side closes the connection, which the
    // client sees as going unconnected, and it emits no link.
    client.write(QByteArray(SingleInstanceLinkSource::kMaxLinkBytes + 10, 'a'));
    ASSERT_TRUE(spinUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstanceLinkSource, StaleSocketFileIsReplaced) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/links";
    // A plain file already sits at the socket path, and listening must still succeed.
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
    // The arguments include a non-ASCII letter and a newline. The whole list, program name
    // included, must arrive unchanged through shareArgumentsReceived and not as a link.
    const QStringList arguments{"corvane", "--share-text", QString::fromUtf8("h\xc3\xa9llo\nworld")};
    EXPECT_TRUE(SingleInstanceLinkSource::forwardToRunningInstance(path, {}, arguments));
    ASSERT_TRUE(spinUntil([&] { return !shares.isEmpty(); }));
    EXPECT_EQ(shares.value(0), arguments);
    EXPECT_TRUE(links.isEmpty());
}

// The socket's folder is the session's runtime directory when there is one, else a fixed per-user
// folder of the shared temporary directory, which anyone can create first. Either way only a folder
// that is ours, private and not a link counts; the fallback narrows a folder of ours left open, while a
// runtime directory is taken only as the system made it.
struct PremadeFolder {
    // The case name, used by PrintTo and by the generated test names.
    const char* name;
    // Prepares the folder at `base` and answers the folder to check (`base` unless another one stands
    // for the case); an empty answer skips the case.
    std::function<QString(const QString& base, const QString& tempDir, bool asRuntime)> make;
    // Whether privateDirectoryIn should return this folder when it is offered as the fallback or
    // as the runtime directory.
    bool acceptedAsFallback;
    bool acceptedAsRuntime;
};

// Lets the test framework print the parameter by its name instead of its raw bytes.
void PrintTo(const PremadeFolder& c, std::ostream* os) {
    *os << c.name;
}

// A folder of another user: made and handed over when we are root, else one the system already has
// (root's home is another user's private folder to anyone else). Empty when neither is possible.
QString foreignFolder(const QString& base, bool asRuntime) {
    // As root, the folder is made private and then handed to another owner. If either step fails,
    // the empty answer skips the case.
    if (::geteuid() == 0) {
        if (::mkdir(QFile::encodeName(base).constData(), 0700) != 0 ||
            ::chown(QFile::encodeName(base).constData(), 65534, 65534) != 0) {
            return {};
        }
        return base;
    }
    struct stat st {};
    // Otherwise only the runtime case can use /root, and only when lstat sees a real directory
    // there owned by someone else.
    if (asRuntime && ::lstat("/root", &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != ::geteuid()) {
        return QStringLiteral("/root");
    }
    return {};
}

class SingleInstanceFolder : public ::testing::TestWithParam<std::tuple<PremadeFolder, bool>> {};

TEST_P(SingleInstanceFolder, OnlyAFolderOfOursThatOnlyWeCanEnterCarriesTheSocket) {
    const auto& [folder, asRuntime] = GetParam();
    QTemporaryDir temp;
    // Each case prepares <temp>/corvane-<uid>, the path that the accepted fallback cases expect
    // privateDirectoryIn to return.
    const QString base = temp.path() + QStringLiteral("/corvane-%1").arg(::getuid());
    const QString checked = folder.make(base, temp.path(), asRuntime);
    if (HasFatalFailure()) {
        return;
    }
    if (checked.isEmpty()) {
        GTEST_SKIP() << "this case cannot be made here";
    }
    // As the runtime directory the folder itself is offered; as the fallback, the temporary folder.
    const QString dir = asRuntime ? SingleInstanceLinkSource::privateDirectoryIn(checked, temp.path())
                                  : SingleInstanceLinkSource::privateDirectoryIn({}, temp.path());
    // A rejected folder must yield an empty path, and the message prints any path that was wrongly
    // accepted.
    if (!(asRuntime ? folder.acceptedAsRuntime : folder.acceptedAsFallback)) {
        EXPECT_TRUE(dir.isEmpty()) << dir.toStdString();
        return;
    }
    // An accepted folder must come back as the same path and, after the call, be a real directory
    // with mode 0700 owned by the effective user. For Absent this shows the fallback creates the
    // folder, and for OursButOpen it shows the fallback narrows the mode from 0777.
    ASSERT_EQ(dir, checked);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(checked).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// The six prepared folders run once as the runtime directory and once as the fallback, twelve
// tests in all. Absent is refused only as the runtime directory, since that one is taken as the
// system made it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleInstanceFolder,
    ::testing::Combine(::testing::Values(
                           PremadeFolder{"Absent",
                                         [](const QString& base, const QString&, bool) { return base; }, true,
                                         false},
                           PremadeFolder{"OursAndPrivate",
                                         [](const QString& base, const QString&, bool) {
                                             EXPECT_EQ(::mkdir(QFile::encodeName(base).constData(), 0700), 0);
                                             return base;
                                         },
                                         true, true},
                           PremadeFolder{"OursButOpen",
                                         [](const QString& base, const QString&, bool) {
                                             EXPECT_EQ(::mkdir(QFile::encodeName(base).constData(), 0777), 0);
                                             // chmod follows mkdir because the process umask can
                                             // clear bits from the mode that mkdir was given.
                                             EXPECT_EQ(::chmod(QFile::encodeName(base).constData(), 0777), 0);
                                             return base;
                                         },
                                         true, false},
                           PremadeFolder{"SymlinkToOurFolder",
                                         [](const QString& base, const QString& tempDir, bool) {
                                             const QString target = tempDir + QStringLiteral("/elsewhere");
                                             EXPECT_EQ(::mkdir(QFile::encodeName(target).constData(), 0700),
                                                       0);
                                             // base becomes a link to a private folder of ours,
                                             // and it is refused in both roles.
                                             EXPECT_TRUE(QFile::link(target, base));
                                             return base;
                                         },
                                         false, false},
                           PremadeFolder{
                               "AFile",
                               [](const QString& base, const QString&, bool) {
                                   // A regular file stands where the folder should be. It is
                                   // refused in both roles.
                                   QFile f(base);
                                   EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                                   return base;
                               },
                               false, false},
                           PremadeFolder{"AnotherUsersFolder",
                                         [](const QString& base, const QString&, bool asRuntime) {
                                             return foreignFolder(base, asRuntime);
                                         },
                                         false, false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<PremadeFolder, bool>>& info) {
        // Builds names such as OursButOpenAsFallback.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "AsRuntime" : "AsFallback");
    });

TEST(SingleInstanceLinkSource, WithoutAPrivateFolderLinksAreNotForwarded) {
    // An empty path stands for no private folder. Forwarding and listening both fail, but the
    // launch link is still kept.
    EXPECT_FALSE(SingleInstanceLinkSource::forwardToRunningInstance({}, "corvane://join?a=1"));
    SingleInstanceLinkSource running({}, "corvane://join?first=1");
    EXPECT_FALSE(running.listen());
    EXPECT_EQ(running.initialLink(), QStringLiteral("corvane://join?first=1"))
        << "the launch link still opens";
}
