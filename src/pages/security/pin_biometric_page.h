#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "services/auth_service.h"

class QLabel;
class QVBoxLayout;
class SettingsCard;
class SettingsRow;
class ToggleSwitch;
class StatusCard;

// The PIN, the duress PIN, biometric unlock and the lock-free duration. Every value lives in the
// account store through AuthService; the page keeps only what it last read.
class PinBiometricPage : public QWidget {
    Q_OBJECT

public:
    explicit PinBiometricPage(QWidget* parent = nullptr);

    bool hasPin() const { return _hasPin; }
    bool hasDuressPin() const { return _hasDuressPin; }
    int autoLockMinutes() const { return _autoLockMinutes; }
    bool biometricEnabled() const { return _biometricEnabled; }

    QCoro::Task<> loadSecurityState();
    // The dialog actions: true closes the dialog.
    QCoro::Task<bool> setPin(QStringList texts);
    QCoro::Task<bool> changePin(QStringList texts);
    QCoro::Task<bool> removePin(QStringList texts);
    QCoro::Task<bool> setDuressPin(QStringList texts);
    QCoro::Task<bool> removeDuressPin(QStringList texts);
    QCoro::Task<> setBiometricEnabled(bool enabled);
    QCoro::Task<> setAutoLockMinutes(int minutes);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void openDialog(const QString& title, const QStringList& labels,
                    QCoro::Task<bool> (PinBiometricPage::*action)(QStringList));
    QCoro::Task<> openDurationSheet();
    // False, after telling the user that `action` failed, when the PIN could not be checked.
    bool reportUnchecked(AuthService::PinCheck check, const QString& action);

    bool _hasPin = false;
    bool _hasDuressPin = false;
    bool _biometricAvailable = false;
    bool _biometricEnabled = false;
    int _autoLockMinutes = 5;

    StatusCard* _status;
    SettingsCard* _pinCard;
    SettingsRow* _setPinRow;
    SettingsRow* _changePinRow;
    SettingsRow* _removePinRow;
    QWidget* _biometricSection;
    ToggleSwitch* _biometricSwitch;
    QWidget* _duressSection;
    SettingsRow* _duressRow;
    QWidget* _autoLockSection;
    SettingsRow* _autoLockRow;
    QLabel* _autoLockNote;
};
