/*
 * Builds the default set of shell entry points and keeps one process-wide instance of it. Toasts,
 * the layout check and page pushes go to the client's own helpers. Launch steps, top news and
 * thumbnails call the service layer, and the screen factories for other parts of the client return
 * nullptr. current() installs the navigation sources once, before it takes the defaults.
 * CurrentUser reads the signed-in user from Global's own optional and writes it through Global's
 * setter.
 */
#include "pages/shell/shell_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTextBoundaryFinder>
#include <QWidget>

#include "common/event_bus.h"
#include "common/global.h"
#include "common/global_event.h"
#include "libso/kv_accessors.h"
#include "models/user.h"
#include "pages/shell/client_meta.h"
#include "platform/video_tool.h"
#include "services/app_config_service.h"
#include "services/auth_service.h"
#include "services/file_service.h"
#include "services/notification_service.h"
#include "services/top_news_service.h"
#include "ui/navigator.h"
#include "util/navigation.h"
#include "util/toast.h"

namespace {

constexpr int kWideMinWidth = 900;

// A missing factory, or one that returns nullptr (as every default screen factory does), resolves
// to an empty QVariant and navigates nowhere. Only a real widget is handed to pushPage and awaited
// until it is popped.
QCoro::Task<QVariant> defaultPushPage(QWidget* context, ShellServices::PageFactory make) {
    QWidget* page = make ? make() : nullptr;
    if (page == nullptr) {
        co_return QVariant();
    }
    co_return co_await pushPage(context, page);
}

// Each item's title and link are filled for localeTag up front. A locale without a URL gives the
// empty link.
QCoro::Task<QList<ShellServices::NewsItem>> defaultTopNews(QString localeTag) {
    const QList<TopNews> news = co_await TopNewsService::fetch();
    QList<ShellServices::NewsItem> items;
    for (const TopNews& n : news) {
        // The lambda captures its TopNews by value, so the stored `localized` stays valid after
        // `news` is gone and can localise the banner for another tag later.
        auto localized = [n](const QString& tag) {
            return std::pair(n.localizedTitle(tag), n.localizedUrl(tag).value_or(QString()));
        };
        const std::pair<QString, QString> shown = localized(localeTag);
        items.append({n.key, shown.first, shown.second, n.hideSeconds(), std::move(localized)});
    }
    co_return items;
}

// `files` lives in the coroutine frame, so it stays alive across the await.
QCoro::Task<QString> defaultVideoThumbnail(QString path) {
    FileService files;
    const QString thumbnail = co_await files.getVideoThumbnail(path);
    co_return thumbnail;
}

// Screens opened from the left column of the wide layout reach the home screen's right panel
// through the event bus.
void installNavigation() {
    // Navigation asks for the three-column state each time through layoutSwitch. A right-panel
    // push is wrapped in a PageBuilder and posted as a global event, not shown here.
    NavigationSources sources;
    sources.layoutSwitch = [] { return getDesktopThreeColumnLayout(); };
    sources.pushRightPanel = [](RightPanelBuilder builder) {
        emitGlobalEvent(GlobalEventType::pushRightPanel,
                        QVariant::fromValue(PageBuilder(std::move(builder))));
    };
    setNavigationSources(std::move(sources));
}

// Counts grapheme clusters so that combined characters are never split. For a 20-cluster text,
// bounds holds 21 offsets, clusters is 20 > 17, and the result is the text up to bounds[7] (7
// clusters), "..." and the text from bounds[13] (the last 7). Texts of 17 clusters or fewer, and
// the empty text, come back unchanged.
QString defaultMiddleEllipsis(const QString& text) {
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // bounds[i] is the offset where cluster i starts, and its last entry is the text's end, so the
    // count of clusters is its size minus one.
    bounds.append(0);
    while (finder.toNextBoundary() > 0) {
        bounds.append(finder.position());
    }
    const qsizetype clusters = bounds.size() - 1;
    constexpr qsizetype kThreshold = 17;
    constexpr qsizetype kKeep = 7;
    if (clusters <= kThreshold) {
        return text;
    }
    return text.left(bounds[kKeep]) + QStringLiteral("...") + text.mid(bounds[clusters - kKeep]);
}

// Wraps a value that is already known in a task, for entries whose type is a task.
template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

// A task that completes at once, for entries with nothing to start.
QCoro::Task<> done() {
    co_return;
}

}  // namespace

