#include "orlimo_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QUrl>

#include <exception>

#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "libso/handler_async.h"
#include "libso/kv_accessors.h"
#include "platform/deep_link_source.h"
#include "ui/keyboard_return.h"
#include "ui/lock_gate.h"
#include "ui/navigator.h"
#include "util/language_switch.h"

Q_LOGGING_CATEGORY(lcRoot, "corvane.root")

namespace {

OrlimoApp* liveRoot = nullptr;

QWidget* placeholderFirstRoute(QWidget* parent) {
    auto* page = new QLabel();
    page->setObjectName(QStringLiteral("firstRoutePlaceholder"));
    auto* navigator = new Navigator(parent);
    navigator->push(page);
    return navigator;
}

void pushJoinPlaceholder(OrlimoApp& root, const QString& link) {
    auto* page = new QLabel;
    page->setObjectName(QStringLiteral("joinGroupPreviewPlaceholder"));
    page->setProperty("link", link);
    root.pushPage(page);
}

// The scheme and the host as written: QUrl lowercases both, and "CORVANE://JOIN" is not an invitation.
bool isJoinLink(const QString& link) {
    const QUrl url(link);
    if (!url.isValid() || url.scheme() != QLatin1String("corvane") || url.host() != QLatin1String("join")) {
        return false;
    }
    const QLatin1String prefix("corvane://");
    if (!link.startsWith(prefix)) {
        return false;
    }
    QStringView authority = QStringView(link).mid(prefix.size());
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.left(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        authority = authority.mid(at + 1);
    }
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        authority = authority.left(colon);
    }
    return authority == u"join";
}

}  // namespace

OrlimoApp::OrlimoApp(Hooks hooks, DeepLinkSource* links, QWidget* parent)
    : QMainWindow(parent), _hooks(std::move(hooks)), _links(links) {
    setObjectName(QStringLiteral("orlimoApp"));
    setWindowTitle(QStringLiteral("Corvane"));
    resize(1200, 800);
    if (!_hooks.openJoinPreview) {
        _hooks.openJoinPreview = &pushJoinPlaceholder;
    }

    // The stored language holds from the first screen on, not only after the next change.
    selectStoredLanguage();
    _navigator = new QStackedWidget(this);
    _navigator->setObjectName(QStringLiteral("rootNavigator"));
    setCentralWidget(_navigator);
    auto firstRoute = _hooks.firstRoute ? _hooks.firstRoute : &placeholderFirstRoute;
    QWidget* first = firstRoute(_navigator);
    _rootNavigator = qobject_cast<Navigator*>(first);
    if (_rootNavigator == nullptr) {
        // Pages pushed from here need a navigator under them, or their back and "first route" would
        // find none.
        _rootNavigator = new Navigator(_navigator);
        _rootNavigator->push(first);
        first = _rootNavigator;
    }
    _navigator->addWidget(first);
    _eventSubscription = listenGlobalEvents([this](const GlobalEvent& e) { onGlobalEvent(e); });

    if (_links) {
        const QString initial = _links->initialLink();
        if (!initial.isEmpty()) {
            handleDeepLink(initial);
        }
        _linkSubscription = connect(_links, &DeepLinkSource::linkReceived, this, &OrlimoApp::handleDeepLink);
    }

    liveRoot = this;
    Global::setLockScreenClosedCallback([] {
        if (liveRoot) {
            liveRoot->openPendingDeepLink();
        }
    });
}

OrlimoApp::~OrlimoApp() {
    if (liveRoot == this) {
        liveRoot = nullptr;
        Global::setLockScreenClosedCallback(nullptr);
    }
    disconnect(_linkSubscription);
}

void OrlimoApp::pushPage(QWidget* page) {
    if (page == nullptr) {
        return;
    }
    // On the root navigator, like every other screen: its back action and "first route" then work,
    // closing it removes its route, and under the lock it goes beneath the lock page.
    page->setAttribute(Qt::WA_DeleteOnClose);
    auto pushed = _rootNavigator->push(page);
    Q_UNUSED(pushed);
}

void OrlimoApp::handleDeepLink(const QString& link) {
    if (!isJoinLink(link)) {
        return;
    }
    // Only the newest link is kept: an older invitation the user did not get to see is superseded.
    _pendingLink = link;
    openPendingDeepLink();
}

bool OrlimoApp::canOpenLinks() const {
    if (!_firstScreenShown || Global::lockScreenShowing() || LockGate::isUp()) {
        return false;
    }
    try {
        return !(_hooks.shouldLock && _hooks.shouldLock());
    } catch (const std::exception& e) {
        qCWarning(lcRoot) << "Cannot tell whether the lock is due:" << e.what();
        return false;
    }
}

