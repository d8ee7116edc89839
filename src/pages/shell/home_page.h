#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "ui/navigator.h"

class HomeDestinations;
class MessageListPage;
class QHBoxLayout;
class QStackedLayout;
struct GlobalEvent;

// The shell once an account is open: the conversations, contacts and profile tabs, either above a
// bottom navigation bar or, on a wide window, as three columns (rail, conversation list, right panel
// where screens opened from the left appear). It keeps the tabs' unread dots, shows capsules for
// connection and group events, the blocking upgrade dialog, and puts the lock screen in front.
class HomePage : public QWidget {
    Q_OBJECT

public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    int selectedIndex() const { return _selectedIndex; }
    bool hasUnreadMessages() const { return _hasUnreadMessages; }
    bool hasUnreadFriendRequests() const { return _hasUnreadFriendRequests; }
    bool isWide() const { return _wide; }
    Navigator* rightPanel() const { return _rightPanel; }
    MessageListPage* messageList() const { return _messageList; }
    HomeDestinations* destinations() const;

    void _onTabSelected(int index);
    // Opens the share screen with the items another program handed over, when there are any: only
    // after the first frame and never above the lock screen (it is tried again once that closes).
    void openPendingShare();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _onGlobalEvent(const GlobalEvent& event);
    void _refreshUnreadMessages();
    void _refreshFriendRequests();
    QCoro::Task<> _checkLock();
    // On the first show, when a lock is due: hides the page's content until the lock is in front.
    QCoro::Task<> _coverWhileLockIsDue();
    void _uncover();
    void _showForceUpgradeDialog(const QString& latestVersion, const QString& downloadUrl);
    void _buildWide();
    void _buildNarrow();
    void refresh();
    void relayoutIfNeeded();
    QWidget* tabPage(int index) const;

    int _selectedIndex = 0;
    bool _hasUnreadMessages = false;
    bool _hasUnreadFriendRequests = false;
    bool _wide = false;
    bool _built = false;
    bool _firstFrameDone = false;
    bool _upgradeDialogShowing = false;
    // A demand that came while the window was not shown yet: latest version and download address.
    std::optional<std::pair<QString, QString>> _pendingUpgrade;
    bool _lockCheckRunning = false;
    QWidget* _lockCover = nullptr;
    // What the first show found the lock rule to say, for the check that follows it a turn later.
    std::optional<bool> _firstLockAnswer;

    MessageListPage* _messageList;
    QWidget* _contactsPage;
    QWidget* _profilePage;

    // Narrow: the tab pages above the bottom bar.
    QWidget* _narrow = nullptr;
    QStackedLayout* _narrowStack = nullptr;
    HomeDestinations* _bottomBar = nullptr;
    // Wide: rail, list column and right panel.
    QWidget* _wideRoot = nullptr;
    QWidget* _listColumn = nullptr;
    QWidget* _railColumn = nullptr;
    HomeDestinations* _rail = nullptr;
    QWidget* _railHeader = nullptr;
    QPointer<Navigator> _rightPanel;
    QPointer<QWidget> _watchedWindow;
    QWidget* _rightHome = nullptr;
    QStackedLayout* _rightStack = nullptr;
    QWidget* _rightPlaceholder = nullptr;

    Subscription _eventSubscription;
};
