// The two roads out of an account on this device, "Delete Account" and the duress PIN, taken through
// the screens after a friend has written, against each answer of the core's wipe: what stays behind
// (the identity, the PIN key, the client's own copies in its cache, the core's files), what the user is
// told, and where the client lands.
#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_storage.h"
#include "libso/core_api_system.h"
#include "libso/kvstore_public.h"
#include "libso/timeout_scheduler.h"
#include "local_http_server.h"
#include "models/message.h"
#include "models/user.h"
#include "obeying_file_permissions.h"
#include "pages/chat/chat_attachments.h"
#include "pages/security/account_security_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/security_services.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/message_list_page.h"
#include "peer_process.h"
#include "real_core_shell.h"
#include "services/auth_service.h"
#include "services/detached.h"
#include "services/file_service.h"
#include "services/local_data_wipe.h"
#include "ui/network_image_cache.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "widgets/general_avatar.h"
#include "widgets/media/drag_out.h"

using testing_support::spinUntil;

namespace {

enum class Road { deleteAccount, duressPin };

class LocalDataWipeTest : public RealCoreShellTest {
protected:
    static constexpr const char* kPin = "135790";
    static constexpr const char* kDuressPin = "246802";

    void SetUp() override {
        RealCoreShellTest::SetUp();
        installSecurityServices();
        AuthService::resetForTest();
    }
    void TearDown() override {
        AuthService::resetForTest();
        RealCoreShellTest::TearDown();
    }

    // Registers, befriends a corvane-peer friend and waits for its message to be stored here.
    HomePage* accountWithAFriendsMessage(PeerProcess& peer) {
        HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
        if (home == nullptr || !peer.ready()) {
            return nullptr;
        }
        const QString me = CurrentUser::get().userId;
        EXPECT_TRUE(peer.requestFriend(me));
        EXPECT_TRUE(testing_support::await(CoreApi::Http::acceptFriend(peer.userId())).ok());
        EXPECT_TRUE(peer.sendText(me, QStringLiteral("keep this safe")));
        const bool arrived = spinUntil([&] {
            ConversationListModel* model = home->messageList()->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->rowAt(row)->conversation.chatId == peer.userId()) {
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(arrived) << "the friend's message never arrived";
        return arrived ? home : nullptr;
    }

    // Every file under the client's data folder that belongs to an account, and every file in its cache
    // folder but the picture cache's (emptied) index.
    QStringList accountFiles() const { return coreFiles() + cachedFiles(); }
    // The files the core keeps for accounts: their folders and their received files.
    static QStringList coreFiles() {
        return filesIn(QStandardPaths::AppDataLocation, [](const QString& path) {
            return path.contains(QLatin1String("/accounts/")) || path.contains(QLatin1String("/users/"));
        });
    }
    static QStringList cachedFiles() {
        return filesIn(QStandardPaths::CacheLocation, [](const QString& path) {
            return !path.contains(QLatin1String("/network_images/index.sqlite"));
        });
    }
    static QStringList filesIn(QStandardPaths::StandardLocation location,
                               const std::function<bool(const QString&)>& counts) {
        QStringList out;
        QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (counts(path)) {
                out << path;
            }
        }
        return out;
    }

    // The client's own copies in its cache, made as the screens make them: a drawing as the board sends
    // it, a file staged for a drag out of the chat, a video's thumbnail, and the picture cache opened.
    void leaveClientCopies() {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        ASSERT_FALSE(ChatAttachments::writeDrawing(png).isEmpty());
        const QString photo = dir.path() + QStringLiteral("/photo.png");
        ASSERT_TRUE(picture.save(photo));
        ASSERT_EQ(DragOut::stage(DragOut::stagingDir(), {{photo, QStringLiteral("photo.png")}}).size(), 1);
        const QString video = dir.path() + QStringLiteral("/clip.mp4");
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                    {"-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=64x48:duration=1:rate=5", "-pix_fmt", "yuv420p", video}),
                  0);
        ASSERT_FALSE(testing_support::await(FileService().getVideoThumbnail(video)).isEmpty());
        NetworkImageCache::shared();
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        ASSERT_FALSE(QDir(cache + QStringLiteral("/tmp")).isEmpty());
        ASSERT_FALSE(QDir(cache + QStringLiteral("/drag")).isEmpty());
    }