void OrlimoApp::openPendingDeepLink() {
    if (_pendingLink.isEmpty() || !canOpenLinks()) {
        return;
    }
    const QString link = std::exchange(_pendingLink, {});
    try {
        _hooks.openJoinPreview(*this, link);
    } catch (const std::exception& e) {
        qCWarning(lcRoot) << "Cannot open the link:" << e.what();
    }
}

void OrlimoApp::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!_firstScreenShown) {
        _firstScreenShown = true;
        // After the first paint, so the link's page goes above the first screen.
        QMetaObject::invokeMethod(this, &OrlimoApp::openPendingDeepLink, Qt::QueuedConnection);
    }
}

bool OrlimoApp::event(QEvent* e) {
    const bool handled = QMainWindow::event(e);
    switch (e->type()) {
        case QEvent::Show:
            // The pages shown again by a restore (or the window's expose) have had their show events by
            // now, and one that takes the keyboard when nothing in it has it took it from a dialog over
            // it while the window was inactive. The lock check that the show queues comes later.
            restoreKeyboardFromAway();
            updateLifecycleFromWindow();
            break;
        case QEvent::WindowStateChange:
        case QEvent::Hide:
        case QEvent::WindowActivate:
            updateLifecycleFromWindow();
            break;
        case QEvent::LocaleChange:
            // The application hands a change of the platform's preferred locales to its windows; the
            // frame follows it while no language is chosen.
            if (!_locale) {
                applyLanguage();
            }
            break;
        default:
            break;
    }
    return handled;
}

bool OrlimoApp::focusNextPrevChild(bool next) {
    QWidget* from = focusWidget();
    if (KeyboardReturn::isHandedOff(from)) {
        return KeyboardReturn::handOff(Navigator::keyboardScope(from), from);
    }
    return QMainWindow::focusNextPrevChild(next);
}

void OrlimoApp::updateLifecycleFromWindow() {
    // The desktop has no paused state of its own: minimised or hidden counts as paused, visible and
    // active again as resumed.
    if (isMinimized() || !isVisible()) {
        onLifecycleChanged(Lifecycle::paused);
    } else if (isActiveWindow()) {
        onLifecycleChanged(Lifecycle::resumed);
    }
}

void OrlimoApp::restoreKeyboardFromAway() {
    QWidget* away = _keyboardAway;
    if (away == nullptr || away == focusWidget() || away->window() != this || !away->isVisible() ||
        !away->isEnabled() || LockGate::covers(away)) {
        return;
    }
    // Inactive, this only marks it as the window's focus; the activation gives it the keyboard.
    away->setFocus(Qt::OtherFocusReason);
}

void OrlimoApp::onLifecycleChanged(Lifecycle state) {
    if (state == _lifecycle) {
        return;
    }
    _lifecycle = state;
    if (state == Lifecycle::resumed) {
        restoreKeyboardFromAway();
        _keyboardAway.clear();
        Global::isInBackground = false;
        emitGlobalEvent(GlobalEventType::appResumed);
    } else {
        _keyboardAway = focusWidget();
        Global::isInBackground = true;
        if (_hooks.onPaused) {
            _hooks.onPaused();
        }
    }
}

void OrlimoApp::onGlobalEvent(const GlobalEvent& event) {
    switch (event.type) {
        case GlobalEventType::apiResponse:
            HandlerAsync::handleResponse(event.map());
            break;
        case GlobalEventType::uiThemeUpdate:
            if (_hooks.rebuild) {
                _hooks.rebuild();
            }
            break;
        case GlobalEventType::uiLanguageUpdate:
            applyLanguage();
            break;
        default:
            break;
    }
}

bool OrlimoApp::selectStoredLanguage() {
    std::optional<QString> language;
    try {
        language = getLanguage();
    } catch (const std::exception& e) {
        qCWarning(lcRoot) << "Cannot read the language:" << e.what();
        return false;
    }
    _locale = localeFromString(language);
    // The default locale first: what retranslates reads it (the banners' locale tag, dates).
    QLocale::setDefault(_locale.value_or(QLocale::system()));
    switchCatalogue(
        localizationsForLanguageSetting(language.value_or(QString()), platformPreferredLocales()));
    return true;
}

void OrlimoApp::applyLanguage() {
    // Every screen, shown or kept alive, takes the new catalogue's texts at once.
    if (!selectStoredLanguage()) {
        return;
    }
    if (_hooks.rebuild) {
        _hooks.rebuild();
    }
}