ShellServices ShellServices::defaults() {
    ShellServices s;
    s.showSuccess = [](QWidget* c, const QString& t) { ::showSuccess(c, t); };
    s.showError = [](QWidget* c, const QString& t) { ::showError(c, t); };
    s.showInfo = [](QWidget* c, const QString& t) { ::showInfo(c, t); };
    s.showWarning = [](QWidget* c, const QString& t) { ::showWarning(c, t); };
    s.isWideLayout = [](const QWidget* c) { return ::isWideLayout(c); };
    s.pushPage = defaultPushPage;
    // The init call runs at once when the task is started, and the task ends right after it.
    s.startNotifications = []() -> QCoro::Task<> {
        NotificationService::init();
        co_return;
    };
    // The call service is not part of the client yet.
    s.startCallService = [] { return done(); };
    s.checkForceUpgrade = [](QWidget* c) { return AppConfigService::checkForceUpgrade(c); };
    // The fetched configuration is not used here. Only the fetch itself is awaited, and a failure
    // propagates to the caller.
    s.refreshAppConfig = []() -> QCoro::Task<> {
        const auto config = co_await AppConfigService::fetch();
        Q_UNUSED(config);
    };
    s.deviceModel = [] { return ClientMeta::machineModel(); };
    s.setTranscoderLogLevel = [](int level) { VideoTool::instance().setLogLevel(level); };
    // The lock rule is evaluated at once when the entry is called and handed back as a finished
    // task.
    s.shouldLock = [] { return ready(AuthService::shouldLock()); };
    s.lockScreen = []() -> QWidget* { return nullptr; };
    s.fetchTopNews = defaultTopNews;
    s.videoThumbnail = defaultVideoThumbnail;
    s.openExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.middleEllipsis = defaultMiddleEllipsis;
    s.exitApp = [](int code) { QCoreApplication::exit(code); };
    s.contactsPage = []() -> QWidget* { return nullptr; };
    s.callPage = [](const QString&, const QString&, bool, bool, bool) -> QWidget* { return nullptr; };
    s.activeCallBar = []() -> QWidget* { return nullptr; };
    s.profilePage = []() -> QWidget* { return nullptr; };
    s.accountRecoveryPage = []() -> QWidget* { return nullptr; };
    s.accountSecurityPage = []() -> QWidget* { return nullptr; };
    s.createChatPage = []() -> QWidget* { return nullptr; };
    s.joinPreviewPage = [](const QString&) -> QWidget* { return nullptr; };
    s.groupListPage = []() -> QWidget* { return nullptr; };
    s.myGroupApplicationsPage = []() -> QWidget* { return nullptr; };
    s.userDetailPage = [](const QString&, const QString&) -> QWidget* { return nullptr; };
    s.blockedUsersPage = []() -> QWidget* { return nullptr; };
    s.editProfilePage = []() -> QWidget* { return nullptr; };
    s.contactCardPage = [](const QString&, const QString&) -> QWidget* { return nullptr; };
    s.qrDisplayPage = [](const QString&, const QString&, const QString&, const QString&, const QString&,
                         bool) -> QWidget* { return nullptr; };
    s.shareReceivePage = [](const QList<SharedItem>&) -> QWidget* { return nullptr; };
    s.chatPage = [](const QString&, const QString&, const QString&, const QString&,
                    const QString&) -> QWidget* { return nullptr; };
    s.groupSettingsPage = [](const QString&, const QString&) -> QWidget* { return nullptr; };
    s.inviteMemberPage = [](const QString&, const QString&, const QStringList&) -> QWidget* {
        return nullptr;
    };
    return s;
}

// A function-local static is initialised once, on the first call, so installNavigation runs once
// and before the defaults. Entries that the application or tests replace on the returned reference
// stay replaced for every later caller.
ShellServices& ShellServices::current() {
    static ShellServices services = [] {
        installNavigation();
        return defaults();
    }();
    return services;
}

namespace {
// Global's own slot, so that clearing the user there (a wipe) clears it here too.
std::optional<User>& currentUserSlot() {
    // Returns a reference to Global's own optional, not a copy, so has() and get() see whatever
    // Global currently holds.
    return Global::currentUser;
}
}  // namespace

// Without a user, this returns a shared default-constructed User so that callers always get a
// reference. has() tells the two cases apart.
const User& CurrentUser::get() {
    static const User empty;
    return currentUserSlot() ? *currentUserSlot() : empty;
}

bool CurrentUser::has() {
    return currentUserSlot().has_value();
}

// Writes through Global's setter instead of the slot, so Global's other state is updated with it.
void CurrentUser::set(const User& user) {
    Global::setCurrentUser(user);
}