    // Delete Account on the account-security page: its row, the word ZERO and RESET NOW.
    void deleteThroughTheDialog() {
        auto* page = new AccountSecurityPage();
        navigator->push(page);
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("deleteAccountRow")),
                          Qt::LeftButton);
        auto* zero = inDialog<QLineEdit>(QStringLiteral("zeroField"));
        ASSERT_NE(zero, nullptr);
        // Typed where the keyboard is as soon as the dialog shows, with no click on the field first.
        QWidget* keyboard = window.focusWidget();
        ASSERT_EQ(keyboard, zero) << "the keyboard is at "
                                  << (keyboard ? keyboard->objectName().toStdString() : "nothing");
        QTest::keyClicks(keyboard, QStringLiteral("ZERO"));
        QTest::mouseClick(dialogButton(QStringLiteral("resetNow")), Qt::LeftButton);
    }

    // The PIN and the duress PIN, set.
    void setPins() {
        ASSERT_TRUE(testing_support::await(AuthService::prepare()));
        ASSERT_TRUE(testing_support::await(AuthService::setPin(QString::fromLatin1(kPin))));
        ASSERT_TRUE(testing_support::await(AuthService::setDuressPin(QString::fromLatin1(kDuressPin))));
    }
    // The road, taken through its screens; Delete Account asks for the PIN on the lock screen first.
    void takeTheRoad(Road road) {
        if (road == Road::deleteAccount) {
            deleteThroughTheDialog();
        } else {
            navigator->push(new LockScreenPage(false));
        }
        auto* lock = waitForTop<LockScreenPage>();
        ASSERT_NE(lock, nullptr);
        ASSERT_TRUE(spinUntil([&] { return lock->isVisible() && lock->hasPin(); }));
        QTest::keyClicks(lock, QString::fromLatin1(road == Road::deleteAccount ? kPin : kDuressPin));
    }

    // The registration screen alone, with nothing over it, no user and no account open in the core.
    void expectAtRegistration() {
        ASSERT_NE(waitForTop<RegisterPage>(), nullptr)
            << "the client did not go back to registration; on top: "
            << (navigator->top() ? navigator->top()->metaObject()->className() : "nothing") << " of "
            << navigator->depth();
        EXPECT_EQ(navigator->depth(), 1);
        // Nothing covers the registration screen: the window's overlay holds nothing but what is told
        // at its top, and the nickname field is what a click on it reaches.
        TopCapsule* said = currentTopCapsule();
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            if (said != nullptr && (entry == said || entry->isAncestorOf(said))) {
                continue;
            }
            EXPECT_FALSE(entry->isVisible())
                << "still over registration: " << entry->objectName().toStdString();
        }
        ASSERT_TRUE(spinUntil([&] { return !navigator->isAnimating(); }));
        auto* nickname = navigator->top()->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
        ASSERT_NE(nickname, nullptr);
        const QWidget* reached = window.childAt(nickname->mapTo(&window, nickname->rect().center()));
        EXPECT_TRUE(reached == nickname || nickname->isAncestorOf(reached))
            << "a click on the nickname reaches "
            << (reached ? reached->objectName().toStdString() : "nothing");
        EXPECT_FALSE(CurrentUser::has());
        // The core holds no account any more: account calls are refused.
        EXPECT_FALSE(CoreApi::Ws::getConnectionStatus().ok());
    }

    void expectNothingLeft(const QString& formerId) {
        expectAtRegistration();
        EXPECT_TRUE(keychain->entries().isEmpty()) << keychain->entries().keys().join(' ').toStdString();
        EXPECT_TRUE(accountFiles().isEmpty()) << accountFiles().join('\n').toStdString();
        EXPECT_FALSE(formerId.isEmpty());
    }
};

