/*
 * Turns notificationPush events from the global event bus into system notifications. init
 * subscribes once, and each event's payload is handed to onPush as a detached task. onPush stops
 * early unless the application is in the background, notifications are enabled, the payload reads
 * and pushPassesFilter accepts it given the chat's stored mute flag. show then posts it through
 * the platform notifier under an identifier derived from the chat id. Switches and language are
 * read from the stores at every push, so a change applies to the next one.
 */
#include "services/notification_service.h"

#include <QLoggingCategory>

#include "common/event_bus.h"
#include "l10n/locale_resolution.h"
#include "platform/notifier.h"
#include "services/detached.h"
#include "services/notification_rule.h"
#include "services/service_host.h"
#include "services/service_texts.h"

Q_LOGGING_CATEGORY(lcNotifications, "corvane.notifications")

namespace {

// A missing value, or one that is not a boolean, gives the fallback, so a damaged switch reads as
// its default.
bool storedFlag(const char* key, bool fallback) {
    const auto v = ServiceHost::instance().accountGet(QString::fromLatin1(key));
    return v && v->isBool() ? v->toBool() : fallback;
}

NotificationSettings currentSettings() {
    NotificationSettings s;
    s.enabled = storedFlag("notificationsEnabled", true);
    s.privateChats = storedFlag("privateNotifications", true);
    s.groupChats = storedFlag("groupNotifications", true);
    s.preview = storedFlag("notificationPreview", false);
    return s;
}

// Anything other than text in the public store gives the empty text.
QString storedLanguage() {
    const auto v = ServiceHost::instance().publicGet(QStringLiteral("language"));
    return v && v->isString() ? v->toString() : QString();
}

}  // namespace

QCoro::Task<void> NotificationService::onPush(QJsonValue payload) {
    ServiceHost& host = ServiceHost::instance();
    if (!host.isInBackground()) {
        co_return;
    }
    const NotificationSettings settings = currentSettings();
    if (!settings.enabled) {
        co_return;
    }
    const std::optional<NotificationPush> push = NotificationPush::read(payload);
    if (!push) {
        qCDebug(lcNotifications) << "unreadable notification payload dropped";
        co_return;
    }
    // An empty chat id skips the store read, since pushPassesFilter rejects such a push anyway.
    // Only a stored true mutes; a missing or non-boolean flag leaves the chat unmuted.
    const auto muted =
        push->chatId.isEmpty() ? std::nullopt : host.accountGet(QStringLiteral("muted_conv:") + push->chatId);
    if (!pushPassesFilter(*push, settings, muted && muted->isBool() && muted->toBool())) {
        co_return;
    }
    const NotificationText text = notificationTextFor(*push, settings.preview, newMessageText());
    co_await show(text.body, push->chatId, push->chatType, text.title);
}

QCoro::Task<void> NotificationService::show(QString body, QString chatId, QString chatType, QString title) {
    // The result is only logged; a notification that could not be posted is not tried again.
    const bool posted = co_await Notifier::instance().show(notificationIdFor(chatId), title, body,
                                                           notificationPayloadFor(chatType, chatId));
    if (!posted) {
        qCDebug(lcNotifications) << "notification not posted";
    }
}

QLocale NotificationService::currentLocale() {
    const std::optional<AppLocale> chosen = localeFromLanguageSetting(storedLanguage());
    if (!chosen) {
        return QLocale::system();
    }
    // A language without a country gives, for example, "en"; with a country, "zh" and "TW" give
    // "zh_TW".
    return QLocale(chosen->countryCode.isEmpty()
                       ? chosen->languageCode
                       : chosen->languageCode + QLatin1Char('_') + chosen->countryCode);
}

QString NotificationService::newMessageText() {
    return ServiceTexts::youHaveNewMessage(storedLanguage());
}

void NotificationService::init() {
    // Kept for the rest of the process; a second start (Retry, a restart after a wipe) keeps the one
    // subscription, so no push is notified twice.
    static Subscription subscription;
    if (subscription.isActive()) {
        return;
    }
    subscription = listenGlobalEvents([](const GlobalEvent& event) {
        if (event.type != GlobalEventType::notificationPush) {
            return;
        }
        // Only an object payload is passed on. Anything else becomes undefined, which
        // NotificationPush::read rejects, so onPush logs the payload and drops it.
        const QJsonValue payload = event.data.metaType() == QMetaType::fromType<QJsonObject>()
                                       ? QJsonValue(event.map())
                                       : QJsonValue(QJsonValue::Undefined);
        runDetached(onPush(payload), "notification");
    });
}
