#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

// The account's protection and data settings, and its one destructive action: removing everything
// the application keeps on this device, confirmed by typing "ZERO" and, with a PIN set, by the lock
// screen.
class AccountSecurityPage : public QWidget {
    Q_OBJECT

public:
    explicit AccountSecurityPage(QWidget* parent = nullptr);

    QCoro::Task<> _showDeleteAccountDialog();
    QCoro::Task<> confirmDeleteWithPin();
    QCoro::Task<> deleteLocalData();

    // The typed confirmation enables the reset only as the exact word, blanks around it aside.
    static bool confirmsReset(const QString& typed);
};
