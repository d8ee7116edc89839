#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "pages/contacts/share_plan.h"

class Button;
class ContactSelectorWidget;
class Spinner;

// Sends what another program shared (files, texts and links) to the friends and groups the user picks:
// every file to every target first, then each text to every target, with a link preview when those are
// on. Whatever fails is reported; Send again sends only that.
class ShareReceivePage : public QWidget {
    Q_OBJECT

public:
    explicit ShareReceivePage(QList<SharedItem> sharedItems, QWidget* parent = nullptr);

    ContactSelectorWidget* selector() const { return _selector; }
    const QList<SharedItem>& fileItems() const { return _fileItems; }
    const QStringList& textItems() const { return _textItems; }
    bool sending() const { return _sending; }
    QString title() const;

    QCoro::Task<> _doSend();

private:
    QCoro::Task<bool> sendFile(const SharedItem& item, const SharePlan::Target& target);
    void refresh();

    QList<SharedItem> _fileItems;
    QStringList _textItems;
    QStringList _userIds, _groupIds;
    bool _sending = false;
    SendLedger _sent;
    ContactSelectorWidget* _selector;
    Button* _send;
    Spinner* _spinner;
};
