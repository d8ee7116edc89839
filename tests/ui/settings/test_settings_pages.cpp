/*
 * Drives the settings screens inside the shell window fixture, backed by a fake service host and
 * the fixture's fake core, checking what each screen stores, shows, copies, opens and pushes. Each
 * case opens pages through the fixture's navigator and window, and reads back `core`'s stores, the
 * `host` account, and the fixture's `opened`, `errors` and `infos` lists. SetUp installs the host,
 * a signed-in user, the settings services, a stub lock screen, the UI bridge bindings and the
 * language subscription; TearDown undoes these and restores English, the light theme and the
 * default debug sources. Many steps finish asynchronously, so cases wait with spinUntil or
 * drainEvents before asserting.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include "common/event_bus.h"
#include "common/global.h"
#include "fake_service_host.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "models/user.h"
#include "pages/security/security_services.h"
#include "pages/settings/about_page.h"
#include "pages/settings/appearance_page.h"
#include "pages/settings/debug_page.h"
#include "pages/settings/faq_page.h"
#include "pages/settings/language_settings_page.h"
#include "pages/settings/notification_settings_page.h"
#include "pages/settings/profile_page.h"
#include "pages/settings/settings_services.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "services/auth_service.h"
#include "shell_fake_core.h"
#include "shell_window.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/expandable_tile.h"
#include "ui/focus_ring.h"
#include "ui/modal_route.h"
#include "ui/toggle_switch.h"
#include "widgets/home_destinations.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// The shell's window with the fake core, the fake service host, a signed-in user and the root's two
// reactions the settings rely on: the stored theme mode (through the real binding) and the language.
class SettingsPagesTest : public ::testing::Test, public ShellWindowFixture {
protected:
    // The host pointer is kept before ownership moves, so cases can set replies and read the
    // account later.
    void SetUp() override {
        auto fake = std::make_unique<FakeServiceHost>();
        host = fake.get();
        ServiceHost::setInstance(std::move(fake));
        AuthService::resetForTest();
        User me;
        me.userId = QStringLiteral("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
        me.nickname = QStringLiteral("Alice");
        CurrentUser::set(me);
        Global::appVersion = QStringLiteral("1.2.0");
        installSettingsServices();
        // Locking pushes this plain widget in place of the real lock screen; cases recognise it by
        // its object name.
        ShellServices::current().lockScreen = [] {
            auto* lock = new QWidget();
            lock->setObjectName(QStringLiteral("lockStub"));
            return lock;
        };
        // The bindings are parented to this object, so resetting it in TearDown ends them; the
        // returned subscription lives as long as `languageEvents` holds it.
        bindings = std::make_unique<QObject>();
        installUiBridgeBindings(bindings.get());
        languageEvents = retranslateOnLanguageUpdate();
    }
    // The subscription and bindings end before English and the light theme are set back, and the
    // static DebugPage::sources, which some cases replace, goes back to null before the host is
    // removed last.
    void TearDown() override {
        languageEvents = {};
        bindings.reset();
        setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
        Theme::setMode(Theme::Mode::Light);
        AuthService::resetForTest();
        DebugPage::sources = nullptr;
        ServiceHost::setInstance(nullptr);
    }
    // Pushes a new page onto the navigator and shows the window at the given width and 800 pixels
    // high.
    template <typename Page>
    Page* openPage(int width = 480) {
        auto* page = new Page();
        navigator->push(page);
        show(width, 800);
        return page;
    }
    // A missing child fails the case with its name, but the null pointer is still returned to the
    // caller.
    template <typename W = QAbstractButton>
    W* named(QWidget* root, const char* name) {
        auto* w = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Every later "http.appConfig" call gets this version and download address.
    void setAppConfig(const QString& latest, const QString& url) {
        host->reply(QStringLiteral("http.appConfig"),
                    QJsonObject{{QStringLiteral("linux_latest_version"), latest},
                                {QStringLiteral("linux_download_url"), url}});
    }

    FakeServiceHost* host = nullptr;
    std::unique_ptr<QObject> bindings;
    Subscription languageEvents;
};

// The lock entry shows only with a PIN, and the page learns of the new PIN only from the
// authPinChanged event emitted after setPin, which is why the event is sent by hand.
TEST_F(SettingsPagesTest, LockAppAppearsWithAPinAndLocksOnTheRoot) {
    auto* profile = openPage<ProfilePage>();
    SettingsRow* lockRow = named<SettingsRow>(profile, "lockAppRow");
    EXPECT_FALSE(lockRow->isVisibleTo(profile)) << "no PIN, no lock entry";
    ASSERT_TRUE(testing_support::await(AuthService::setPin(QStringLiteral("123456"))));
    emitGlobalEvent(GlobalEventType::authPinChanged);
    drainEvents();
    ASSERT_TRUE(lockRow->isVisibleTo(profile));

    // Locking leaves the stub on top, marks the lock screen as showing, ends the unlocked session
    // and stores manuallyLocked as true in the host's account.
    lockRow->click();
    ASSERT_TRUE(spinUntil([&] {
        return navigator->top() != nullptr && navigator->top()->objectName() == QLatin1String("lockStub");
    }));
    EXPECT_TRUE(Global::lockScreenShowing());
    EXPECT_FALSE(AuthService::sessionUnlocked);
    EXPECT_EQ(host->account.value(QStringLiteral("manuallyLocked")), QJsonValue(true));
    // Unlocking pops the lock screen; the flag goes with it.
    navigator->pop(true);
    ASSERT_TRUE(spinUntil([&] { return !Global::lockScreenShowing(); }));
}

// The profile tab opens the security screen that the security area installs into the shell; with no
// security area in the build the row opens nothing.
TEST_F(SettingsPagesTest, TheSecurityRowOpensTheScreenTheSecurityAreaInstalled) {
    // The same profile row is tried with the security area installed and without it.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed" : "missing");
        // Resetting the factory at the start of each round keeps the page installed by the first
        // round from answering in the second.
        ShellServices::current().accountSecurityPage = []() -> QWidget* { return nullptr; };
        if (installed) {
            installSecurityServices();
        }
        auto* profile = new ProfilePage();
        navigator->push(profile);
        show(480, 800);
        named(profile, "accountSecurityRow")->click();
        if (installed) {
            ASSERT_TRUE(spinUntil([&] {
                return navigator->top() != nullptr &&
                       navigator->top()->objectName() == QLatin1String("accountSecurityPage");
            }));
            navigator->pop();
        } else {
            drainEvents();
            EXPECT_EQ(navigator->top(), profile);
        }
        // Both rounds end with the profile back on top, then pop it, so the next round starts from
        // an empty navigator.
        ASSERT_TRUE(spinUntil([&] { return navigator->top() == profile; }));
        navigator->pop();
        drainEvents();
    }
}

// The advertised 1.10.0 must count as newer than the client's 1.2.0, so its parts are compared as
// numbers (10 > 2), not as text; a silent check only recolours the entry, with no dialog and no
// opened address.
TEST_F(SettingsPagesTest, ASilentlyFoundUpdateTurnsTheEntryOrangeWithoutADialog) {
    setAppConfig(QStringLiteral("1.10.0"), QStringLiteral("https://example.test/get"));
    auto* profile = openPage<ProfilePage>();
    ASSERT_TRUE(spinUntil([&] { return !profile->availableVersion().isEmpty(); }));
    SettingsRow* update = named<SettingsRow>(profile, "checkUpdatesRow");
    EXPECT_EQ(update->subtitle(), l10n().versionAvailable(QStringLiteral("1.10.0")));
    EXPECT_EQ(update->glyphColor(), QColor(0xFF9500));
    EXPECT_EQ(update->subtitleColor(), QColor(0xFF9500));
    auto* e2e = profile->findChild<QLabel*>(QStringLiteral("e2eLabel"));
    ASSERT_NE(e2e, nullptr);
    // As painted: the text's strongest colour is the green, inside the card that is a button.
    const QImage drawn = e2e->grab().toImage();
    QColor strongest;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            if (!strongest.isValid() || c.hsvSaturation() > strongest.hsvSaturation()) {
                strongest = c;
            }
        }
    }
    EXPECT_EQ(strongest.rgb(), QColor(0x34C759).rgb());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(window.findChildren<QAbstractButton*>(QStringLiteral("updateDownload")).isEmpty());
}

// An update dialog is raised four times; its download button may open only an https address, and
// an empty, plain http or file address opens nothing.
TEST_F(SettingsPagesTest, DownloadOpensOnlyAnHttpsAddress) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (const Case& c : {Case{"", false}, Case{"http://example.test/get", false},
                          Case{"file:///etc/passwd", false}, Case{"https://example.test/get", true}}) {
        SCOPED_TRACE(c.url);
        opened.clear();
        // 9.0.0 is newer than the client's 1.2.0, so clicking the row raises the dialog.
        setAppConfig(QStringLiteral("9.0.0"), QString::fromLatin1(c.url));
        auto* profile = new ProfilePage();
        navigator->push(profile);
        show(480, 800);
        named(profile, "checkUpdatesRow")->click();
        QAbstractButton* download = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            download = nullptr;
            // Of all the buttons with that name, the loop keeps the last visible one and skips
            // hidden ones.
            for (QAbstractButton* b :
                 window.findChildren<QAbstractButton*>(QStringLiteral("updateDownload"))) {
                download = b->isVisible() ? b : download;
            }
            return download != nullptr && download->isVisible();
        }));
        // A QPointer turns null if the dialog deletes the button, so the wait below ends whether
        // the dialog hides it or destroys it.
        QPointer<QAbstractButton> pressed(download);
        download->click();
        ASSERT_TRUE(spinUntil([&] { return pressed.isNull() || !pressed->isVisible(); }));
        drainEvents();
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        navigator->pop();
        drainEvents();
    }
}

// The new theme applies at once under the old look's 200 ms cross-fade; once that is over the
// window paints dark.
TEST_F(SettingsPagesTest, DarkIsStoredAndPaintsOnceTheFadeIsOver) {
    // The dark row stores theme mode 1 and the system row stores 0 in the core's public store; the
    // colour check waits until the cross-fade widget is gone, so the look being faded out cannot
    // answer it.
    auto* page = openPage<AppearancePage>();
    named(page, "themeDarkRow")->click();
    ASSERT_TRUE(spinUntil([] { return Theme::isDark(); }));
    EXPECT_EQ(core->publicKv.value(KvKey::themeMode), QJsonValue(1));
    ASSERT_TRUE(spinUntil([&] { return window.findChild<QWidget*>("themeCrossFade") == nullptr; }));
    // A pixel five in from the bottom-left corner must have a lightness under 80 on the 0–255
    // scale.
    const QColor painted = window.grab().toImage().pixelColor(5, window.height() - 5);
    EXPECT_LT(painted.lightness(), 80) << "the window paints dark";
    named(page, "themeSystemRow")->click();
    ASSERT_TRUE(spinUntil([] { return !Theme::isDark(); }));
    EXPECT_EQ(core->publicKv.value(KvKey::themeMode), QJsonValue(0));
}

// The Me tab's General row names the choice ticked on the appearance screen, following the system
// included, whichever theme that gives at the moment.
TEST_F(SettingsPagesTest, TheGeneralRowSaysTheChosenTheme) {
    // With nothing stored, the General row reads "follow system"; the cases then tick dark,
    // system, light and system again on a second page pushed over the profile, and the row must
    // follow each one.
    auto* profile = openPage<ProfilePage>();
    SettingsRow* general = named<SettingsRow>(profile, "generalRow");
    EXPECT_EQ(general->subtitle(), l10n().themeFollowSystem()) << "nothing stored follows the system";
    auto* appearance = new AppearancePage();
    navigator->push(appearance);
    struct Case {
        const char* row;
        QString says;
    };
    const Case cases[] = {{"themeDarkRow", l10n().profileThemeDark()},
                          {"themeSystemRow", l10n().themeFollowSystem()},
                          {"themeLightRow", l10n().profileThemeLight()},
                          {"themeSystemRow", l10n().themeFollowSystem()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        named(appearance, c.row)->click();
        ASSERT_TRUE(spinUntil([&] { return general->subtitle() == c.says; }))
            << general->subtitle().toStdString();
    }
}

// Starting wide at 1200 pixels, the three-column switch narrows the home screen and widens it
// again while the window size stays the same; the appearance page here is never pushed, so the
// change has to reach the home screen through the stored setting, which is written as false.
TEST_F(SettingsPagesTest, TheLayoutSwitchTurnsAWideHomeNarrowAndBackWithoutAResize) {
    auto* home = new HomePage();
    navigator->push(home);
    show(1200, 800);
    ASSERT_TRUE(home->isWide());
    AppearancePage appearance;
    SwitchRow* columns = named<SwitchRow>(&appearance, "threeColumnRow");
    ASSERT_TRUE(columns->isOn());
    columns->click();
    ASSERT_TRUE(spinUntil([&] { return !home->isWide(); }));
    EXPECT_EQ(core->publicKv.value(KvKey::desktopThreeColumnLayout), QJsonValue(false));
    columns->click();
    ASSERT_TRUE(spinUntil([&] { return home->isWide(); }));
}

// In one column, a page opened by clicks takes Tab at once: the first Tab lands on the page's own
// first control, not on the screen it covers, and Backtab stays inside it too.
TEST_F(SettingsPagesTest, APageOpenedByAClickInOneColumnTakesTheFirstTab) {
    // Each page is opened twice, once for Tab and once for Backtab, on a fresh home screen 600
    // pixels wide, which must lay out in one column.
    struct Case {
        const char* row;
        const char* page;
    };
    const Case cases[] = {{"notificationsRow", "NotificationSettingsPage"}, {"faqRow", "FaqPage"}};
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            SCOPED_TRACE(std::string(c.page) + (key == Qt::Key_Tab ? " Tab" : " Backtab"));
            auto* home = new HomePage();
            navigator->push(home);
            show(600, 800);
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            ASSERT_FALSE(home->isWide());
            // Clicks go through the window handle at the widget's mapped point, as real mouse
            // input does.
            const auto clickAt = [&](QWidget* w, QPoint at) {
                QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, at));
                drainEvents();
            };
            // The centre of the third destination, index 2, selects the profile tab that holds the
            // rows.
            clickAt(home->destinations(), home->destinations()->itemRect(2).center());
            QWidget* row = home->findChild<QWidget*>(QString::fromLatin1(c.row));
            ASSERT_TRUE(spinUntil([&] { return row != nullptr && row->isVisible(); }));
            // Scrolled to, as the user would before the click.
            for (QWidget* w = row->parentWidget(); w != nullptr; w = w->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(w)) {
                    area->ensureWidgetVisible(row);
                    drainEvents();
                    break;
                }
            }
            clickAt(row, row->rect().center());
            QWidget* page = nullptr;
            // Tab is pressed only when the pushed page of the expected class is on top and the
            // transition has ended.
            ASSERT_TRUE(spinUntil([&] {
                page = navigator->top();
                return page != home && QString::fromLatin1(page->metaObject()->className()) == c.page &&
                       !navigator->isAnimating();
            }));
            drainEvents();
            // The key goes to the focused widget, or to the window when nothing has focus; the
            // widget that has focus afterwards must be inside the page and show its focus ring.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key);
            QWidget* at = QApplication::focusWidget();
            ASSERT_NE(at, nullptr);
            EXPECT_TRUE(page->isAncestorOf(at)) << "the first Tab went to " << at->objectName().toStdString();
            EXPECT_TRUE(FocusRing::shown(at));
            // Two pops, each waited out, remove the page and then the home screen before the next
            // round.
            navigator->pop();
            drainEvents();
            spinUntil([&] { return !navigator->isAnimating(); });
            navigator->pop();
            drainEvents();
            spinUntil([&] { return !navigator->isAnimating(); });
            delete home;
        }
    }
}

// The fake core refuses writes to these three keys and reports "disk full"; each control answers
// the click at once, then goes back when the refusal arrives, and each refusal adds one error, so
// the counts reach 1, 2 and 3.
TEST_F(SettingsPagesTest, ARefusedWriteIsReportedAndTheControlGoesBack) {
    core->refusedKeys = {KvKey::notificationSound, KvKey::themeMode, KvKey::language};
    auto* notifications = openPage<NotificationSettingsPage>();
    SwitchRow* sound = named<SwitchRow>(notifications, "notificationSoundRow");
    sound->click();
    EXPECT_FALSE(sound->isOn()) << "the switch answers at once";
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.last(), QStringLiteral("disk full"));
    EXPECT_TRUE(sound->isOn());

    auto* appearance = new AppearancePage();
    navigator->push(appearance);
    named(appearance, "themeDarkRow")->click();
    ASSERT_TRUE(spinUntil([&] { return errors.size() == 2; }));
    // The refused dark choice leaves the light theme in force.
    EXPECT_FALSE(Theme::isDark());

    auto* language = new LanguageSettingsPage();
    navigator->push(language);
    named(language, "language_ja")->click();
    ASSERT_TRUE(spinUntil([&] { return errors.size() == 3; }));
    EXPECT_EQ(language->selected(), std::nullopt) << "the check goes back to the stored choice";
}

// The master switch writes false to the account store; the five dependent rows then show muted and
// unchecked, and clicking them writes nothing, while the call ringtone row still toggles from on
// to false.
TEST_F(SettingsPagesTest, TheMasterGreysFiveRowsWhileCallRowsStillToggle) {
    auto* page = openPage<NotificationSettingsPage>();
    const char* dependent[] = {"privateNotificationsRow", "groupNotificationsRow", "notificationSoundRow",
                               "notificationVibrationRow", "notificationPreviewRow"};
    named(page, "notificationsEnabledRow")->click();
    drainEvents();
    EXPECT_EQ(core->kv.value(KvKey::notificationsEnabled), QJsonValue(false));
    for (const char* name : dependent) {
        SwitchRow* row = named<SwitchRow>(page, name);
        EXPECT_TRUE(row->isMuted()) << name;
        EXPECT_FALSE(row->toggle()->isChecked()) << name;
        row->click();
    }
    drainEvents();
    EXPECT_FALSE(core->kv.contains(KvKey::privateNotifications)) << "greyed rows change nothing";
    SwitchRow* ringtone = named<SwitchRow>(page, "callRingtoneRow");
    ringtone->click();
    drainEvents();
    EXPECT_EQ(core->kv.value(KvKey::callRingtone), QJsonValue(false));
    // Turning the master back on shows the dependent rows' own states again: private notifications
    // checked and preview still off, its default.
    named(page, "notificationsEnabledRow")->click();
    drainEvents();
    EXPECT_TRUE(named<SwitchRow>(page, "privateNotificationsRow")->toggle()->isChecked());
    EXPECT_FALSE(named<SwitchRow>(page, "notificationPreviewRow")->toggle()->isChecked())
        << "preview is off by default";
}

// The system row is ticked from the start, so clicking it makes no core call; another language is
// stored under its code, for example "zh_TW".
TEST_F(SettingsPagesTest, TheCheckedLanguageWritesNothingAndAnotherIsStoredAsItsCode) {
    auto* page = openPage<LanguageSettingsPage>();
    named(page, "language_system")->click();
    drainEvents();
    EXPECT_TRUE(core->asyncCalls.isEmpty());
    named(page, "language_zh_TW")->click();
    ASSERT_TRUE(spinUntil(
        [&] { return core->publicKv.value(KvKey::language) == QJsonValue(QStringLiteral("zh_TW")); }));
    // This drain waits for the write's reply.
    drainEvents();  // the write's reply, so the page's awaited call ends inside the case
}

// The page opens with one language ticked: the stored one, or for a first-start code the catalogue
// lacks ("de", "und"), the language the screens are shown in.
TEST_F(SettingsPagesTest, TheLanguageInUseIsTickedFromTheStart) {
    // A row counts as ticked when it holds a visible check glyph; exactly one row may be ticked.
    // For "de" or "und" the tick falls on English, the language the screens are shown in.
    const struct {
        QJsonValue stored;
        const char* ticked;
    } cases[] = {
        {QJsonValue(), "language_system"},           {QStringLiteral("ja"), "language_ja"},
        {QStringLiteral("zh_TW"), "language_zh_TW"}, {QStringLiteral("de"), "language_en"},
        {QStringLiteral("und"), "language_en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticked);
        // An empty QJsonValue is stored for the first case.
        core->publicKv.insert(KvKey::language, c.stored);
        auto* page = openPage<LanguageSettingsPage>();
        QStringList ticked;
        for (auto* row : page->findChildren<QAbstractButton*>()) {
            auto* mark = row->findChild<SettingsGlyphView*>();
            if (row->objectName().startsWith("language_") && mark != nullptr && mark->isVisible()) {
                ticked.append(row->objectName());
            }
        }
        EXPECT_EQ(ticked, QStringList{QString::fromLatin1(c.ticked)});
        navigator->pop();
        drainEvents();
    }
}

// Reads both catalogues from the source tree and collects every English string whose Japanese
// entry differs, skipping "@" metadata keys; after switching to Japanese with a sheet and a dialog
// still open, no visible text may still match one of them.
TEST_F(SettingsPagesTest, EnglishToJapaneseLeavesNoEnglishTextOnScreen) {
    // English texts that read differently in Japanese, straight from the catalogue's data.
    auto load = [](const char* locale) {
        QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/src/l10n/") + QString::fromLatin1(locale) + ".json");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    };
    const QJsonObject en = load("en");
    const QJsonObject ja = load("ja");
    QSet<QString> english;
    for (auto it = en.begin(); it != en.end(); ++it) {
        if (!it.key().startsWith(QLatin1Char('@')) && it.value().isString() &&
            ja.value(it.key()) != it.value()) {
            english.insert(it.value().toString());
        }
    }
    // One conversation gives the message list something to act on, so the action sheet and the
    // removal dialog can be opened over the home screen.
    core->conversations = {makeConversation(QStringLiteral("a"), QStringLiteral("Ann"), 2)};
    auto* home = new HomePage();
    navigator->push(home);
    show(1200, 800);
    // A sheet and a confirmation dialog stay open over the home screen through the switch.
    auto* list = window.findChild<MessageListPage*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(spinUntil([&] { return list->state().conversations().size() == 1; }));
    auto sheet = list->_showActionSheet(core->conversations[0]);
    auto dialog = list->_removeConversation(core->conversations[0]);
    drainEvents();
    ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("conversationActions")), nullptr);
    ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("alertDialog")), nullptr);
    home->_onTabSelected(2);
    drainEvents();
    auto* profile = window.findChild<ProfilePage*>();
    ASSERT_NE(profile, nullptr);
    named(profile, "languageRow")->click();
    LanguageSettingsPage* language = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (language = window.findChild<LanguageSettingsPage*>()) != nullptr; }));
    drainEvents();
    named(language, "language_ja")->click();
    // The wait ends once the profile title no longer reads the English "Me", meaning the new
    // strings are in use.
    ASSERT_TRUE(spinUntil([] { return l10n().profileTitleMe() != QLatin1String("Me"); }));
    drainEvents();

    QStringList left;
    // For each visible widget the tooltip is checked, plus label, button, app bar and settings row
    // texts; a text also matches in lower case or, when it is longer than three characters, with
    // only its first letter kept upper case, so "Delete Chat" matches a catalogue "Delete chat".
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) {
            continue;
        }
        QStringList shown = {w->toolTip()};
        if (auto* label = qobject_cast<QLabel*>(w)) {
            shown << label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            shown << button->text();
        }
        if (auto* bar = qobject_cast<AppBar*>(w)) {
            shown << bar->title();
        }
        if (auto* row = dynamic_cast<SettingsRow*>(w)) {
            shown << row->title() << row->subtitle();
        }
        for (const QString& text : shown) {
            if (english.contains(text) || english.contains(text.toLower()) ||
                (text.size() > 3 && english.contains(text.left(1) + text.mid(1).toLower()))) {
                left << (w->metaObject()->className() + QStringLiteral(": ") + text);
            }
        }
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral("\n")).toStdString();
    // The sheet and the dialog are closed so nothing modal outlives the case.
    for (ModalRoute* route : window.findChildren<ModalRoute*>()) {
        route->close();
    }
    drainEvents();
}

// Every debug source is empty, and two of them throw; the page must still finish loading, show
// "N/A" for the server, no password entry and no routes, keep the initial "Ready" status, and list
// the LAN address without a port.
TEST_F(SettingsPagesTest, ADebugPageWithoutDataShowsNoServerAndEndsItsSpinner) {
    DebugPage::sources = [] {
        DebugInfo::Sources s;
        s.connectionStatus = []() -> std::optional<qint64> { throw std::runtime_error("library gone"); };
        s.nodeInfo = [] { return std::optional<std::pair<QString, QString>>(); };
        s.userId = [] { return QString(); };
        s.debugRoutes = [] { return std::optional<QJsonObject>(); };
        s.directories = [] {
            return QList<std::pair<QString, QString>>{{QStringLiteral("Temporary"), QStringLiteral("/tmp")}};
        };
        s.packageInfo = []() -> std::optional<DebugInfo::PackageInfo> {
            throw std::runtime_error("no package");
        };
        s.lanAddresses = [] { return QStringList{QStringLiteral("192.168.1.20")}; };
        return s;
    };
    auto* page = openPage<DebugPage>();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    drainEvents();
    EXPECT_EQ(page->info().debugServerAddress, QStringLiteral("N/A"));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("debugEntry_Password")), nullptr);
    EXPECT_TRUE(page->findChildren<QWidget*>(QStringLiteral("debugRoute")).isEmpty());
    QStringList values;
    for (QLabel* v : page->findChildren<QLabel*>(QStringLiteral("debugValue"))) {
        values << v->text();
    }
    EXPECT_TRUE(values.contains(QStringLiteral("Ready"))) << "a raising status read leaves the initial code";
    EXPECT_TRUE(values.contains(QStringLiteral("192.168.1.20"))) << "a LAN entry carries no port";
    EXPECT_TRUE(values.contains(QStringLiteral("/tmp")));
}

// The six-character password shows as six bullets (U+2022) until revealed; of the two routes
// shown, only the http one opens when clicked, and the file address opens nothing.
TEST_F(SettingsPagesTest, TheDebugPasswordIsMaskedUntilRevealed) {
    DebugPage::sources = [] {
        DebugInfo::Sources s = DebugInfo::Sources::defaults();
        s.debugRoutes = [] {
            return std::optional<QJsonObject>(QJsonObject{
                {QStringLiteral("address"), QStringLiteral("127.0.0.1:8443")},
                {QStringLiteral("password"), QStringLiteral("s3cret")},
                {QStringLiteral("routes"),
                 QJsonArray{
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("status")},
                                 {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:8443/status")}},
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("evil")},
                                 {QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}}}}});
        };
        return s;
    };
    auto* page = openPage<DebugPage>();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    drainEvents();
    // Finds the entry named "debugEntry_" plus the entry name and returns the text of its value
    // label.
    auto valueOf = [&](const char* entry) {
        return page->findChild<QWidget*>(QStringLiteral("debugEntry_") + entry)
            ->findChild<QLabel*>(QStringLiteral("debugValue"))
            ->text();
    };
    EXPECT_EQ(valueOf("Password"), QString(6, QChar(0x2022)));
    named(page, "debugRevealPassword")->click();
    ASSERT_TRUE(spinUntil([&] { return valueOf("Password") == QLatin1String("s3cret"); }));
    const auto routes = page->findChildren<QWidget*>(QStringLiteral("debugRoute"));
    ASSERT_EQ(routes.size(), 2);
    for (QWidget* route : routes) {
        QTest::mouseClick(route, Qt::LeftButton);
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8443/status"))}));
}

// The thirteen questions start closed; opening the last one leaves the one before it closed, and
// its answer is shown as plain text with its blank lines kept.
TEST_F(SettingsPagesTest, FaqStartsWithThirteenClosedQuestionsThatOpenOneByOne) {
    auto* faq = openPage<FaqPage>();
    ASSERT_EQ(faq->tiles().size(), 13);
    for (ExpandableTile* tile : faq->tiles()) {
        EXPECT_FALSE(tile->isExpanded());
    }
    faq->tiles()[12]->header()->click();
    EXPECT_TRUE(faq->tiles()[12]->isExpanded());
    EXPECT_FALSE(faq->tiles()[11]->isExpanded());
    auto* answer = faq->tiles()[12]->findChild<QLabel*>(QStringLiteral("faqAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->isVisible());
    EXPECT_TRUE(answer->text().contains(QLatin1String("\n\nIn group chats:"))) << "line breaks are kept";
    EXPECT_EQ(answer->textFormat(), Qt::PlainText);
}

// The chat section's link-preview switch stores its state in the account's store, a new screen reads
// it back, and a write the store refuses is told and puts the switch back.
TEST_F(SettingsPagesTest, TheLinkPreviewSwitchIsStoredReadBackAndARefusalPutsItBack) {
    // The switch stores 0 or 1 under linkPreviewEnabled in the account store,
    // getLinkPreviewEnabled reads the same value, and a second page pushed afterwards starts from
    // what was stored.
    auto* page = openPage<AppearancePage>();
    SwitchRow* preview = named<SwitchRow>(page, "linkPreviewRow");
    EXPECT_TRUE(preview->isOn()) << "previews are on until switched off";
    preview->click();
    ASSERT_TRUE(spinUntil([&] { return core->kv.value(KvKey::linkPreviewEnabled) == QJsonValue(0); }));
    EXPECT_FALSE(preview->isOn());
    EXPECT_FALSE(getLinkPreviewEnabled());
    auto* again = new AppearancePage();
    navigator->push(again);
    drainEvents();
    SwitchRow* readBack = named<SwitchRow>(again, "linkPreviewRow");
    EXPECT_FALSE(readBack->isOn());
    readBack->click();
    ASSERT_TRUE(spinUntil([&] { return core->kv.value(KvKey::linkPreviewEnabled) == QJsonValue(1); }));
    EXPECT_TRUE(getLinkPreviewEnabled());

    // Once the key is refused, the switch flips off at once, then the "disk full" refusal puts it
    // back on, and the stored value stays enabled.
    core->refusedKeys = {KvKey::linkPreviewEnabled};
    readBack->click();
    EXPECT_FALSE(readBack->isOn()) << "the switch answers at once";
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.last(), QStringLiteral("disk full"));
    EXPECT_TRUE(spinUntil([&] { return readBack->isOn(); })) << "the switch goes back to what is stored";
    EXPECT_TRUE(getLinkPreviewEnabled());
}

// The about screen: the core's build reads "—" with nothing to copy when the core gives none; a build
// it gives and the client's are copied with the "Copied" toast, as is the contact address; seven quick
// taps on the version open the debug page, the fourth to sixth saying how many are left.
TEST_F(SettingsPagesTest, TheAboutScreenCopiesItsBuildsAndSevenTapsOpenTheDebugPage) {
    // The about page reads time only through this clock, and the lambda holds `now` by reference,
    // so moving `now` forward sets the gaps between taps.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    AboutPage::clock = [&now] { return now; };
    DebugPage::sources = [] {
        DebugInfo::Sources s = DebugInfo::Sources::defaults();
        s.debugRoutes = [] { return std::optional<QJsonObject>(); };
        return s;
    };
    const auto valueOf = [](QWidget* page, const char* row) {
        auto* r = page->findChild<QWidget*>(QStringLiteral("info_") + QString::fromLatin1(row));
        EXPECT_NE(r, nullptr) << row;
        return r ? r->findChild<QLabel*>(QStringLiteral("infoValue"))->text() : QString();
    };
    auto* without = openPage<AboutPage>();
    // Without a build from the core, the Core row shows an em dash (U+2014) and has no copy
    // button.
    EXPECT_EQ(valueOf(without, "Core"), QStringLiteral("\u2014"));
    EXPECT_EQ(without->findChild<QAbstractButton*>(QStringLiteral("copy_Core")), nullptr);
    navigator->pop();
    drainEvents();

    // The wrapper answers only "system.goBuildInfo" with a commit and hands every other call to
    // the previous handler.
    const auto answer = core->onSync;
    core->onSync = [answer](const QString& method, const QString& arguments) {
        if (method == QLatin1String("system.goBuildInfo")) {
            return QJsonObject{{"code", 0}, {"data", QJsonObject{{"commit", "c0ffee42"}}}};
        }
        return answer(method, arguments);
    };
    auto* page = openPage<AboutPage>();
    EXPECT_EQ(valueOf(page, "Core"), QStringLiteral("c0ffee42"));
    struct Copy {
        const char* control;
        QString copied;
    };
    const Copy copies[] = {{"copy_Core", QStringLiteral("c0ffee42")},
                           {"copy_Client", valueOf(page, "Client")},
                           {"contactRow", QString::fromLatin1(AboutPage::kContactAddress)}};
    // The clipboard and the toast list are cleared before each click, so only that click's copy
    // and its single "Copied" toast can pass.
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.control);
        infos.clear();
        QGuiApplication::clipboard()->clear();
        auto* control = page->findChild<QWidget*>(QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_EQ(infos, QStringList{l10n().copied()});
    }

    infos.clear();
    auto* version = page->findChild<QWidget*>(QStringLiteral("aboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(static_cast<QLabel*>(version)->text(), QStringLiteral("v1.2.0"));
    // A pause of three seconds starts the count again.
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(version, Qt::LeftButton);
        now = now.addMSecs(400);
    }
    now = now.addSecs(3);
    for (int i = 0; i < 6; ++i) {
        QTest::mouseClick(version, Qt::LeftButton);
        now = now.addMSecs(400);
    }
    drainEvents();
    EXPECT_EQ(navigator->top(), page) << "eleven taps with a pause are not seven in a row";
    QTest::mouseClick(version, Qt::LeftButton);
    DebugPage* debug = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (debug = qobject_cast<DebugPage*>(navigator->top())) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !debug->isLoading(); }));
    EXPECT_EQ(infos, (QStringList{"3 taps to debug mode", "2 taps to debug mode", "3 taps to debug mode",
                                  "2 taps to debug mode", "1 taps to debug mode"}));
    // The clock goes back to null so later cases use the real time.
    AboutPage::clock = nullptr;
}

}  // namespace
