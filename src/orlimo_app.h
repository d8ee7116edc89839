#pragma once

#include <QLocale>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

#include "common/global_event.h"
#include "common/subscription.h"

class DeepLinkSource;
class Navigator;
class QStackedWidget;

// The application's root window: it hosts the root navigator, follows the application's lifecycle,
// opens group-invitation links and hands the replies of asynchronous calls to the pending-request
// table. Everything it needs from other layers is injected, so tests can build it alone.
class OrlimoApp : public QMainWindow {
    Q_OBJECT

public:
    enum class Lifecycle { resumed, paused };

    struct Hooks {
        // Builds the first route; a placeholder until the splash screen exists.
        std::function<QWidget*(QWidget* parent)> firstRoute;
        // Opens the join preview above the current screen; by default a placeholder page is pushed.
        std::function<void(OrlimoApp& root, const QString& link)> openJoinPreview;
        // Runs when the application goes to the background (the session must be unlocked again).
        std::function<void()> onPaused;
        // Whether the application lock is due now; links are held while it is, not only while the lock
        // screen shows (a lock that is due but not yet drawn must not let a link's page in first).
        std::function<bool()> shouldLock;
        // Rebuilds the frame after a theme or language change (themes and catalogue live elsewhere).
        std::function<void()> rebuild;
    };

    explicit OrlimoApp(Hooks hooks = {}, DeepLinkSource* links = nullptr, QWidget* parent = nullptr);
    ~OrlimoApp() override;

    // The window's stack; it holds the root navigator.
    QStackedWidget* navigator() const { return _navigator; }
    // The navigator of the first route (made around it when the first route is not one itself).
    Navigator* rootNavigator() const { return _rootNavigator; }
    // Pushes `page` on the root navigator; closing it removes it and shows the page below.
    void pushPage(QWidget* page);

    // The selected locale, or none to follow the platform.
    std::optional<QLocale> selectedLocale() const { return _locale; }

    // Opens a "corvane://join" link, or keeps it until the first screen is up and no lock screen shows.
    void handleDeepLink(const QString& link);
    bool hasPendingDeepLink() const { return !_pendingLink.isEmpty(); }
    // Opens a kept link when it can be; the lock screen calls it when it closes.
    void openPendingDeepLink();

    void onLifecycleChanged(Lifecycle state);

protected:
    bool event(QEvent* e) override;
    // A control outside every page and dialog that Qt takes the keyboard from (hidden or disabled)
    // hands it off without the ring, as one in a page does.
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* e) override;

private:
    void onGlobalEvent(const GlobalEvent& event);
    void applyLanguage();
    // Makes the stored language current (catalogue and default locale), retranslating every widget
    // when the catalogue changes; false when it cannot be read.
    bool selectStoredLanguage();
    void updateLifecycleFromWindow();
    // Gives the keyboard back to what had it when the window went away, if the window's coming back
    // moved it and that control can still take it.
    void restoreKeyboardFromAway();
    bool canOpenLinks() const;

    Hooks _hooks;
    QPointer<DeepLinkSource> _links;
    QStackedWidget* _navigator = nullptr;
    Navigator* _rootNavigator = nullptr;
    std::optional<QLocale> _locale;
    QString _pendingLink;
    bool _firstScreenShown = false;
    Lifecycle _lifecycle = Lifecycle::resumed;
    // What had the keyboard when the window was minimised or hidden, until it is back.
    QPointer<QWidget> _keyboardAway;
    Subscription _eventSubscription;
    QMetaObject::Connection _linkSubscription;
};
