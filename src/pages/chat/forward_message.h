#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/message.h"

class ActionButton;
class AppBar;
class ContactSelectorWidget;
class Spinner;

// Forwards stored messages to any number of friends and groups in one request. A refusal is shown
// and keeps the page and the chosen targets, so the user can try again; success closes the page
// with true. One request at a time: the send button gives way to a spinner while it runs.
class ForwardMessage : public QWidget {
    Q_OBJECT

public:
    explicit ForwardMessage(QList<Message> messages, QWidget* parent = nullptr);

    const QList<Message>& messages() const { return _messages; }
    const QStringList& selectedUserIds() const { return _selectedUserIds; }
    const QStringList& selectedGroupIds() const { return _selectedGroupIds; }
    bool forwarding() const { return _forwarding; }
    ContactSelectorWidget* selector() const { return _selector; }
    ActionButton* sendButton() const { return _send; }

    QCoro::Task<> _doForward();

private:
    void refresh();

    const QList<Message> _messages;
    QStringList _selectedUserIds;
    QStringList _selectedGroupIds;
    bool _forwarding = false;
    ContactSelectorWidget* _selector;
    ActionButton* _send;
    Spinner* _spinner;
};