// The keychain refuses to let the identity go after the core has wiped: the client says the deletion
// failed, does not go to registration as if the account were gone, and once the keychain answers
// again the account opens from the splash screen and a second deletion takes everything.
TEST_F(LocalDataWipeTest, AKeychainThatKeepsTheIdentitySaysSoAndASecondDeletionFinishes) {
    HomePage* home = registerThroughTheScreens(QStringLiteral("Robin"));
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    keychain->setFailing(true);
    deleteThroughTheDialog();
    const QString failed = l10n().deleteFailed(QString());
    EXPECT_TRUE(spinUntil([&] {
        TopCapsule* said = currentTopCapsule();
        return said != nullptr && said->message().startsWith(failed) &&
               said->message().size() > failed.size();
    })) << "the failure was not told";
    EXPECT_TRUE(keychain->entries().contains(QStringLiteral("orlimo_identity")));
    // The splash cannot read the keychain either: it offers Retry, never registration.
    QAbstractButton* retry = dialogButton(QStringLiteral("splashRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(window.findChild<RegisterPage*>(), nullptr);

    keychain->setFailing(false);
    retry->click();
    ASSERT_NE(waitForTop<HomePage>(), nullptr) << "the account that stayed did not open again";
    EXPECT_EQ(CurrentUser::get().userId, me);
    deleteThroughTheDialog();
    expectNothingLeft(me);
}

enum class CoreAnswer {
    wipes,
    refuses,    // something in the account it may not remove: the core says it failed; for Delete
                // Account it removes nothing, for the duress PIN all it can
    failsLate,  // a removal fails only after every file was found removable: the account is gone
    timesOut,   // the core works on after the client stopped waiting
};
enum class Lands { registration, theAccount };
// What the core may not remove: a folder of the account it may read but not empty, or, through the
// core's test hook, one file or folder refused as an immutable one is, which no access check sees.
enum class Held { nothing, readOnlyFolder, receivedPicture, database, accountsFolder, accountFolder };

// One road against one answer of the core: what is left, what is told, where the client lands.
struct WipeRow {
    const char* name;
    Road road;
    CoreAnswer core;
    Held held;
    bool identityLeft;
    bool pinKeyLeft;
    bool cachedCopiesLeft;
    // The files the core may not remove stay in their place. Where the client lands at registration,
    // nothing else of the core's files is left.
    bool heldFileLeft;
    bool toldDeleteFailed;
    Lands lands;
};

void PrintTo(const WipeRow& row, std::ostream* out) {
    *out << row.name;
}

// name, road, the core's answer, what it may not remove | left: identity, PIN key, cached copies, held
// file | told | lands
const WipeRow kWipeRows[] = {
    {"DeleteAccountWipes", Road::deleteAccount, CoreAnswer::wipes, Held::nothing, false, false, false, false,
     false, Lands::registration},
    // The user asked and may try again: the account opens again whole, its history and its lock
    // included, and is told; wherever the refusal is.
    {"DeleteAccountRefused", Road::deleteAccount, CoreAnswer::refuses, Held::readOnlyFolder, true, true, true,
     true, true, Lands::theAccount},
    {"DeleteAccountRefusedAPicture", Road::deleteAccount, CoreAnswer::refuses, Held::receivedPicture, true,
     true, true, true, true, Lands::theAccount},
    {"DeleteAccountRefusedTheDatabase", Road::deleteAccount, CoreAnswer::refuses, Held::database, true, true,
     true, true, true, Lands::theAccount},
    {"DeleteAccountRefusedTheAccounts", Road::deleteAccount, CoreAnswer::refuses, Held::accountsFolder, true,
     true, true, true, true, Lands::theAccount},
    // Gone from its place, the account cannot open again: its lock and identity go, and the user is
    // told what was left.
    {"DeleteAccountFailedLate", Road::deleteAccount, CoreAnswer::failsLate, Held::receivedPicture, false,
     false, false, false, true, Lands::registration},
    {"DuressPinWipes", Road::duressPin, CoreAnswer::wipes, Held::nothing, false, false, false, false, false,
     Lands::registration},
    // Whoever forced the unlock finds no account and no word of a failure, whatever the core kept.
    {"DuressPinRefused", Road::duressPin, CoreAnswer::refuses, Held::readOnlyFolder, false, false, false,
     true, false, Lands::registration},
    {"DuressPinRefusedAPicture", Road::duressPin, CoreAnswer::refuses, Held::receivedPicture, false, false,
     false, true, false, Lands::registration},
    {"DuressPinRefusedTheDatabase", Road::duressPin, CoreAnswer::refuses, Held::database, false, false, false,
     true, false, Lands::registration},
    {"DuressPinRefusedTheAccount", Road::duressPin, CoreAnswer::refuses, Held::accountFolder, false, false,
     false, true, false, Lands::registration},
    {"DuressPinTimedOut", Road::duressPin, CoreAnswer::timesOut, Held::nothing, false, false, false, false,
     false, Lands::registration},
};

// Ends the client's wait for the core's wipe at once, as when the core works longer than the client
// waits; every other wait runs on Qt's timers as in use.
class WipeWaitEndsAtOnce : public TimeoutScheduler {
public:
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
        if (delay != std::chrono::seconds(LocalDataWipe::kWipeTimeoutSeconds)) {
            return timers_->schedule(delay, std::move(fire));
        }
        return timers_->schedule(std::chrono::milliseconds(0), [this, fire = std::move(fire)] {
            ended = true;
            fire();
        });
    }
    bool ended = false;

private:
    std::shared_ptr<TimeoutScheduler> timers_ = TimeoutScheduler::qtTimers();
};

class WipeRoads : public LocalDataWipeTest, public testing::WithParamInterface<WipeRow> {
protected:
    void SetUp() override {
        // Before the core starts its threads, which take this thread's rights: as root, the core would
        // empty a read-only folder all the same.
        if (GetParam().held == Held::readOnlyFolder) {
            obeying.emplace();
            ASSERT_TRUE(obeying->ok());
        }
        LocalDataWipeTest::SetUp();
        if (GetParam().core == CoreAnswer::timesOut) {
            waits = std::make_shared<WipeWaitEndsAtOnce>();
            HandlerAsync::setScheduler(waits);
        }
    }
    void TearDown() override {
        qunsetenv(kRefuse);
        if (!held.isEmpty()) {
            QFile::setPermissions(held, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        LocalDataWipeTest::TearDown();
        HandlerAsync::setScheduler(nullptr);
        obeying.reset();
    }

    // The account's own folder in the core's data.
    static QString accountFolder(const QString& userId) {
        const QString suffix = QStringLiteral("/corvane/accounts/") + userId;
        QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::Dirs,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString account = it.next();
            if (account.endsWith(suffix)) {
                return account;
            }
        }
        return {};
    }

    // A folder in the account's own that the core may read but not empty; its file's path.
    QString holdAFolderOfTheAccount(const QString& userId) {
        const QString account = accountFolder(userId);
        if (account.isEmpty()) {
            return {};
        }
        held = account + QStringLiteral("/held");
        const QString file = held + QStringLiteral("/kept.txt");
        QFile out(file);
        if (!QDir().mkpath(held) || !out.open(QIODevice::WriteOnly) || out.write("kept") != 4) {
            return {};
        }
        out.close();
        QFile::setPermissions(held, QFile::ReadOwner | QFile::ExeOwner);
        return file;
    }

    // A picture the friend sends, once it has arrived here; its file.
    QString receiveAPicture(PeerProcess& peer, const QString& me) {
        const QString picture = dir.path() + QStringLiteral("/peer/sky.png");
        QFile out(picture);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(pngBytes(QColor(10, 120, 200), QSize(40, 30))) <= 0) {
            return {};
        }
        out.close();
        const QJsonObject sent =
            peer.call(QStringLiteral("net.startSendAsset"), QJsonObject{{"chat_type", "P"},
                                                                        {"chat_id", me},
                                                                        {"file_path", picture},
                                                                        {"content_type", "image"},
                                                                        {"original", false},
                                                                        {"duration", 0},
                                                                        {"effect", ""}});
        EXPECT_EQ(sent.value("code").toInt(-1), 0);
        // Arrived once its message says so: a download under way keeps its bytes elsewhere first.
        const bool done = spinUntil(
            [&] {
                const auto messages = CoreApi::Storage::getMessages(peer.userId());
                return messages.ok() &&
                       std::any_of(messages.data->begin(), messages.data->end(), [](const Message& m) {
                           return m.contentType == QLatin1String("image") &&
                                  m.assetStatus == QLatin1String("done");
                       });
            },
            30000);
        const QStringList files = filesIn(QStandardPaths::AppDataLocation, [&](const QString& path) {
            return path.contains(QStringLiteral("/users/") + me + QStringLiteral("/files/"));
        });
        EXPECT_TRUE(done && files.size() == 1) << files.join('\n').toStdString();
        return done && files.size() == 1 ? files.front() : QString();
    }

    // What the core is to refuse for this row; the files that stay where they are when it is refused.
    QStringList holdWhatTheRowSays(PeerProcess& peer, const QString& me) {
        const WipeRow& row = GetParam();
        QString path;
        switch (row.held) {
            case Held::nothing:
                return {};
            case Held::readOnlyFolder:
                return {holdAFolderOfTheAccount(me)};
            case Held::receivedPicture:
                path = receiveAPicture(peer, me);
                break;
            case Held::database:
                path = accountFolder(me) + QStringLiteral("/account.db");
                break;
            case Held::accountsFolder:
                path = QFileInfo(accountFolder(me)).path();
                break;
            case Held::accountFolder:
                path = accountFolder(me);
                break;
        }
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            return {};
        }
        qputenv(kRefuse,
                ((row.core == CoreAnswer::failsLate ? QStringLiteral("late:") : QString()) + path).toUtf8());
        // A refused folder keeps what it holds itself.
        QStringList stay;
        if (QFileInfo(path).isDir()) {
            for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::Files | QDir::Hidden)) {
                stay << entry.filePath();
            }
        } else {
            stay << path;
        }
        // A database's own companions come and go with it.
        stay.removeIf([](const QString& file) {
            return file.endsWith(QLatin1String("-wal")) || file.endsWith(QLatin1String("-shm"));
        });
        return stay;
    }

    static constexpr const char* kRefuse = "CORVANE_CORE_REFUSE_REMOVAL";
    std::optional<ObeyingFilePermissions> obeying;
    std::shared_ptr<WipeWaitEndsAtOnce> waits;
    QString held;
};

