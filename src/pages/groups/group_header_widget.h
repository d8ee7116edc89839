#pragma once

#include <QWidget>

#include <functional>

class GeneralAvatar;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;
class StyledLabel;
class GroupHeaderState;

// The top of a group's settings: avatar, name, member count and description, and in edit mode the
// name and description fields (within their budgets) and a camera badge on the avatar. It shows and
// edits a GroupHeaderState it does not own; every edit lands there and calls `onEdited`.
class GroupHeaderWidget : public QWidget {
    Q_OBJECT

public:
    // `seed` colours the initial of a group without a picture (its local id).
    GroupHeaderWidget(GroupHeaderState& state, QString seed, QWidget* parent = nullptr);

    // Redraws from the state. `avatar` is the address shown (a new one, else the loaded one).
    void refresh(const QString& avatar, int memberCount, bool editing, bool uploading);

    std::function<void()> onEdited;
    // A tap on the avatar: picking a new one in edit mode, the full view outside it.
    std::function<void()> onAvatarTapped;

    QLineEdit* nameField() const { return _nameField; }
    QPlainTextEdit* descriptionField() const { return _descriptionField; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitDescription();

    GroupHeaderState& _state;
    QString _seed;
    QWidget* _avatarBox;
    GeneralAvatar* _avatar = nullptr;
    QString _avatarShown;
    QWidget* _camera;
    QWidget* _uploading;
    StyledLabel* _name;
    QLineEdit* _nameField;
    StyledLabel* _members;
    StyledLabel* _description;
    QPlainTextEdit* _descriptionField;
    bool _filling = false;
};
