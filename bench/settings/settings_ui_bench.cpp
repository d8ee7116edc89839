// The settings that apply live, measured from the tap to the screen showing the result: the language
// (home with 5,000 conversations and search open, until the last widget has retranslated), the theme
// (until the next frame is painted), the three-column layout (until home has re-chosen its layout), and
// opening the debug page (until its reads are shown).
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "await_task.h"
#include "common/event_bus.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/kv_accessors.h"
#include "pages/settings/appearance_page.h"
#include "pages/settings/debug_page.h"
#include "pages/settings/language_settings_page.h"
#include "pages/settings/settings_services.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/message_search_page.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "shell_window.h"
#include "theme/theme.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

constexpr int kConversations = 5000;

// The shell's window on the fake core with a wide home screen, the root's theme binding and its
// reaction to a language change (the catalogue swapped, LanguageChange sent to every widget).
struct Screens : ShellWindowFixture {
    // Services are installed and all 5,000 conversations added to the fake core before home is
    // pushed, so the list loads them in full. Set-up aborts if the list never reaches that count,
    // since every benchmark here relies on it.
    Screens() {
        installSettingsServices();
        for (int i = 0; i < kConversations; ++i) {
            core->conversations.append(makeConversation(
                QStringLiteral("c%1").arg(i), QStringLiteral("Conversation %1").arg(i), 10'000 + i, i % 5));
        }
        bindings = std::make_unique<QObject>();
        installUiBridgeBindings(bindings.get());
        // Kept in languageEvents for as long as Screens lives.
        languageEvents = retranslateOnLanguageUpdate();
        home = new HomePage();
        navigator->push(home);
        show(1200, 800);
        auto* list = window.findChild<MessageListPage*>();
        if (list == nullptr ||
            !spinUntil([&] { return list->state().conversations().size() == kConversations; })) {
            std::fprintf(stderr, "the conversation list did not load\n");
            std::abort();
        }
        drainEvents();
    }

    // Finds a button by object name and aborts, printing the name, instead of returning null, so a
    // renamed row stops the run at once.
    QAbstractButton* row(QWidget* page, const char* name) {
        auto* b = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (b == nullptr) {
            std::fprintf(stderr, "no %s\n", name);
            std::abort();
        }
        return b;
    }

    HomePage* home = nullptr;
    std::unique_ptr<QObject> bindings;
    Subscription languageEvents;
};

Screens& screens() {
    // Made on first call and shared by all four benchmarks, so the language, theme and column mode
    // one leaves behind are where the next starts.
    static Screens* s = new Screens();  // lives until exit: tearing widgets down is not measured
    return *s;
}

void BM_LanguageSwitchWithSearchOpen(benchmark::State& state) {
    Screens& s = screens();
    // Opened on top of home so the language switch also retranslates it; popped once the loop
    // ends.
    auto* search = new MessageSearchPage();
    s.navigator->push(search);
    drainEvents();
    // The settings page is never pushed; its rows are clicked directly.
    LanguageSettingsPage language;
    // Flipped before each click, so runs alternate ja, en, ja, … and every click changes the
    // language.
    bool japanese = false;
    for (auto _ : state) {
        japanese = !japanese;
        // The target catalogue is looked up before the click; the wait compares addresses, so it
        // relies on l10n() returning this same object.
        const AppLocalizations* want =
            &localizationsForLocale(AppLocale(japanese ? QStringLiteral("ja") : QStringLiteral("en")));
        s.row(&language, japanese ? "language_ja" : "language_en")->click();
        if (!spinUntil([&] { return &l10n() == want; })) {
            state.SkipWithError("the language did not change");
            break;
        }
        // Draining here keeps the retranslation of every remaining widget inside the measured
        // time.
        drainEvents();
    }
    s.navigator->pop();
    drainEvents();
}
BENCHMARK(BM_LanguageSwitchWithSearchOpen)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

void BM_ThemeSwitchToNextFrame(benchmark::State& state) {
    Screens& s = screens();
    AppearancePage appearance;
    for (auto _ : state) {
        // The target is the opposite of the current theme, so each iteration flips it whatever
        // state earlier benchmarks left.
        const bool dark = !Theme::isDark();
        s.row(&appearance, dark ? "themeDarkRow" : "themeLightRow")->click();
        if (!spinUntil([&] { return Theme::isDark() == dark; })) {
            state.SkipWithError("the theme did not change");
            break;
        }
        // repaint paints at once, so the next frame falls inside the timing.
        s.window.repaint();
    }
}
BENCHMARK(BM_ThemeSwitchToNextFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

void BM_ThreeColumnLayoutSwitch(benchmark::State& state) {
    Screens& s = screens();
    AppearancePage appearance;
    // The same row is clicked each time; success is judged only by isWide changing, in either
    // direction.
    QAbstractButton* columns = s.row(&appearance, "threeColumnRow");
    for (auto _ : state) {
        const bool wasWide = s.home->isWide();
        columns->click();
        if (!spinUntil([&] { return s.home->isWide() != wasWide; })) {
            state.SkipWithError("the layout did not change");
            break;
        }
        drainEvents();
    }
}
BENCHMARK(BM_ThreeColumnLayoutSwitch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

void BM_DebugPageOpen(benchmark::State& state) {
    Screens& s = screens();
    // The page's sources are replaced by fixed in-memory values, so its reads take the same work
    // every time; they are cleared after the loop.
    DebugPage::sources = [] {
        DebugInfo::Sources d;
        d.connectionStatus = [] { return std::optional<qint64>(2); };
        d.nodeInfo = [] {
            return std::optional<std::pair<QString, QString>>(
                {QStringLiteral("node.example.test"), QStringLiteral("ab:cd:ef:01")});
        };
        d.userId = [] { return QStringLiteral("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin"); };
        d.debugRoutes = [] {
            QJsonArray routes;
            for (const char* name : {"/status", "/events", "/log"}) {
                routes.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                          {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:8443") +
                                                                      QString::fromLatin1(name)}});
            }
            return std::optional<QJsonObject>(
                QJsonObject{{QStringLiteral("address"), QStringLiteral("127.0.0.1:8443")},
                            {QStringLiteral("password"), QStringLiteral("x")},
                            {QStringLiteral("routes"), routes}});
        };
        d.directories = [] {
            return QList<std::pair<QString, QString>>{
                {QStringLiteral("Temporary"), QStringLiteral("/tmp")},
                {QStringLiteral("Support"), QStringLiteral("/tmp/support")}};
        };
        d.packageInfo = [] {
            return std::optional<DebugInfo::PackageInfo>(
                DebugInfo::PackageInfo{QStringLiteral("Corvane"), QStringLiteral("corvane"),
                                       QStringLiteral("1.2.0"), QStringLiteral("120")});
        };
        d.lanAddresses = [] {
            return QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.4")};
        };
        return d;
    };
    for (auto _ : state) {
        // A fresh page each iteration; push, load and paint are timed, while popping and draining
        // are paused.
        auto* page = new DebugPage();
        s.navigator->push(page);
        // The page's reads are taken as finished once isLoading turns false.
        if (!spinUntil([&] { return !page->isLoading(); })) {
            state.SkipWithError("the debug page did not load");
            break;
        }
        page->repaint();
        state.PauseTiming();
        s.navigator->pop();
        drainEvents();
        state.ResumeTiming();
    }
    DebugPage::sources = nullptr;
}
BENCHMARK(BM_DebugPageOpen)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Replaced with a no-op so errors raised during the runs show nothing.
    ShellServices::current().showError = [](QWidget*, const QString&) {};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
