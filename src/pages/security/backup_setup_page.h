#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Button;
class FilledTextField;
class QLabel;
class Spinner;
class ToggleSwitch;

// Makes an encrypted archive of the account in the user's Downloads folder (Documents when there is
// none): attachments or not, a password typed twice, an optional hint, and the recovery phrase, typed
// again when it is no longer on this device.
class BackupSetupPage : public QWidget {
    Q_OBJECT

public:
    explicit BackupSetupPage(QWidget* parent = nullptr);

    bool isBackingUp() const { return _isBackingUp; }
    bool includeAttachments() const { return _includeAttachments; }
    void setIncludeAttachments(bool on);
    void setFields(const QString& password, const QString& confirm, const QString& hint);
    QString sizeSubtitle() const;
    bool phraseOnDevice() const { return !_mnemonic.isEmpty(); }

    QCoro::Task<> _handleStartBackup();
    // The phrase dialog: the typed text, or none when cancelled or dismissed.
    QCoro::Task<std::optional<QString>> askMnemonic();
    static QCoro::Task<bool> revealBackupFile(QString path);
    // The folder the archive lands in: Downloads, or the application's documents folder without one.
    static QString backupFolder();

    // Replaced by tests: the phrase dialog, and the clock that names the archive.
    std::function<QCoro::Task<std::optional<QString>>()> phrasePrompt;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

private:
    void loadMnemonic();
    void loadBackupSize();
    void refresh();
    QCoro::Task<> showDone(QString path);

    bool _includeAttachments = true;
    bool _isBackingUp = false;
    QString _mnemonic;
    std::optional<qint64> _totalBytes;
    std::optional<qint64> _noAttachBytes;

    ToggleSwitch* _switch;
    QLabel* _subtitle;
    QWidget* _phraseNotice;
    FilledTextField* _passwordController;
    FilledTextField* _confirmController;
    FilledTextField* _hintController;
    Button* _start;
    Spinner* _startSpinner;
};
