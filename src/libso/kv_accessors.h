#pragma once

#include <QHash>
#include <QLocale>
#include <QStringList>

#include <optional>

#include "libso/resp_data.h"

#include <qcoro/qcorotask.h>

// Typed reads (with their defaults) and writes of the settings keys.
enum class ThemeMode { system = 0, dark = 1, light = 2 };

// "language" in the public store; nullopt when absent or empty.
std::optional<QString> getLanguage();
// An absent language is stored as the empty text.
QCoro::Task<RespStatus> setLanguage(std::optional<QString> language);
// "zh_TW" is Chinese of Taiwan (Traditional script); any other text is a language code.
std::optional<QLocale> localeFromString(const std::optional<QString>& language);

ThemeMode getThemeMode();
QCoro::Task<RespStatus> setThemeMode(ThemeMode mode);
// "desktopThreeColumnLayout": true unless stored false.
bool getDesktopThreeColumnLayout();
QCoro::Task<RespStatus> setDesktopThreeColumnLayout(bool on);

bool isConversationMuted(const QString& chatId);
// Unmuting deletes the key.
QCoro::Task<RespStatus> setConversationMuted(QString chatId, bool muted);
QCoro::Task<RespStatus> setConversationPinned(QString chatId, bool pinned);
// Full key ("pinned_conv:" + id) to whether it is pinned; one batch read.
QHash<QString, bool> getPinnedFlags(const QStringList& chatIds);
// "setting:link_preview_enabled": on unless the stored value is 0.
bool getLinkPreviewEnabled();
// Stored as 1 or 0.
QCoro::Task<RespStatus> setLinkPreviewEnabled(bool on);

bool getCallVibration();
QCoro::Task<RespStatus> setCallVibration(bool on);
bool getCallRingtone();
QCoro::Task<RespStatus> setCallRingtone(bool on);
bool getNotificationPreview();
QCoro::Task<RespStatus> setNotificationPreview(bool on);
bool getNotificationVibration();
QCoro::Task<RespStatus> setNotificationVibration(bool on);
bool getNotificationSound();
QCoro::Task<RespStatus> setNotificationSound(bool on);
bool getGroupNotifications();
QCoro::Task<RespStatus> setGroupNotifications(bool on);
bool getPrivateNotifications();
QCoro::Task<RespStatus> setPrivateNotifications(bool on);
bool getNotificationsEnabled();
QCoro::Task<RespStatus> setNotificationsEnabled(bool on);
