#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;
struct User;
struct SharedItem;

// The neighbours the shell's screens reach beyond the bridge: capsules, navigation, the services
// started at launch, and the screens of other parts of the client. Each entry has a working default;
// the application installs the real implementations as they exist, and tests replace single entries.
struct ShellServices {
    // Capsules at the top of the window.
    std::function<void(QWidget* context, const QString& text)> showSuccess;
    std::function<void(QWidget* context, const QString& text)> showError;
    std::function<void(QWidget* context, const QString& text)> showInfo;
    std::function<void(QWidget* context, const QString& text)> showWarning;

    // The wide three-column layout applies to `context`'s window.
    std::function<bool(const QWidget* context)> isWideLayout;
    // Opens the page `make` builds in the right panel (wide) or on the nearest navigator; the popped
    // result, or null. The page is built where it is shown, so nothing is built that is not shown.
    using PageFactory = std::function<QWidget*()>;
    std::function<QCoro::Task<QVariant>(QWidget* context, PageFactory make)> pushPage;

    // Started by the splash screen; each must tolerate being asked again (the splash guards it too).
    std::function<QCoro::Task<>()> startNotifications;
    std::function<QCoro::Task<>()> startCallService;
    // True when the blocking upgrade dialog was shown.
    std::function<QCoro::Task<bool>(QWidget* context)> checkForceUpgrade;
    std::function<QCoro::Task<>()> refreshAppConfig;
    std::function<QString()> deviceModel;
    // The video transcoder's own log level (its scale: 4 is info).
    std::function<void(int level)> setTranscoderLogLevel;

    // The lock rule and the lock screen (nullptr while the client has none).
    std::function<QCoro::Task<bool>()> shouldLock;
    std::function<QWidget*()> lockScreen;

    // The announcements for this platform and version, localised for `localeTag` (e.g. "zh_TW").
    struct NewsItem {
        QString key;
        QString title;
        QString link;  // empty: none
        qint64 hideSeconds = 3 * 86400;
        // The title and link for another locale tag, so that banners follow a change of language
        // without fetching again; none: `title` and `link` in every language.
        std::function<std::pair<QString, QString>(const QString& localeTag)> localized;
    };
    std::function<QCoro::Task<QList<NewsItem>>(QString localeTag)> fetchTopNews;
    // A JPEG thumbnail of the first frame of a local video, or the empty text.
    std::function<QCoro::Task<QString>(QString videoPath)> videoThumbnail;
    std::function<bool(const QUrl& url)> openExternal;
    // A long identifier shortened in the middle (first and last 7 graphemes around "...").
    std::function<QString(const QString& text)> middleEllipsis;
    // Ends the application (the upgrade dialog's "Exit").
    std::function<void(int code)> exitApp;

    // Screens of other parts of the client; nullptr while they do not exist yet.
    std::function<QWidget*()> contactsPage;
    std::function<QWidget*()> profilePage;
    std::function<QWidget*()> accountRecoveryPage;
    std::function<QWidget*()> createChatPage;
    std::function<QWidget*(const QString& link)> joinPreviewPage;
    std::function<QWidget*()> groupListPage;
    std::function<QWidget*()> myGroupApplicationsPage;
    // The one screen that shows another user (or the signed-in one), with the name the opener knows.
    std::function<QWidget*(const QString& userId, const QString& name)> userDetailPage;
    std::function<QWidget*()> blockedUsersPage;
    std::function<QWidget*()> editProfilePage;
    // Contact cards into the chat of type "P" or "G".
    std::function<QWidget*(const QString& chatId, const QString& chatType)> contactCardPage;
    // A QR card: title, line under it, avatar address (empty: the initial), the text to encode, the
    // link shown under the card (empty: none) and the group badge.
    std::function<QWidget*(const QString& title, const QString& subtitle, const QString& avatar,
                           const QString& qrData, const QString& link, bool isGroup)>
        qrDisplayPage;
    // The share screen for items another program handed over.
    std::function<QWidget*(const QList<SharedItem>& items)> shareReceivePage;
    // The chat screen of chat type "G" or "P" at an optional jump target.
    std::function<QWidget*(const QString& chatType, const QString& chatId, const QString& title,
                           const QString& jumpSenderId, const QString& jumpClientMessageId)>
        chatPage;
    // A group's settings and the invitation of members; nullptr until built.
    std::function<QWidget*(const QString& localGroupId, const QString& title)> groupSettingsPage;
    std::function<QWidget*(const QString& localGroupId, const QString& title, const QStringList& memberIds)>
        inviteMemberPage;
    // The poll form for a group (it pops with true after sending), and a group's poll list.
    std::function<QWidget*(const QString& localGroupId)> createPollPage;
    std::function<QWidget*(const QString& localGroupId)> groupPollListPage;
    // The account's security settings (PIN, blocked users, backup, recovery phrase, deletion), opened
    // from the profile tab; nullptr until built.
    std::function<QWidget*()> accountSecurityPage;
    // The call screen for `peerId`: placing a call (neither incoming nor resumed), answering a ringing
    // one or returning to one under way. Pushed as a plain page on the navigator that shows it.
    std::function<QWidget*(const QString& peerId, const QString& peerName, bool isVideo, bool isIncoming,
                           bool isResume)>
        callPage;
    // The bar of a call under way that the conversation list shows under its app bar.
    std::function<QWidget*()> activeCallBar;

    static ShellServices& current();
    // Every entry at its default.
    static ShellServices defaults();
};

// The signed-in user, kept with Global's current user id (which it sets as well).
class CurrentUser {
public:
    static const User& get();
    static bool has();
    static void set(const User& user);
};
