#include "pages/shell_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTextBoundaryFinder>
#include <QWidget>

#include "common/event_bus.h"
#include "common/global.h"
#include "common/global_event.h"
#include "libso/kv_accessors.h"
#include "models/user.h"
#include "ui/navigator.h"

namespace {

constexpr int kWideMinWidth = 900;

bool defaultIsWide(const QWidget* context) {
    if (context == nullptr || !getDesktopThreeColumnLayout()) {
        return false;
    }
    return context->window()->width() >= kWideMinWidth;
}

QCoro::Task<QVariant> defaultPushPage(QWidget* context, ShellServices::PageFactory make) {
    if (context == nullptr || !make) {
        co_return QVariant();
    }
    Navigator* nearest = Navigator::of(context);
    if (nearest == nullptr) {
        co_return QVariant();
    }
    if (ShellServices::current().isWideLayout(context) && nearest == Navigator::rootOf(context)) {
        PageBuilder builder = [make](QWidget*) -> QWidget* { return make(); };
        emitGlobalEvent(GlobalEventType::pushRightPanel, QVariant::fromValue(builder));
        co_return QVariant();
    }
    QWidget* page = make();
    if (page == nullptr) {
        co_return QVariant();
    }
    co_return co_await nearest->push(page);
}

QString defaultMiddleEllipsis(const QString& text) {
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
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

template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

QCoro::Task<> done() {
    co_return;
}

}  // namespace

ShellServices ShellServices::defaults() {
    ShellServices s;
    s.showSuccess = [](QWidget*, const QString&) {};
    s.showError = [](QWidget*, const QString&) {};
    s.showInfo = [](QWidget*, const QString&) {};
    s.isWideLayout = defaultIsWide;
    s.pushPage = defaultPushPage;
    s.startNotifications = [] { return done(); };
    s.startCallService = [] { return done(); };
    s.checkForceUpgrade = [](QWidget*) { return ready(false); };
    s.refreshAppConfig = [] { return done(); };
    s.deviceModel = [] { return QString(); };
    s.shouldLock = [] { return ready(false); };
    s.lockScreen = []() -> QWidget* { return nullptr; };
    s.fetchTopNews = [](QString) { return ready(QList<NewsItem>()); };
    s.videoThumbnail = [](QString) { return ready(QString()); };
    s.openExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.middleEllipsis = defaultMiddleEllipsis;
    s.exitApp = [](int code) { QCoreApplication::exit(code); };
    s.contactsPage = []() -> QWidget* { return nullptr; };
    s.profilePage = []() -> QWidget* { return nullptr; };
    s.accountRecoveryPage = []() -> QWidget* { return nullptr; };
    s.createChatPage = []() -> QWidget* { return nullptr; };
    s.joinPreviewPage = [](const QString&) -> QWidget* { return nullptr; };
    s.chatPage = [](const QString&, const QString&, const QString&, const QString&,
                    const QString&) -> QWidget* { return nullptr; };
    return s;
}

ShellServices& ShellServices::current() {
    static ShellServices services = defaults();
    return services;
}

namespace {
std::optional<User>& currentUserSlot() {
    static std::optional<User> user;
    return user;
}
}  // namespace

const User& CurrentUser::get() {
    static const User empty;
    return currentUserSlot() ? *currentUserSlot() : empty;
}

bool CurrentUser::has() {
    return currentUserSlot().has_value();
}

void CurrentUser::set(const User& user) {
    currentUserSlot() = user;
    Global::currentUserId = user.userId;
}
