// A change of language reaches every screen at once: the tabs the home screen keeps alive, the right
// panel, and an open screen of every area, against the real core with a friend played by corvane-peer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>

#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "libso/handler_async.h"
#include "libso/kv_accessors.h"
#include "libso/native_handler.h"
#include "models/user.h"
#include "orlimo_app.h"
#include "pages/calls/calls_services.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/forward_message.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/contacts_services.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/groups/group_admin_manage_page.h"
#include "pages/groups/group_banned_members_page.h"
#include "pages/groups/group_join_requests_page.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/group_screens.h"
#include "pages/media/full_screen_gallery_page.h"
#include "pages/media/voice_recorder_widget.h"
#include "pages/polls/poll_detail_page.h"
#include "pages/polls/poll_screens.h"
#include "pages/security/advanced_mnemonic_page.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/mnemonic_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/security/security_services.h"
#include "pages/settings/about_page.h"
#include "pages/settings/appearance_page.h"
#include "pages/settings/faq_page.h"
#include "pages/settings/language_settings_page.h"
#include "pages/settings/notification_settings_page.h"
#include "pages/settings/settings_services.h"
#include "pages/shell/message_search_page.h"
#include "pages/shell/register_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "peer_process.h"
#include "platform/camera_source.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "real_core_shell.h"
#include "stale_texts.h"
#include "widgets/home_destinations.h"

using testing_support::spinUntil;

namespace {

// The wait in pickJapanese compares catalogue addresses, so these lookups are relied on to return
// the same object for a locale each time; every stale-text check passes English as the old
// catalogue.
const AppLocalizations& english() {
    return localizationsForLocale(AppLocale(QStringLiteral("en")));
}
// The catalogue being switched to; every stale-text check passes it after English as the new one.
const AppLocalizations& japanese() {
    return localizationsForLocale(AppLocale(QStringLiteral("ja")));
}

// The real root window (stored language, first route, every area's screens) on the real core.
class LanguageSwitch : public ::testing::Test {
protected:
    // The core is opened on the fresh temporary folder first, so every service installed after it
    // and the root window shown last work against that core.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        openRealCore(dir.path(), std::make_shared<MemorySecureKeyStore>());
        // Screens that open a camera get a fake source instead of a device.
        CameraSource::setFactory([] { return std::make_unique<FakeCameraSource>(false); });
        // A copy of the shell services taken before the stubs below, which TearDown writes back so
        // the stubs do not leak into other tests.
        saved = ShellServices::current();
        // Notifications and the call service are replaced by coroutines that finish at once.
        ShellServices::current().startNotifications = []() -> QCoro::Task<> { co_return; };
        ShellServices::current().startCallService = []() -> QCoro::Task<> { co_return; };
        installChatPages(ShellServices::current());
        installContactsServices();
        installPollServices();
        installGroupServices();
        installCallServices();
        installSecurityServices();
        installSettingsServices();
        // English is stored before the root is shown, so every screen first paints the English
        // texts the checks later treat as stale.
        setLanguage(QStringLiteral("en"));
        root = showRealRoot();
    }
    // The window goes first, then pending core calls are waited out so no reply lands after the
    // services are restored; English is made current again for the next test.
    void TearDown() override {
        root.reset();
        spinUntil([] { return HandlerAsync::pendingCount() == 0; });
        ShellServices::current() = saved;
        setCurrentLocalizations(english());
    }
    // Searches the whole root window unless `under` is given; a miss is recorded with EXPECT
    // rather than ASSERT, so the test goes on and callers must check for null themselves.
    template <typename W>
    W* find(const char* name = nullptr, QWidget* under = nullptr) {
        W* found = findShown<W>(under != nullptr ? under : root.get(), name);
        EXPECT_NE(found, nullptr) << (name ? name : "");
        return found;
    }
    // Relies on the fresh data folder making the registration screen the first route; returns null
    // when it is not shown, otherwise the home page after the nickname is submitted with Return.
    HomePage* registerRobin() {
        auto* registration = find<RegisterPage>();
        if (registration == nullptr) {
            return nullptr;
        }
        QTest::keyClicks(registration->findChild<FilledTextField*>(QStringLiteral("nicknameField")),
                         QStringLiteral("Robin"));
        QTest::keyClick(registration->findChild<FilledTextField*>(QStringLiteral("nicknameField")),
                        Qt::Key_Return);
        return find<HomePage>();
    }
    // Clicks the centre of the tab's item; the ASSERT inside this void helper ends only the
    // helper, so the calling test carries on after a failure.
    void selectTab(HomePage* home, int index) {
        HomeDestinations* d = home->destinations();
        QTest::mouseClick(d, Qt::LeftButton, {}, d->itemRect(index).center());
        ASSERT_EQ(home->selectedIndex(), index);
    }
    // Picks Japanese on a language page shown in `under` and waits for the catalogue.
    void pickJapanese(QWidget* under) {
        // The row for Japanese is found by its object name within the given language page.
        auto* row = find<QAbstractButton>("language_ja", under);
        ASSERT_NE(row, nullptr);
        row->click();
        // The switch counts as done once the current catalogue is the Japanese one; the following
        // event pass lets updates queued by the switch run before any text is read.
        ASSERT_TRUE(spinUntil([] { return &l10n() == &japanese(); }));
        QApplication::processEvents();
    }

