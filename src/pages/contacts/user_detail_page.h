#pragma once

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "models/user_detail_info.h"

class QMenu;
class QStackedLayout;
class QVBoxLayout;
class StyledLabel;
class ContactsIconButton;
struct GlobalEvent;

// The one screen that shows another user (or the signed-in one): avatar, name, id, the action that
// fits the relationship, remark, bio, location, registration date and the public keys; its menu shows
// the QR code, refreshes, shares the contact, deletes the friend, blocks or unblocks. The relay decides
// what each action may do; the screen shows only what the core confirmed.
class UserDetailPage : public QWidget {
    Q_OBJECT

public:
    // Menu values.
    enum MenuEntry {
        ShowQr = -3,
        Refresh = -4,
        ShareContact = -2,
        DeleteFriend = -1,
        Block = 2,
        Unblock = 0
    };

    UserDetailPage(QString userId, QString name, QWidget* parent = nullptr);

    const QString& userId() const { return _userId; }
    bool loading() const { return _loading; }
    const std::optional<UserDetailInfo>& detail() const { return _detail; }
    const std::optional<QString>& errorText() const { return _error; }
    bool isOwnProfile() const;
    // The entries the menu shows now, in order (empty: no menu).
    QList<int> menuEntries() const;

    QCoro::Task<> _load();
    QCoro::Task<> runMenu(int value);
    QCoro::Task<> changeRelationship(int status);
    QCoro::Task<> editRemark();
    QCoro::Task<> _sendRequest();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> checkUserUpdated(bool reloadAnyway);
    void _onEvent(const GlobalEvent& event);
    void refresh();
    void buildContent();
    QWidget* infoRow(const QString& label, const QString& value, const QString& name, bool editable);
    QWidget* keyTile(const QString& label, const QString& value, const QString& hint,
                     const QString& signature, bool verified, const QString& name);

    QString _userId;
    QString _name;
    bool _loading = true;
    std::optional<UserDetailInfo> _detail;
    std::optional<QString> _error;
    quint64 _loadGeneration = 0;
    ContactsIconButton* _menuButton;
    QMenu* _menu;
    QStackedLayout* _body;
    QWidget* _spinner;
    QWidget* _errorView;
    StyledLabel* _errorLabel;
    QWidget* _notFound;
    QWidget* _contentHost;
    QVBoxLayout* _contentColumn;
    QWidget* _content = nullptr;
    Subscription _subscription;
};
