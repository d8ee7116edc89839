#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"

class GeneralAvatar;
class QLabel;
class QVBoxLayout;
class SettingsCard;
class SettingsRow;
class StyledLabel;

// The "me" tab: the signed-in user's card (opens the profile editor), the user id with a copy button,
// and the entries to the own QR code, every settings screen, the lock-now action, the about page, the
// update check and the FAQ. It follows profile edits, PIN changes, the theme and the language, and
// checks once, silently, for a newer version.
class ProfilePage : public QWidget {
    Q_OBJECT

public:
    explicit ProfilePage(QWidget* parent = nullptr);

    // Re-reads the user, the PIN state, the theme and the found version.
    void refresh();

    QCoro::Task<> silentUpdateCheck();
    QCoro::Task<> _checkForUpdates();
    QCoro::Task<> _lockApp();
    void _showMyQr();

    QString availableVersion() const { return _availableVersion; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildIdentifier(QVBoxLayout* column);
    void open(std::function<QWidget*()> make);
    QString chosenThemeText() const;
    // Takes `latest` when it is newer than the running version.
    bool offerIfNewer(const QString& latest);

    QString _availableVersion;
    Subscription _events;

    QWidget* _header = nullptr;
    QPointer<GeneralAvatar> _avatar;
    QString _avatarKey;
    StyledLabel* _name = nullptr;
    StyledLabel* _bio = nullptr;
    QWidget* _e2e = nullptr;
    StyledLabel* _e2eLabel = nullptr;
    StyledLabel* _idTitle = nullptr;
    QLabel* _idValue = nullptr;
    QWidget* _copyId = nullptr;
    QList<std::pair<QWidget*, std::function<QString()>>> _sectionTitles;
    SettingsRow* _qrRow = nullptr;
    SettingsRow* _generalRow = nullptr;
    SettingsRow* _securityRow = nullptr;
    SettingsRow* _lockRow = nullptr;
    SettingsRow* _notificationsRow = nullptr;
    SettingsRow* _languageRow = nullptr;
    SettingsRow* _aboutRow = nullptr;
    SettingsRow* _updateRow = nullptr;
    SettingsRow* _faqRow = nullptr;
    class AppBar* _appBar = nullptr;
};
