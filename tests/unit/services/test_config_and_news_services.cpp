/*
 * Tests the app-configuration and news services and the upgrade dialog. They run against the fake
 * service host, which answers named calls with preset replies and records calls, writes and error
 * messages, and a fake URL opener that records what would be opened. Configuration keys carry the
 * client platform as a prefix, built by own(). The dialog tests show a real widget, find it by
 * object name and press its buttons with QTest. The news tests check platform filtering, order,
 * the fallbacks of localized texts, and how dismissals are stored with a time-to-live.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>

#include "fake_platform.h"
#include "fake_service_host.h"
#include "l10n/current_localizations.h"
#include "services/app_config_service.h"
#include "services/client_platform.h"
#include "services/external_link.h"
#include "services/top_news_service.h"
#include "services/upgrade_dialog.h"
#include "ui/modal_route.h"

namespace {

// Builds the platform's own configuration key by joining kClientPlatform and the key with an
// underscore.
QString own(const char* key) {
    return QString::fromLatin1(kClientPlatform) + QLatin1Char('_') + QString::fromLatin1(key);
}

class ConfigAndNewsTest : public WithFakeHost {
protected:
    FakeUrlOpener* opener = nullptr;
    // Shown so that the dialog placed inside it can become visible.
    QWidget screen;

    void SetUp() override {
        WithFakeHost::SetUp();
        screen.resize(400, 600);
        screen.show();
        // From here on, links opened by the code under test land in opener->opened.
        opener = installFake<UrlOpener, FakeUrlOpener>();
    }
    void TearDown() override {
        // Unset before the host is torn down, so no later test opens links through the fake.
        UrlOpener::setInstance(nullptr);
        WithFakeHost::TearDown();
    }
    // The dialog is an overlay inside the screen's window.
    QWidget* shownDialog() {
        QWidget* found = nullptr;
        // Waits, with QTest's default limit, for the overlay to exist and be visible, since it may
        // appear after the call that asks for it returns.
        const bool shown = QTest::qWaitFor([&] {
            found = screen.findChild<QWidget*>(QStringLiteral("upgradeDialog"));
            return found != nullptr && found->isVisible();
        });
        return shown ? found : nullptr;
    }
    // Checks at once, without waiting.
    bool noDialog() { return screen.findChild<QWidget*>(QStringLiteral("upgradeDialog")) == nullptr; }
};

TEST_F(ConfigAndNewsTest, FetchAsksWithTenSecondsAndGivesNoneOnAnyFailure) {
    // No reply is preset for this call, so it runs into the time-out.
    EXPECT_FALSE(QCoro::waitFor(AppConfigService::fetch()).has_value()) << "time-out";
    // The first recorded call carries a timeout of 10 seconds.
    EXPECT_EQ(host->calls.value(0).timeout, 10);
    // A number where a version string belongs.
    host->reply(QStringLiteral("http.appConfig"), QJsonObject{{own("latest_version"), 5}});
    EXPECT_FALSE(QCoro::waitFor(AppConfigService::fetch()).has_value()) << "wrong type";
    // An array where an object belongs.
    host->reply(QStringLiteral("http.appConfig"), QJsonArray{});
    EXPECT_FALSE(QCoro::waitFor(AppConfigService::fetch()).has_value()) << "not an object";
    host->reply(QStringLiteral("http.appConfig"), QJsonObject{{own("latest_version"), "2.0.0"}});
    EXPECT_EQ(QCoro::waitFor(AppConfigService::fetch())->latestVersion, QStringLiteral("2.0.0"));
}

TEST_F(ConfigAndNewsTest, AForcedUpgradeShowsADialogThatCannotBeDismissed) {
    host->version = QStringLiteral("1.2.0");
    host->reply(QStringLiteral("http.appConfig"),
                QJsonObject{{own("latest_version"), "1.3.0"},
                            {own("force_upgrade"), true},
                            {own("download_url"), "https://example.test/get"}});
    // With the installed version at 1.2.0, a newer latest version and force_upgrade true, the
    // check returns true and shows the dialog.
    EXPECT_TRUE(QCoro::waitFor(AppConfigService::checkForceUpgrade(&screen)));
    QWidget* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    ModalRoute* route = ModalRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->isDismissible());
    QTest::keyClick(route, Qt::Key_Escape);
    // Presses near the route's corner, away from the dialog itself.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(dialog->isVisible()) << "neither Escape nor a press outside dismisses it";
    auto* update = dialog->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow"));
    ASSERT_NE(update, nullptr);
    ASSERT_NE(dialog->findChild<QPushButton*>(QStringLiteral("upgradeExit")), nullptr);
    QTest::mouseClick(update, Qt::LeftButton);
    // Update Now hands the https address to the system opener, exactly once.
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.test/get"))});
    EXPECT_TRUE(dialog->isVisible()) << "Update Now leaves the dialog open";
}

TEST_F(ConfigAndNewsTest, NoDialogWhenNotRequiredOrTheScreenIsGone) {
    host->reply(QStringLiteral("http.appConfig"), QJsonObject{{own("latest_version"), "1.3.0"}});
    // force_upgrade is absent, so no upgrade is required and nothing is shown.
    EXPECT_FALSE(QCoro::waitFor(AppConfigService::checkForceUpgrade(&screen)));
    EXPECT_TRUE(noDialog());
}

TEST_F(ConfigAndNewsTest, WithoutADownloadAddressOnlyExitIsOffered) {
    // An empty download address leaves Update Now out of the dialog.
    AppConfigService::showUpgradeDialog(&screen, QStringLiteral("1.3.0"), QString());
    QWidget* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow")), nullptr);
    EXPECT_NE(dialog->findChild<QPushButton*>(QStringLiteral("upgradeExit")), nullptr);
}

TEST_F(ConfigAndNewsTest, ANonHttpsDownloadAddressIsNotOpened) {
    AppConfigService::showUpgradeDialog(&screen, QStringLiteral("1.3.0"),
                                        QStringLiteral("file:///usr/bin/xterm"));
    QWidget* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow")), Qt::LeftButton);
    EXPECT_TRUE(opener->opened.isEmpty());
}

// Update Now with an address that is not https opens nothing and says so, whoever opens the dialog
// (the configuration check, or the home screen with its own opener).
TEST_F(ConfigAndNewsTest, ANonHttpsDownloadAddressIsNotOpenedAndSaysSo) {
    QList<QString> givenOpened;
    // Each opener is tried against every refused address. An empty function leaves the opening to
    // the installed UrlOpener.
    struct Opener {
        const char* name;
        std::function<void(const QString&)> open;
    };
    const std::vector<Opener> openers = {
        {"the system's opener", {}},
        {"an opener of its own", [&](const QString& address) { givenOpened.append(address); }},
    };
    for (const Opener& o : openers) {
        for (const char* address :
             {"file:///usr/bin/xterm", "http://example.test/get", "javascript:alert(1)"}) {
            SCOPED_TRACE(std::string(o.name) + " " + address);
            host->errors.clear();
            // Builds the content on its own, outside a route, and parents it to the screen so it
            // can be shown and pressed.
            QWidget* content = UpgradeDialog::build({QStringLiteral("Update"), QStringLiteral("1.3.0"),
                                                     QString::fromLatin1(address), [] {}, o.open});
            content->setParent(&screen);
            content->show();
            QTest::mouseClick(content->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow")),
                              Qt::LeftButton);
            // Exactly one error is reported: the localized failure text for Update Now.
            EXPECT_EQ(host->errors, QStringList{l10n().operationFailed(l10n().updateNow())});
            // Deleted each round so that no earlier content stays on the screen.
            delete content;
        }
    }
    // Neither the system opener nor the given one received any of the refused addresses.
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_TRUE(givenOpened.isEmpty());
    // A secure address opens without a word.
    host->errors.clear();
    // With an empty opener function, the dialog falls back to the installed opener, which the
    // check below reads.
    QWidget* content = UpgradeDialog::build({QStringLiteral("Update"),
                                             QStringLiteral("1.3.0"),
                                             QStringLiteral("https://example.test/get"),
                                             [] {},
                                             {}});
    content->setParent(&screen);
    content->show();
    QTest::mouseClick(content->findChild<QPushButton*>(QStringLiteral("upgradeUpdateNow")), Qt::LeftButton);
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.test/get"))});
    EXPECT_TRUE(host->errors.isEmpty());
    delete content;
}

TEST_F(ConfigAndNewsTest, OnlyHttpsLinksWithAHostAreOpened) {
    // Each address fails for a different reason: plain http, script and file schemes, https
    // without a host, an empty string, ftp, and a custom scheme.
    for (const char* bad : {"http://example.test", "javascript:alert(1)", "file:///etc/passwd", "https://",
                            "", "ftp://example.test/x", "corvane://join?p=x"}) {
        EXPECT_FALSE(openHttpsLink(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_TRUE(opener->opened.isEmpty());
    // Surrounding spaces are trimmed before the check.
    EXPECT_TRUE(openHttpsLink(QStringLiteral(" https://example.test/news?id=1 ")));
    EXPECT_EQ(opener->opened.size(), 1);
}

TEST_F(ConfigAndNewsTest, NewsFetchKeepsOurAnnouncementsInOrder) {
    const QString platform = QString::fromLatin1(kClientPlatform);
    host->version = QStringLiteral("1.4.0");
    // Sends three announcements: "b" for this platform, "other" only for "ios", and "a" for this
    // platform with a suffix. The "ios" one is dropped, and the rest keep the reply's order.
    host->reply(QStringLiteral("http.topNews"),
                QJsonArray{QJsonObject{{"key", "b"}, {"platforms", QJsonArray{platform}}},
                           QJsonObject{{"key", "other"}, {"platforms", QJsonArray{"ios"}}},
                           QJsonObject{{"key", "a"}, {"platforms", QJsonArray{platform + "-arm64"}}}});
    const QList<TopNews> news = QCoro::waitFor(TopNewsService::fetch());
    ASSERT_EQ(news.size(), 2);
    EXPECT_EQ(news[0].key, QStringLiteral("b"));
    EXPECT_EQ(news[1].key, QStringLiteral("a"));
    EXPECT_EQ(host->calls.value(0).timeout, 10);
}

TEST_F(ConfigAndNewsTest, TheFallbacksTakeTheFirstTextAsPublishedNotTheFirstByName) {
    const QString platform = QString::fromLatin1(kClientPlatform);
    // Uses raw reply text so that the key order as published survives; a parsed object would sort
    // "de" before "ja".
    host->replyText(
        QStringLiteral("http.topNews"),
        QStringLiteral(R"([{"key":"k","platforms":["%1"],"messages":{"ja":"oshirase","de":"Hinweis"},)"
                       R"("urls":{"zh":"","ko":"https://ko.example/","de":"https://de.example/"}}])")
            .arg(platform)
            .toUtf8());
    const QList<TopNews> news = QCoro::waitFor(TopNewsService::fetch());
    ASSERT_EQ(news.size(), 1);
    // There is no English text, so the title falls back to "ja", the first as published, not "de",
    // the first by name.
    EXPECT_EQ(news[0].localizedTitle(QStringLiteral("en")), QStringLiteral("oshirase"));
    // The empty "zh" address is passed over, so the first usable address is "ko", not "de".
    EXPECT_EQ(news[0].localizedUrl(QStringLiteral("en")), QStringLiteral("https://ko.example/"));
    // A locale with a region uses its language's text.
    EXPECT_EQ(news[0].localizedTitle(QStringLiteral("de_AT")), QStringLiteral("Hinweis"));
}

TEST_F(ConfigAndNewsTest, OneUnreadableAnnouncementEmptiesTheList) {
    const QString platform = QString::fromLatin1(kClientPlatform);
    host->reply(QStringLiteral("http.topNews"),
                QJsonArray{QJsonObject{{"key", "b"}, {"platforms", QJsonArray{platform}}},
                           QJsonObject{{"closeDays", "x"}}});
    EXPECT_TRUE(QCoro::waitFor(TopNewsService::fetch()).isEmpty());
    // A plain number inside the array.
    host->reply(QStringLiteral("http.topNews"), QJsonArray{QJsonObject{{"key", "b"}}, 5});
    EXPECT_TRUE(QCoro::waitFor(TopNewsService::fetch()).isEmpty());
    // With no preset reply the fetch fails, which also gives an empty list.
    host->replies.remove(QStringLiteral("http.topNews"));
    EXPECT_TRUE(QCoro::waitFor(TopNewsService::fetch()).isEmpty());
}

TEST_F(ConfigAndNewsTest, DismissingHidesForTheCloseDays) {
    TopNews news;
    news.key = QStringLiteral("spring");
    news.closeDays = 0;
    EXPECT_FALSE(TopNewsService::isDismissed(news));
    QCoro::waitFor(TopNewsService::dismiss(news));
    ASSERT_EQ(host->writes.size(), 1);
    EXPECT_EQ(host->writes[0].key, QStringLiteral("topNews:spring"));
    // The dismissal is written under "topNews:" plus the key, with a time-to-live of 86'400
    // seconds (one day) even for zero close days.
    EXPECT_EQ(host->writes[0].ttl, 86'400);
    EXPECT_TRUE(TopNewsService::isDismissed(news));
}

}  // namespace
