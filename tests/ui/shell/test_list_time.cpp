#include <gtest/gtest.h>

#include <ostream>

#include <QDateTime>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "pages/shell/list_time_format.h"

namespace {

// Wednesday 2026-12-16 00:10 local time.
const QDateTime kNow(QDate(2026, 12, 16), QTime(0, 10));

struct Case {
    const char* name;
    QDateTime instant;
    QString conversation;
    QString search;
};

// Cases are named by their data in test lists and failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ListTimeTest : public ::testing::TestWithParam<Case> {};

TEST_P(ListTimeTest, LabelsCountWholeDaysNotCalendarDays) {
    const Case& c = GetParam();
    EXPECT_EQ(ListTimeFormat::conversationLabel(c.instant, kNow, l10n()), c.conversation) << c.name;
    EXPECT_EQ(ListTimeFormat::searchLabel(c.instant, kNow), c.search) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, ListTimeTest,
    ::testing::Values(Case{"minutes ago", kNow.addSecs(-5 * 60), "00:05", "00:05"},
                      // 23:50 the evening before is less than 24 hours old: still a time of day.
                      Case{"late last evening", QDateTime(QDate(2026, 12, 15), QTime(23, 50)), "23:50",
                           "23:50"},
                      // 30 hours old: yesterday in the list, the weekday (Monday) in search results.
                      Case{"thirty hours", kNow.addSecs(-30 * 3600), "Yesterday", "Mon"},
                      Case{"three days", kNow.addDays(-3), "Sun", "Sun"},
                      Case{"six days", kNow.addDays(-6), "Thu", "Thu"},
                      Case{"exactly seven days", kNow.addDays(-7), "12/9", "12/9"},
                      Case{"last year", QDateTime(QDate(2025, 3, 4), QTime(8, 0)), "3/4", "3/4"},
                      // More than a day ahead counts negative and shows the weekday of that date.
                      Case{"two days ahead", kNow.addDays(2), "Fri", "Fri"}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(ListTime, SearchWeekdaysStayEnglishInEveryLocale) {
    const AppLocalizations& spanish = localizationsForLocale(AppLocale(QStringLiteral("es")));
    const QDateTime threeDays = kNow.addDays(-3);
    EXPECT_NE(ListTimeFormat::conversationLabel(threeDays, kNow, spanish), QStringLiteral("Sun"));
    setCurrentLocalizations(spanish);
    EXPECT_EQ(ListTimeFormat::searchLabel(threeDays, kNow), QStringLiteral("Sun"));
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

}  // namespace