    // Holds the core's data and the friend's folder, and outlives the window, which TearDown
    // releases first.
    QTemporaryDir dir;
    ShellServices saved;
    std::unique_ptr<OrlimoApp> root;
};

// Each stale text goes on its own indented line in a failure message; an empty list joins to "",
// which every check expects.
std::string joined(const QStringList& lines) {
    return lines.join(QStringLiteral("\n  ")).toStdString();
}

// Tab 1 is opened once so its page exists, then tab 2 is chosen, leaving the contacts page alive
// but hidden while the language changes.
TEST_F(LanguageSwitch, KeptAliveTabsFollowASwitchMadeOnTheProfileTab) {
    HomePage* home = registerRobin();
    ASSERT_NE(home, nullptr);
    // Only the wide layout has a right panel, and the language page is expected to open there.
    ASSERT_TRUE(spinUntil([&] { return home->isWide(); }));
    selectTab(home, 1);
    QWidget* contacts = find<QWidget>("contactsPage");
    ASSERT_NE(contacts, nullptr);
    selectTab(home, 2);
    ASSERT_FALSE(contacts->isVisible()) << "the contacts tab is kept alive, not shown";
    find<QAbstractButton>("languageRow")->click();
    auto* languages = find<LanguageSettingsPage>();
    ASSERT_NE(languages, nullptr);
    ASSERT_EQ(Navigator::of(languages), home->rightPanel()) << "opened in the right panel";
    pickJapanese(languages);

    // Checked while the contacts tab is still hidden: both the right panel and the whole home
    // page.
    EXPECT_EQ(joined(staleTexts(home->rightPanel(), english(), japanese())), "");
    EXPECT_EQ(joined(staleTexts(home, english(), japanese())), "");
    // Shown again, the kept tab paints the new language too.
    selectTab(home, 1);
    // The kept tab is checked again only once it is visible, so its freshly painted texts are read
    // as well.
    ASSERT_TRUE(spinUntil([&] { return contacts->isVisible(); }));
    EXPECT_EQ(joined(staleTexts(contacts, english(), japanese())), "");
    EXPECT_EQ(joined(staleTexts(home, english(), japanese())), "");
}