TEST_P(WipeRoads, LeaveTellAndLandAsTheTableSays) {
    const WipeRow& row = GetParam();
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    HomePage* home = accountWithAFriendsMessage(peer);
    ASSERT_NE(home, nullptr);
    const QString me = CurrentUser::get().userId;
    ASSERT_NO_FATAL_FAILURE(setPins());
    const QString identity = QStringLiteral("orlimo_identity");
    const QString pinKey = QString::fromLatin1(AuthService::kPinKeyEntry);
    ASSERT_TRUE(keychain->entries().contains(identity) && keychain->entries().contains(pinKey));
    leaveClientCopies();
    const QStringList heldFiles = holdWhatTheRowSays(peer, me);
    ASSERT_EQ(heldFiles.isEmpty(), row.held == Held::nothing || row.held == Held::accountsFolder);

    ASSERT_NO_FATAL_FAILURE(takeTheRoad(row.road));

    // Where the client lands.
    if (row.lands == Lands::registration) {
        expectAtRegistration();
    } else {
        HomePage* again = waitForTop<HomePage>();
        ASSERT_NE(again, nullptr) << "the account did not open again";
        EXPECT_EQ(CurrentUser::get().userId, me);
        // Whole: the friend's conversation is there as it was, with his message, and so is the lock.
        EXPECT_TRUE(spinUntil([&] { return again->messageList()->model()->rowCount() > 0; }))
            << "the account opened again emptied";
        const auto messages = CoreApi::Storage::getMessages(peer.userId());
        ASSERT_TRUE(messages.ok());
        EXPECT_TRUE(std::any_of(messages.data->begin(), messages.data->end(), [](const Message& m) {
            return m.parsedContent().text == QLatin1String("keep this safe");
        })) << "the friend's message was lost";
        EXPECT_TRUE(AuthService::hasPin()) << "the account opened again without its lock";
    }
    if (waits) {
        EXPECT_TRUE(waits->ended) << "the core answered before the client stopped waiting";
        // The core's wipe goes on after the client stopped waiting for it.
        EXPECT_TRUE(spinUntil([] { return coreFiles().isEmpty(); })) << coreFiles().join('\n').toStdString();
    }

    // What is told.
    const QString failed = l10n().deleteFailed(QString());
    if (row.toldDeleteFailed) {
        EXPECT_TRUE(spinUntil([&] {
            TopCapsule* said = currentTopCapsule();
            return said != nullptr && said->message().startsWith(failed) &&
                   said->message().size() > failed.size();
        })) << "the failure was not told";
    } else {
        TopCapsule* said = currentTopCapsule();
        EXPECT_TRUE(said == nullptr || !said->isVisible()) << said->message().toStdString();
    }

    // What is left.
    EXPECT_EQ(keychain->entries().contains(identity), row.identityLeft);
    EXPECT_EQ(keychain->entries().contains(pinKey), row.pinKeyLeft);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (row.cachedCopiesLeft) {
        EXPECT_FALSE(QDir(cache + QStringLiteral("/tmp")).isEmpty());
        EXPECT_FALSE(QDir(cache + QStringLiteral("/drag")).isEmpty());
    } else {
        EXPECT_TRUE(cachedFiles().isEmpty()) << cachedFiles().join('\n').toStdString();
    }
    for (const QString& file : heldFiles) {
        EXPECT_EQ(QFile::exists(file), row.heldFileLeft) << file.toStdString();
    }
    if (row.lands == Lands::registration) {
        QStringList left = row.heldFileLeft ? heldFiles : QStringList();
        left.sort();
        QStringList found = coreFiles();
        found.sort();
        EXPECT_EQ(found, left) << found.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(RoadByCoreAnswer, WipeRoads, testing::ValuesIn(kWipeRows),
                         [](const testing::TestParamInfo<WipeRow>& info) { return info.param.name; });

// Pictures are on their way when the wipe begins: the core and the client's picture cache are both
// downloading the picture of a link the friend sent, and it arrives while the account closes. The
// friend's row goes on painting his own picture until the window starts again, as rows do whenever
// the list changes, and so asks for it again once its record is gone. Afterwards nothing of the
// account is on disk or in the public store.
class WipeWithAPictureInFlight : public LocalDataWipeTest, public testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        LocalDataWipeTest::SetUp();
        installUiBridgeBindings(&bindings);
        realRestart = LocalDataWipe::restart;
    }
    void TearDown() override {
        LocalDataWipe::restart = realRestart;
        LocalDataWipeTest::TearDown();
        GeneralAvatar::setSources({});
    }

    // Every file under the test's home but the relay's and the friend's, which are other machines.
    QStringList filesLeft() const {
        QStringList out;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        const QString relay = qEnvironmentVariable("CORVANE_RELAY_DIR");
        const QString peer = dir.path() + QStringLiteral("/peer");
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(relay + QLatin1Char('/')) && !path.startsWith(peer + QLatin1Char('/'))) {
                out << path.mid(dir.path().size());
            }
        }
        out.sort();
        return out;
    }
    // Every key of the public store, as its file holds them.
    QStringList publicKeys() const {
        QStringList keys;
        const QString file = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                             QStringLiteral("/corvane/public.db");
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("publicKeys"));
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            EXPECT_TRUE(db.open()) << file.toStdString();
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT key FROM kv ORDER BY key")));
            while (q.next()) {
                keys << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("publicKeys"));
        return keys;
    }

    QObject bindings;
    std::function<void(QWidget*)> realRestart;
};

