/*
 * Typed getters with defaults and asynchronous setters for each settings key, choosing the account
 * store (KVStore) or the public store (KVStorePublic) per key. Each read goes through
 * KvBackend::lookup, so a missing key, a failed call and a value of the wrong type all end in the
 * getter's default. Per-conversation mute and pin flags live under prefixed keys, and pins are
 * read for many chats in one batch call.
 */
#include "libso/kv_accessors.h"

#include "libso/core_api_call.h"
#include "libso/json_readers.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "libso/kvstore_public.h"

namespace {

using CoreApi::detail::kInt;
using CoreApi::detail::kText;
// JsonRead::boolean throws on anything but a JSON boolean; lookup catches that as a malformed
// value, so a stored 1 or "true" reads as the fallback.
const std::function<bool(const QJsonValue&)> kBool = &JsonRead::boolean;

// The fallback covers a missing key, a failed call and a malformed value alike. A malformed value
// is also deleted in the background unless the key fails closed.
bool flag(const QString& key, bool fallback) {
    return KVStore::get<bool>(key, kBool).value_or(fallback);
}

// true stores the flag; false deletes the key, so an absent key reads as off.
QCoro::Task<RespStatus> storeOrDelete(QString key, bool on) {
    return on ? KVStore::set(std::move(key), true) : KVStore::del(std::move(key));
}

}  // namespace

std::optional<QString> getLanguage() {
    auto value = KVStorePublic::get<QString>(KvKey::language, kText);
    // The empty check pairs with setLanguage, which writes nullopt as "" instead of deleting the
    // key; so setLanguage(nullopt) followed by getLanguage() yields nullopt.
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

QCoro::Task<RespStatus> setLanguage(std::optional<QString> language) {
    return KVStorePublic::set(KvKey::language, language.value_or(QString()));
}

std::optional<QLocale> localeFromString(const std::optional<QString>& language) {
    if (!language) {
        return std::nullopt;
    }
    if (*language == QLatin1String("zh_TW")) {
        return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    }
    // For a present text the result is never nullopt; only the absence of any text gives nothing.
    return QLocale(*language);
}

ThemeMode getThemeMode() {
    // The numbers match the enum values that setThemeMode stores. Stored 2 gives light; 0, 5, a
    // missing key or an unreadable value all give system.
    switch (KVStorePublic::get<qint64>(KvKey::themeMode, kInt).value_or(0)) {
        case 1:
            return ThemeMode::dark;
        case 2:
            return ThemeMode::light;
        default:
            return ThemeMode::system;
    }
}

QCoro::Task<RespStatus> setThemeMode(ThemeMode mode) {
    // Relies on the enum's values 0, 1 and 2 matching the cases in getThemeMode.
    return KVStorePublic::set(KvKey::themeMode, static_cast<int>(mode));
}

bool getDesktopThreeColumnLayout() {
    return KVStorePublic::get<bool>(KvKey::desktopThreeColumnLayout, kBool).value_or(true);
}

QCoro::Task<RespStatus> setDesktopThreeColumnLayout(bool on) {
    return KVStorePublic::set(KvKey::desktopThreeColumnLayout, on);
}

bool isConversationMuted(const QString& chatId) {
    return flag(KvKey::mutedConvKey(chatId), false);
}

QCoro::Task<RespStatus> setConversationMuted(QString chatId, bool muted) {
    return storeOrDelete(KvKey::mutedConvKey(chatId), muted);
}

QCoro::Task<RespStatus> setConversationPinned(QString chatId, bool pinned) {
    return storeOrDelete(KvKey::pinnedConvKey(chatId), pinned);
}

// The hash is keyed by the full key, e.g. "pinned_conv:42", not by the chat id. Chats with no
// stored key are left out, and only an exact JSON true counts, so a stored 1 maps to false.
QHash<QString, bool> getPinnedFlags(const QStringList& chatIds) {
    QStringList keys;
    keys.reserve(chatIds.size());
    for (const auto& id : chatIds) {
        keys.append(KvKey::pinnedConvKey(id));
    }
    // An empty list returns an empty object without calling the core.
    const QJsonObject stored = KVStore::getBatch(keys);
    QHash<QString, bool> flags;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        flags.insert(it.key(), it.value() == QJsonValue(true));
    }
    return flags;
}

bool getLinkPreviewEnabled() {
    // Unlike the other flags, this one is an integer. A missing or unreadable value reads as on,
    // and any non-zero integer, e.g. 2, is on.
    return KVStore::get<qint64>(KvKey::linkPreviewEnabled, kInt).value_or(1) != 0;
}

QCoro::Task<RespStatus> setLinkPreviewEnabled(bool on) {
    return KVStore::set(KvKey::linkPreviewEnabled, on ? 1 : 0);
}

// These setters write false explicitly rather than deleting the key; deleting would bring back
// flag()'s default of true.
bool getCallVibration() {
    return flag(KvKey::callVibration, true);
}
QCoro::Task<RespStatus> setCallVibration(bool on) {
    return KVStore::set(KvKey::callVibration, on);
}
bool getCallRingtone() {
    return flag(KvKey::callRingtone, true);
}
QCoro::Task<RespStatus> setCallRingtone(bool on) {
    return KVStore::set(KvKey::callRingtone, on);
}
bool getNotificationPreview() {
    // The only account flag here whose default is off.
    return flag(KvKey::notificationPreview, false);
}
QCoro::Task<RespStatus> setNotificationPreview(bool on) {
    return KVStore::set(KvKey::notificationPreview, on);
}
bool getNotificationVibration() {
    return flag(KvKey::notificationVibration, true);
}
QCoro::Task<RespStatus> setNotificationVibration(bool on) {
    return KVStore::set(KvKey::notificationVibration, on);
}
bool getNotificationSound() {
    return flag(KvKey::notificationSound, true);
}
QCoro::Task<RespStatus> setNotificationSound(bool on) {
    return KVStore::set(KvKey::notificationSound, on);
}
bool getGroupNotifications() {
    return flag(KvKey::groupNotifications, true);
}
QCoro::Task<RespStatus> setGroupNotifications(bool on) {
    return KVStore::set(KvKey::groupNotifications, on);
}
bool getPrivateNotifications() {
    return flag(KvKey::privateNotifications, true);
}
QCoro::Task<RespStatus> setPrivateNotifications(bool on) {
    return KVStore::set(KvKey::privateNotifications, on);
}
bool getNotificationsEnabled() {
    return flag(KvKey::notificationsEnabled, true);
}
QCoro::Task<RespStatus> setNotificationsEnabled(bool on) {
    return KVStore::set(KvKey::notificationsEnabled, on);
}