// One open screen of every area, all stacked on the root navigator at the switch: each must show the
// new catalogue's texts only, the screens under the top one as well.
TEST_F(LanguageSwitch, EveryAreasOpenScreenTakesTheNewLanguage) {
    // One screen of each area is pushed onto the root navigator, the language page goes on top,
    // and each screen is then checked as it is uncovered from the top down.
    HomePage* home = registerRobin();
    ASSERT_NE(home, nullptr);
    // The friend runs as a separate process with its own folder inside the test's temporary
    // folder.
    PeerProcess sam(dir.path() + QStringLiteral("/sam"), QStringLiteral("Sam"));
    ASSERT_TRUE(sam.ready());
    ASSERT_TRUE(sam.requestFriend(CurrentUser::get().userId));
    // Accepting is retried until it succeeds, because the friend's request may not have reached
    // this core yet.
    ASSERT_TRUE(
        spinUntil([&] { return testing_support::await(CoreApi::Http::acceptFriend(sam.userId())).ok(); }));
    // A message in the private chat, so that it shows a bubble with its time and its day's header.
    ASSERT_TRUE(sam.sendText(CurrentUser::get().userId, QStringLiteral("hello Robin")));
    ASSERT_TRUE(spinUntil([&] {
        const auto messages = CoreApi::Storage::getMessages(sam.userId());
        return messages.ok() && messages.data && !messages.data->isEmpty();
    }));
    // A group with the friend gives the group, member, poll and administrator screens a real id to
    // load.
    const auto group = testing_support::await(
        CoreApi::StorageHttp::createGroup(QStringLiteral("Birds"), QString(), {sam.userId()}));
    ASSERT_TRUE(group.ok() && group.data) << group.message.toStdString();
    const QString gid = group.data->localGroupId;
    const QString peer = sam.userId();
    // A small saved image gives the gallery a real file to show.
    const QString picture = dir.path() + QStringLiteral("/picture.png");
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));
    // A minimal text message for the forward screen to carry.
    Message text;
    text.chatId = peer;
    text.chatType = QStringLiteral("P");
    text.senderId = CurrentUser::get().userId;
    text.clientMessageId = QStringLiteral("m1");
    text.contentType = QStringLiteral("text");
    text.content = QStringLiteral("hi");
    ShellServices& s = ShellServices::current();

    // Pairs of a screen name for failure messages and a factory; the factories capture locals by
    // reference, which stay alive while they are called below.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> screens = {
        {"shell: message search", [] { return new MessageSearchPage(); }},
        {"shell: registration", [] { return new RegisterPage(); }},
        {"chat: drawing board", [] { return new DrawingBoardPage(); }},
        {"chat: forward", [&] { return new ForwardMessage({text}); }},
        {"chat: private chat",
         [&] { return s.chatPage(QStringLiteral("P"), peer, QStringLiteral("Sam"), {}, {}); }},
        {"chat: group chat",
         [&] { return s.chatPage(QStringLiteral("G"), gid, QStringLiteral("Birds"), {}, {}); }},
        {"contacts: user details", [&] { return s.userDetailPage(peer, QStringLiteral("Sam")); }},
        {"contacts: add friend", [] { return new AddFriendPage(); }},
        {"contacts: new friends", [] { return new FriendRequestsPage(); }},
        {"contacts: blocked users", [&] { return s.blockedUsersPage(); }},
        {"contacts: edit profile", [&] { return s.editProfilePage(); }},
        {"contacts: contact card", [&] { return s.contactCardPage(peer, QStringLiteral("P")); }},
        {"contacts: scan", [] { return new ScanQrPage(); }},
        {"contacts: QR card",
         [&] { return s.qrDisplayPage(QStringLiteral("Robin"), {}, {}, QStringLiteral("x"), {}, false); }},
        {"groups: create", [&] { return s.createChatPage(); }},
        {"groups: list", [&] { return s.groupListPage(); }},
        {"groups: my applications", [&] { return s.myGroupApplicationsPage(); }},
        {"groups: settings", [&] { return s.groupSettingsPage(gid, QStringLiteral("Birds")); }},
        {"groups: invite", [&] { return s.inviteMemberPage(gid, QStringLiteral("Birds"), {}); }},
        {"groups: members", [&] { return new GroupMemberManagePage(gid, true); }},
        {"groups: banned", [&] { return new GroupBannedMembersPage(gid); }},
        {"groups: join requests", [&] { return new GroupJoinRequestsPage(gid); }},
        {"groups: administrators", [&] { return new GroupAdminManagePage(gid); }},
        {"groups: join preview",
         [&] { return s.joinPreviewPage(QStringLiteral("corvane://join?g=nothing")); }},
        {"polls: create", [&] { return s.createPollPage(gid); }},
        {"polls: list", [&] { return s.groupPollListPage(gid); }},
        {"polls: detail", [&] { return new PollDetailPage(peer, QStringLiteral("no-poll")); }},
        {"media: gallery",
         [&] {
             return new FullScreenGalleryPage({GalleryImage{picture, {}}}, 0, false);
         }},
        {"media: voice recorder", [&] { return new VoiceRecorderWidget(QStringLiteral("P"), peer); }},
        {"calls: call", [&] { return s.callPage(peer, QStringLiteral("Sam"), false, true, false); }},
        {"security: account security", [&] { return s.accountSecurityPage(); }},
        {"security: PIN", [] { return new PinBiometricPage(); }},
        {"security: backup", [] { return new BackupSetupPage(); }},
        {"security: recovery phrase", [] { return new MnemonicPage(); }},
        {"security: advanced recovery", [] { return new AdvancedMnemonicPage(); }},
        {"settings: profile", [&] { return s.profilePage(); }},
        {"settings: appearance", [] { return new AppearancePage(); }},
        {"settings: notifications", [] { return new NotificationSettingsPage(); }},
        {"settings: about", [] { return new AboutPage(); }},
        {"settings: questions", [] { return new FaqPage(); }},
    };
    // Screens are pushed in list order, so the last one ends up just under the language page; the
    // QPointer copies turn null if a screen deletes itself.
    Navigator* navigator = root->rootNavigator();
    std::vector<std::pair<const char*, QPointer<QWidget>>> open;
    for (const auto& [name, make] : screens) {
        QWidget* page = make();
        ASSERT_NE(page, nullptr) << name;
        open.emplace_back(name, page);
        auto pushed = navigator->push(page);
        Q_UNUSED(pushed);
    }
    // Loads started by the screens finish before the switch, so late replies cannot bring English
    // texts back afterwards.
    spinUntil([] { return HandlerAsync::pendingCount() == 0; });
    auto* languages = new LanguageSettingsPage();
    auto pushed = navigator->push(languages);
    Q_UNUSED(pushed);
    pickJapanese(languages);
    // Waits again for calls the switch itself may start.
    spinUntil([] { return HandlerAsync::pendingCount() == 0; });

    // From the top down, each screen shown in turn so that what it paints is read too.
    ASSERT_TRUE(navigator->pop());
    // Walks from the last screen pushed back to the first; each is made visible, checked, then
    // popped to uncover the next.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const char* name = it->first;
        const QPointer<QWidget> page = it->second;
        // A screen that has gone is recorded as a failure and skipped rather than dereferenced.
        if (page.isNull()) {
            ADD_FAILURE() << name << " closed itself";
            continue;
        }
        EXPECT_TRUE(spinUntil([&] { return page->isVisible(); })) << name;
        EXPECT_EQ(joined(staleTexts(page, english(), japanese())), "") << name;
        navigator->pop();
    }
    // After the last pop only the home page is left, and it is checked in the same way.
    EXPECT_TRUE(spinUntil([&] { return home->isVisible(); }));
    EXPECT_EQ(joined(staleTexts(home, english(), japanese())), "") << "home";
}

}  // namespace
