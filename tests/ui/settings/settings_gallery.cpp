// Renders the settings screens with the fake core into PNG files, in both themes and both layouts,
// for looking at them: settings_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QTest>

#include "fake_service_host.h"
#include "models/user.h"
#include "pages/settings/about_page.h"
#include "pages/settings/appearance_page.h"
#include "pages/settings/debug_page.h"
#include "pages/settings/faq_page.h"
#include "pages/settings/language_settings_page.h"
#include "pages/settings/notification_settings_page.h"
#include "pages/settings/profile_page.h"
#include "pages/settings/settings_services.h"
#include "pages/shell/home_page.h"
#include "services/auth_service.h"
#include "shell_window.h"
#include "theme/theme.h"
#include "ui/expandable_tile.h"
#include "widgets/settings/settings_rows.h"

namespace {

// Drains pending events, then lets the event loop run for 400 ms more so that timed work started
// by showing or acting has run before grab() renders the whole window into the PNG named after the
// screen and its suffix.
void save(QWidget& w, const QString& dir, const QString& name) {
    testing_support::drainEvents();
    QTest::qWait(400);
    w.grab().save(dir + "/" + name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the offscreen setting has to be
    // in the environment before the next line; it lets the gallery render without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument names the output folder; without one the images go to a fixed folder
    // under /tmp, which mkpath creates along with any missing parents.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/settings_gallery");
    QDir().mkpath(dir);
    // The raw pointer is taken before ownership moves into ServiceHost, so the canned replies can
    // still be set after the move.
    auto fake = std::make_unique<FakeServiceHost>();
    FakeServiceHost* host = fake.get();
    ServiceHost::setInstance(std::move(fake));
    // An advertised 1.3.0 against the client version 1.2.0 set below gives the profile screens an
    // available update to show.
    host->reply(
        QStringLiteral("http.appConfig"),
        QJsonObject{{QStringLiteral("linux_latest_version"), QStringLiteral("1.3.0")},
                    {QStringLiteral("linux_download_url"), QStringLiteral("https://example.test/get")}});
    User me;
    me.userId = QStringLiteral("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
    me.nickname = QStringLiteral("Alice Liddell");
    me.info = QStringLiteral("Curiouser and curiouser");
    CurrentUser::set(me);
    Global::appVersion = QStringLiteral("1.2.0");
    // With a PIN stored, the profile screen also shows its lock entry.
    testing_support::await(AuthService::setPin(QStringLiteral("123456")));
    // The debug screen reads from the default sources except for fixed debug routes and one LAN
    // address, so its server and route sections have content to draw.
    DebugPage::sources = [] {
        DebugInfo::Sources s = DebugInfo::Sources::defaults();
        s.debugRoutes = [] {
            return std::optional<QJsonObject>(QJsonObject{
                {QStringLiteral("address"), QStringLiteral("127.0.0.1:41234")},
                {QStringLiteral("password"), QStringLiteral("0fabf4db4fc9e28984e52b5d08b5f9df")},
                {QStringLiteral("routes"),
                 QJsonArray{QJsonObject{
                     {QStringLiteral("name"), QStringLiteral("status")},
                     {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:41234/status")}}}}});
        };
        s.lanAddresses = [] { return QStringList{QStringLiteral("192.168.1.20")}; };
        return s;
    };

    const QList<std::pair<QString, int>> layouts = {{QStringLiteral("narrow"), 420},
                                                    {QStringLiteral("wide"), 1100}};
    // The theme is switched once per pass, and all eight screens are rendered at both widths in
    // each theme, so every name gets four files such as "profile_narrow_dark".
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        for (const auto& [layout, width] : layouts) {
            const QString suffix = "_" + layout + (dark ? "_dark" : "_light");
            // The init-capture copies the width from the structured binding into the lambda.
            auto shot = [&, width = width](const QString& name, std::function<QWidget*()> make,
                                           std::function<void(QWidget*)> act = {}) {
                // Each shot builds a fresh shell window with the settings services installed
                // again, pushes the page made by `make` and shows it 860 pixels high; `act` then
                // runs on the shown page, so its changes are in the grab.
                ShellWindowFixture f;
                installSettingsServices();
                QWidget* page = make();
                f.navigator->push(page);
                f.show(width, 860);
                if (act) {
                    act(page);
                }
                save(f.window, dir, name + suffix);
            };
            // Tab index 2 is the profile tab of the home screen.
            shot(
                "home_profile", [] { return new HomePage(); },
                [](QWidget* home) { static_cast<HomePage*>(home)->_onTabSelected(2); });
            shot("profile", [] { return new ProfilePage(); });
            shot("appearance", [] { return new AppearancePage(); });
            shot("language", [] { return new LanguageSettingsPage(); });
            // The first row is clicked so the screen is captured after one change.
            shot(
                "notifications", [] { return new NotificationSettingsPage(); },
                [](QWidget* page) { static_cast<NotificationSettingsPage*>(page)->row(0)->click(); });
            shot("about", [] { return new AboutPage(); });
            // The seventh question is opened so one expanded answer appears in the image.
            shot(
                "faq", [] { return new FaqPage(); },
                [](QWidget* page) { static_cast<FaqPage*>(page)->tiles()[6]->setExpanded(true); });
            shot("debug", [] { return new DebugPage(); });
        }
    }
    // The fake host is removed before QApplication goes out of scope.
    ServiceHost::setInstance(nullptr);
    return 0;
}
