#pragma once

#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <qcoro/qcorotask.h>

// Turns the core library's pushed notification events into system notifications while the
// application is in the background, honouring the notification switches and muted chats.
class NotificationService {
public:
    // Subscribes to the event bus; calling it again changes nothing (one subscription).
    static void init();

    // The decision for one pushed notification payload.
    static QCoro::Task<void> onPush(QJsonValue payload);

    // Posts one notification; the chat's identifier makes it replace the chat's previous one.
    static QCoro::Task<void> show(QString body, QString chatId, QString chatType, QString title);

    // "You have a new message" in the stored language.
    static QString newMessageText();
    // From the public "language": empty gives the platform's locale, "zh_TW" Chinese in Taiwan.
    static QLocale currentLocale();
};
