#pragma once

#include <QJsonObject>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AppBar;
class Button;
class QStackedLayout;
class QVBoxLayout;
class StyledLabel;

// The group an invitation link or QR text points to, and the application to join it. The link is
// outside input: it is capped, must name a link and a group, and the core's record of it, not the
// invitation's own words, says which group it is, what kind of link and until when it lives. Nothing
// is shown as fact before the core has answered; a core that cannot look a link up gets the preview
// read from the link itself, marked as not checked (the core still judges it when the user applies).
class JoinGroupPreviewPage : public QWidget {
    Q_OBJECT

public:
    explicit JoinGroupPreviewPage(QString link, QWidget* parent = nullptr);

    // The invitation JSON text sent to the core; empty when the link holds none.
    const QString& resolvedLinkJson() const { return _resolvedLinkJson; }
    // Whether the link decoded to an invitation (before the core was asked).
    bool hasInvitation() const { return _invitation.has_value(); }
    // The core's refusal of the link, shown over the invalid view; empty while none.
    QString refusal() const;
    bool verified() const { return _verified; }
    // Shown from the link's own words because the core cannot look links up.
    bool fromLinkOnly() const { return _fromLinkOnly; }
    bool submitted() const { return _submitted; }
    bool isApproval() const;
    QString groupName() const;
    qint64 expireTime() const;

    QCoro::Task<> verify();
    QCoro::Task<> joinGroup();
    void backToHome();

private:
    bool ready() const { return _verified || _fromLinkOnly; }
    void refresh();
    void build();

    const QString _resolvedLinkJson;
    const std::optional<QJsonObject> _invitation;
    QJsonObject _info;
    // The core's words when it refused; without words the catalogue's, read in the current language.
    bool _refused = false;
    QString _refusalReason;
    bool _verified = false;
    bool _fromLinkOnly = false;
    bool _joining = false;
    bool _submitted = false;
    AppBar* _bar;
    QStackedLayout* _body;
    QWidget* _spinner;
    QWidget* _invalid;
    StyledLabel* _refusalLabel;
    QWidget* _content = nullptr;
    QWidget* _joinSection = nullptr;
    Button* _join = nullptr;
    QWidget* _result = nullptr;
};
