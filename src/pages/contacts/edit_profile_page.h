#pragma once

#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "pages/contacts/profile_writer.h"

class Button;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;
class Spinner;
class BreakableLabel;
class StyledLabel;

// Edits the signed-in user's profile: avatar (a new picture, or none), nickname, bio and location; shows
// the two public keys and rotates the prekey at most once a day. Every change goes through one
// ProfileWriter, so they never overwrite one another.
class EditProfilePage : public QWidget {
    Q_OBJECT

public:
    explicit EditProfilePage(QWidget* parent = nullptr);

    QLineEdit* nicknameField() const { return _nickname; }
    QPlainTextEdit* bioField() const { return _bio; }
    QLineEdit* locationField() const { return _location; }
    bool saving() const { return _saving; }
    bool uploading() const { return _uploading; }
    bool removing() const { return _removing; }
    bool rotating() const { return _rotating; }
    QString prekeyPublicKey() const { return _prekeyPublicKey; }
    qint64 prekeyCreateTime() const { return _prekeyCreateTime; }
    // The rotation row's texts and whether its button is enabled.
    QString rotationSubtitle() const;
    bool rotationAllowed() const;
    // The entries of the avatar menu for the current user ("change", and "remove" with an avatar).
    QStringList avatarMenuEntries() const;

    // The clock the rotation row reads; the wall clock unless a test sets one.
    void setClock(std::function<qint64()> nowMs);

    QCoro::Task<> _save();
    QCoro::Task<> _rotatePrekey();
    QCoro::Task<> pickAndUploadAvatar();
    QCoro::Task<> removeAvatar();
    QCoro::Task<> loadPrekeyInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _showAvatarMenu();
    void applyPrekeyInfo(const QJsonObject& data);
    void refresh();

    std::function<qint64()> _now;
    QLineEdit* _nickname;
    QPlainTextEdit* _bio;
    QLineEdit* _location;
    bool _saving = false;
    bool _uploading = false;
    bool _rotating = false;
    bool _removing = false;
    QString _prekeyPublicKey;
    qint64 _prekeyCreateTime = 0;
    Button* _saveButton;
    Spinner* _saveSpinner;
    QWidget* _avatarHost;
    QWidget* _avatar = nullptr;
    QString _avatarShown;
    QWidget* _veil;
    BreakableLabel* _userIdValue;
    BreakableLabel* _prekeyValue;
    StyledLabel* _rotationTitle;
    StyledLabel* _rotationSubtitle;
    Button* _rotateButton;
    Spinner* _rotateSpinner;
};
