/*
 * The names of every key the client stores, plus helpers that build per-item keys. Callers pick
 * the store themselves: the comments split the keys into account and public groups, but nothing
 * here enforces that. failsClosed is what KvBackend consults before deleting a malformed value.
 */
#pragma once

#include <QString>

// Every key the client keeps in the two key-value stores. Per-item keys join a prefix and an id.
namespace KvKey {

// Account store.
inline const QString mutedConvPrefix = QStringLiteral("muted_conv:");
// getPinnedFlags returns results under keys with this prefix still attached.
inline const QString pinnedConvPrefix = QStringLiteral("pinned_conv:");
inline const QString chatDraftPrefix = QStringLiteral("chatDraft:");
inline const QString chatBurnTtlPrefix = QStringLiteral("chatBurnTtl:");
inline const QString slowModeLastSentPrefix = QStringLiteral("SlowModeLastSent:");
inline const QString thumbnailOfVideoPrefix = QStringLiteral("thumbnailOfVideo:");
inline const QString transcodeVideoPrefix = QStringLiteral("transcodeVideo:");
inline const QString topNewsPrefix = QStringLiteral("topNews:");
// Stored as the integer 1 or 0, not as a boolean.
inline const QString linkPreviewEnabled = QStringLiteral("setting:link_preview_enabled");
inline const QString callVibration = QStringLiteral("callVibration");
inline const QString callRingtone = QStringLiteral("callRingtone");
inline const QString notificationPreview = QStringLiteral("notificationPreview");
inline const QString notificationVibration = QStringLiteral("notificationVibration");
inline const QString notificationSound = QStringLiteral("notificationSound");
inline const QString groupNotifications = QStringLiteral("groupNotifications");
inline const QString privateNotifications = QStringLiteral("privateNotifications");
inline const QString notificationsEnabled = QStringLiteral("notificationsEnabled");
// pinHash, duressPin and biometricEnabled are the keys listed in failsClosed.
inline const QString pinHash = QStringLiteral("pinHash");
inline const QString duressPin = QStringLiteral("duressPin");
inline const QString biometricEnabled = QStringLiteral("biometricEnabled");
inline const QString autoLockDurationMinutes = QStringLiteral("autoLockDurationMinutes");
inline const QString manuallyLocked = QStringLiteral("manuallyLocked");
inline const QString lastUnlockTimeMs = QStringLiteral("lastUnlockTimeMs");
inline const QString voiceRecorderEffect = QStringLiteral("voiceRecorderEffect");
inline const QString defaultFriendMessage = QStringLiteral("defaultFriendMessage");

// Public store.
inline const QString language = QStringLiteral("language");
// Stored as an integer 0, 1 or 2.
inline const QString themeMode = QStringLiteral("themeMode");
inline const QString desktopThreeColumnLayout = QStringLiteral("desktopThreeColumnLayout");
// Keyed by a URL, so one entry per address in the shared public store.
inline const QString userAvatarPathPrefix = QStringLiteral("userAvatarPath:");
inline const QString previewImagePathPrefix = QStringLiteral("previewImagePath:");

// A draft is kept 30 days, renewed on each change.
inline constexpr int kChatDraftTtlSeconds = 2592000;

// Each helper appends the id verbatim to its prefix: mutedConvKey("42") gives "muted_conv:42".
inline QString mutedConvKey(const QString& chatId) {
    return mutedConvPrefix + chatId;
}
inline QString pinnedConvKey(const QString& chatId) {
    return pinnedConvPrefix + chatId;
}
inline QString chatDraftKey(const QString& chatId) {
    return chatDraftPrefix + chatId;
}
inline QString chatBurnTtlKey(const QString& chatId) {
    return chatBurnTtlPrefix + chatId;
}
inline QString slowModeLastSentKey(const QString& chatId) {
    return slowModeLastSentPrefix + chatId;
}
// Keyed by a file path rather than by a chat id.
inline QString thumbnailOfVideoKey(const QString& path) {
    return thumbnailOfVideoPrefix + path;
}
inline QString transcodeVideoKey(const QString& path) {
    return transcodeVideoPrefix + path;
}
inline QString topNewsKey(const QString& newsKey) {
    return topNewsPrefix + newsKey;
}
inline QString userAvatarPathKey(const QString& url) {
    return userAvatarPathPrefix + url;
}
inline QString previewImagePathKey(const QString& url) {
    return previewImagePathPrefix + url;
}

// Keys guarding the lock: a value of the wrong type must keep the application locked, so it is never
// deleted in the background the way other malformed values are.
inline bool failsClosed(const QString& key) {
    // An exact comparison, so no prefixed per-item key ever fails closed.
    return key == pinHash || key == duressPin || key == biometricEnabled;
}

}  // namespace KvKey
