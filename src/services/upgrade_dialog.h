#pragma once

#include <QDialog>

class QCloseEvent;

// The forced-upgrade dialog: it cannot be dismissed (no close button, Escape and closing do nothing)
// and offers Exit and, when there is a download address, Update Now, which leaves it open.
class UpgradeDialog : public QDialog {
    Q_OBJECT

public:
    UpgradeDialog(const QString& latestVersion, bool canUpdate, QWidget* parent = nullptr);

    void reject() override {}

signals:
    void exitRequested();
    void updateRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};
