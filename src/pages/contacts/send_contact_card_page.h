#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "pages/contacts/share_plan.h"

class Button;
class ContactSelectorWidget;
class Spinner;

// Sends contact cards: into one chat (one card per picked friend), or one contact's card to each picked
// friend. A card that fails is reported and can be sent again; cards that went are not sent twice.
class SendContactCardPage : public QWidget {
    Q_OBJECT

public:
    // Cards of the picked friends into the chat of type "P" or "G".
    static SendContactCardPage* intoChat(const QString& chatId, const QString& chatType);
    // The card of one contact to each picked friend.
    static SendContactCardPage* sharing(const QString& contactUserId, const QString& contactName,
                                        const QString& contactAvatar);

    ContactSelectorWidget* selector() const { return _selector; }
    const QStringList& selectedIds() const { return _selectedIds; }
    bool sending() const { return _sending; }

    QCoro::Task<> _doSend();

private:
    SendContactCardPage(std::optional<QString> chatId, std::optional<QString> chatType,
                        std::optional<QString> contactUserId, QString contactName, QString contactAvatar);
    void refresh();

    std::optional<QString> _chatId, _chatType, _contactUserId;
    QString _contactName, _contactAvatar;
    QStringList _selectedIds;
    bool _sending = false;
    SendLedger _sent;
    ContactSelectorWidget* _selector;
    Button* _send;
    Spinner* _spinner;
};