TEST_P(WipeWithAPictureInFlight, LeavesNothingOfTheAccount) {
    const Road road = GetParam();
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
    QPointer<HomePage> home = accountWithAFriendsMessage(peer);
    ASSERT_NE(home, nullptr);
    ASSERT_NO_FATAL_FAILURE(setPins());

    // His picture, uploaded to the relay, is recorded here once his row has asked for it.
    const QString picture = dir.path() + QStringLiteral("/peer/sam.png");
    {
        QFile out(picture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) &&
                    out.write(pngBytes(QColor(20, 90, 200), QSize(48, 48))) > 0);
    }
    const QString avatar =
        peer.call(QStringLiteral("http.uploadAvatar"), QJsonObject{{"local_file_path", picture}})
            .value("data")
            .toObject()
            .value("cdn_url")
            .toString();
    ASSERT_FALSE(avatar.isEmpty());
    const QJsonObject edited =
        peer.call(QStringLiteral("storage.http.updateMyProfile"),
                  QJsonObject{{"nickname", "Sam"}, {"info", ""}, {"address", ""}, {"avatar_url", avatar}});
    ASSERT_EQ(edited.value("code").toInt(-1), 0);
    const auto recorded = [](const QString& key) {
        return !KVStorePublic::get<QString>(key, [](const QJsonValue& v) { return v.toString(); })
                    .value_or(QString())
                    .isEmpty();
    };
    ASSERT_TRUE(spinUntil([&] { return recorded(QStringLiteral("userAvatarPath:") + avatar); }, 20'000))
        << "his row never asked for his picture";

    // The picture of a link he sent is being downloaded, by the core and by the picture cache, as his
    // message's preview asks for it.
    LocalHttpServer server;
    const QString path = QStringLiteral("/preview.png");
    server.set(path, {200, pngBytes(QColor(200, 40, 40), QSize(48, 48)), "image/png", /*hang=*/true});
    const QString preview = server.url(path);
    runDetached(
        [](QString url) -> QCoro::Task<> {
            co_await CoreApi::Public::downloadAndKVStorePreview(url);
        }(preview),
        "preview download");
    NetworkImageCache::shared()->fetch(preview);
    ASSERT_TRUE(spinUntil([&] { return server.hits(path) >= 2; })) << server.hits(path);

    QPointer<QWidget> rows = home->messageList()->listView()->viewport();
    const auto paintRows = [rows] {
        if (rows) {
            rows->grab();
        }
    };
    LocalDataWipe::restart = [this, paintRows](QWidget* window) {
        paintRows();  // the last frame of the account's window
        realRestart(window);
    };
    ASSERT_NO_FATAL_FAILURE(takeTheRoad(road));

    // The link's picture arrives once the core has closed the account for its wipe.
    bool released = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            paintRows();
            if (!released && LocalDataWipe::running() && !CoreApi::Ws::getConnectionStatus().ok()) {
                server.release(path);
                released = true;
            }
            return qobject_cast<RegisterPage*>(navigator->top()) != nullptr;
        },
        30'000));
    ASSERT_TRUE(released) << "the wipe ended before the picture could arrive";
    expectAtRegistration();
    // Whatever was asked for meanwhile has been answered.
    ASSERT_TRUE(spinUntil([] { return HandlerAsync::pendingCount() == 0; }));
    testing_support::drainEvents();

    EXPECT_TRUE(keychain->entries().isEmpty()) << keychain->entries().keys().join(' ').toStdString();
    // Only the public store's own file, emptied, is left.
    for (const QString& file : filesLeft()) {
        EXPECT_TRUE(file.contains(QLatin1String("/corvane/public.db")) ||
                    file.endsWith(QLatin1String("/network_images/index.sqlite")))
            << "left: " << file.toStdString();
    }
    const QStringList keys = publicKeys();
    for (const QString& key : keys) {
        EXPECT_FALSE(key.contains(avatar) || key.contains(preview) ||
                     key.startsWith(QLatin1String("userAvatarPath:")) ||
                     key.startsWith(QLatin1String("previewImagePath:")))
            << "the public store kept " << key.toStdString();
    }
    EXPECT_TRUE(keys.isEmpty()) << "the public store holds " << keys.join(' ').toStdString();
    EXPECT_FALSE(NetworkImageCache::shared()->isIndexed(preview));
}

INSTANTIATE_TEST_SUITE_P(BothRoads, WipeWithAPictureInFlight,
                         testing::Values(Road::deleteAccount, Road::duressPin),
                         [](const testing::TestParamInfo<Road>& info) {
                             return info.param == Road::deleteAccount ? "DeleteAccount" : "DuressPin";
                         });

}  // namespace
