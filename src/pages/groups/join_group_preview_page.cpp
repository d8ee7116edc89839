/*
 * Shows what an invitation link leads to and lets the user join or apply. The constructor keeps
 * the link's invitation json and the parsed invitation. If the link parsed, it starts verify,
 * which asks the core for the link's record. The record, or the link's own fields when the core
 * has no such method, fills _info, and build then makes the content once, from the avatar down to
 * the join button and the result block. refresh chooses between the invalid view, the spinner and
 * the content from the flags these steps set, and joinGroup sends the application and turns the
 * content to its result.
 */
#include "pages/groups/join_group_preview_page.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/json_readers.h"
#include "models/invite_link.h"
#include "models/json_text.h"
#include "pages/groups/group_join_rules.h"
#include "pages/groups/join_card.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/navigator.h"
#include "ui/shell_icons.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/general_avatar.h"

namespace {

using ColourPick = std::function<QColor(const ThemeTokens&)>;

// The kind of link as a small pill on a pale ground of its own colour.
class KindBadge : public QWidget {
public:
    // The badge keeps the colour picker rather than a colour, so both the label and the ground
    // follow a change of theme.
    KindBadge(const QString& text, ColourPick colour, QWidget* parent) : QWidget(parent), _colour(colour) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 12, 4);
        auto* label = JoinCards::label(text, this, 13, 600, colour);
        label->setObjectName(QStringLiteral("joinPreviewKind"));
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ground = _colour(Theme::of(this));
        // The ground is the kind's colour at 0.14 alpha, behind a label drawn in the full colour.
        ground.setAlphaF(0.14f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, ground);
    }

private:
    ColourPick _colour;
};

QIcon paintedIcon(const std::function<void(QPainter&, const QRectF&)>& paint) {
    // The pixmap is 36 by 36 device pixels at a ratio of 2, so the painter works in an 18 by 18
    // logical box that stays sharp on dense screens.
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(0, 0, 18, 18));
    return QIcon(pixmap);
}

// Approval links use the theme's warning colour and open links its success colour, both in the
// badge and in the result icon.
ColourPick kindColour(bool approval) {
    if (approval) {
        return [](const ThemeTokens& t) { return t.status.warning; };
    }
    return [](const ThemeTokens& t) { return t.status.success; };
}

}  // namespace

JoinGroupPreviewPage::JoinGroupPreviewPage(QString link, QWidget* parent)
    : QWidget(parent),
      _resolvedLinkJson(InviteLink::readInvitationJson(link)),
      _invitation(InviteLink::parseInvitation(link)) {
    setObjectName(QStringLiteral("joinGroupPreviewPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    _bar = new AppBar(l10n().joinGroup(), this);
    column->addWidget(_bar);
    auto* host = new QWidget(this);
    _body = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _body->addWidget(_spinner);

    // The invalid view serves both a link that did not parse and one the core refused; its refusal
    // line is shown only in the second case.
    _invalid = new QWidget(host);
    _invalid->setObjectName(QStringLiteral("joinPreviewInvalid"));
    auto* invalidColumn = new QVBoxLayout(_invalid);
    invalidColumn->setContentsMargins(32, 0, 32, 0);
    invalidColumn->setSpacing(8);
    invalidColumn->addStretch(1);
    _refusalLabel =
        JoinCards::label(QString(), _invalid, 15, 600, [](const ThemeTokens& t) { return t.error; });
    _refusalLabel->setObjectName(QStringLiteral("joinPreviewRefusal"));
    _refusalLabel->setAlignment(Qt::AlignCenter);
    _refusalLabel->setWordWrap(true);
    invalidColumn->addWidget(_refusalLabel);
    auto* invalidText = ScreenParts::secondaryText(l10n().invalidQrCode(), _invalid, 15);
    invalidText->setObjectName(QStringLiteral("joinPreviewInvalidText"));
    invalidText->setAlignment(Qt::AlignCenter);
    invalidColumn->addWidget(invalidText);
    invalidColumn->addStretch(1);
    _body->addWidget(_invalid);

    // When the link did not parse, this refresh shows the invalid view at once and no request is
    // made.
    refresh();
    if (_invitation) {
        runDetached(verify(), "invitation info");
    }
    followLanguage(this, [this] { refresh(); });
}

bool JoinGroupPreviewPage::isApproval() const {
    // Any link_type other than "approval", a missing one included, counts as an open link.
    return _info.value(QLatin1String("link_type")).toString() == QLatin1String("approval");
}

QString JoinGroupPreviewPage::groupName() const {
    const QJsonValue name = _info.value(QLatin1String("group_name"));
    if (name.isString()) {
        return name.toString();
    }
    if (const std::optional<double> number = JsonText::numberOf(name)) {
        // A number is shown as it was written: every digit of a whole one, the shortest exact form
        // of another, never a rounded exponent.
        constexpr qint64 kExact = qint64(1) << 53;
        // Within plus or minus 2 to the 53rd every whole number is exact in a double, so 12345.0
        // prints as 12345, while 1.5 takes the shortest form, 1.5.
        if (const auto whole = JsonRead::wholeNumberIn(QJsonValue(*number), -kExact, kExact)) {
            return QString::number(*whole);
        }
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    }
    // A name that is neither text nor a number is shown as unknown.
    return l10n().unknown();
}

qint64 JoinGroupPreviewPage::expireTime() const {
    // Milliseconds up to the year 9999; anything else (a fraction, a text, 1e300) counts as absent.
    constexpr qint64 kLatest = 253402300799999;
    // A missing or rejected value gives 0, and that is what the expiry text receives.
    return JsonRead::wholeNumberIn(_info.value(QLatin1String("expire_time")), 0, kLatest).value_or(0);
}

QCoro::Task<> JoinGroupPreviewPage::verify() {
    QPointer<JoinGroupPreviewPage> self(this);
    const RespData<QJsonObject> reply =
        co_await ScreenParts::guarded(CoreApi::Chat::getInviteLinkInfo(_resolvedLinkJson));
    if (self.isNull()) {
        co_return;
    }
    // A core without the info method falls back to the invitation parsed from the link, and the
    // page is built from it marked as unverified.
    if (reply.unknownMethod()) {
        _info = *_invitation;
        _fromLinkOnly = true;
        build();
    } else if (!reply.ok()) {
        // Unknown, expired, revoked, disbanded or banned: the core says which, and nothing is offered.
        _refused = true;
        _refusalReason = reply.message;
    } else {
        // A successful reply without data leaves _info empty, and the link then counts as open.
        _info = reply.data.value_or(QJsonObject());
        _verified = true;
        build();
    }
    // refresh runs on all three paths; after a refusal it switches to the invalid view with the
    // core's reason.
    refresh();
}

void JoinGroupPreviewPage::build() {
    QScrollArea* area = nullptr;
    // The scroll area is made inside the stack's host but added to the stack only at the end.
    // Since build reads _info, it must run after _info is set.
    QWidget* content = ScreenParts::scrollContent(_body->parentWidget(), &area);
    _content = area;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 24);
    column->setSpacing(14);
    // The kind and the name are read once here and decide the badge, icon, note and result texts
    // below.
    const bool approval = isApproval();
    const QString name = groupName();
    AvatarOptions avatar;
    avatar.radius = 48;
    avatar.fontSize = 40;
    avatar.isGroup = true;
    avatar.viewAvatar = false;
    column->addWidget(
        generalAvatar(content, _info.value(QLatin1String("group_avatar")).toString(), name, name, avatar), 0,
        Qt::AlignHCenter);
    auto* title = JoinCards::label(name, content, 22, 700, [](const ThemeTokens& t) { return t.onSurface; });
    title->setObjectName(QStringLiteral("joinPreviewName"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(new KindBadge(approval ? l10n().adminApprovalRequired() : l10n().openToJoin(),
                                    kindColour(approval), content),
                      0, Qt::AlignHCenter);
    if (_fromLinkOnly) {
        auto* unchecked = ScreenParts::secondaryText(l10n().awaitingVerification(), content, 13);
        unchecked->setObjectName(QStringLiteral("joinPreviewUnchecked"));
        unchecked->setAlignment(Qt::AlignCenter);
        column->addWidget(unchecked);
    }
    auto* expiry = new QWidget(content);
    auto* expiryRow = new QHBoxLayout(expiry);
    expiryRow->setContentsMargins(0, 0, 0, 0);
    expiryRow->setSpacing(6);
    expiryRow->addWidget(new ContactsIconView(
        ContactsIcon::Pending, 16, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, expiry));
    auto* expiryText = ScreenParts::secondaryText(GroupJoinRules::expiryText(expireTime()), expiry, 13);
    expiryText->setObjectName(QStringLiteral("joinPreviewExpiry"));
    expiryRow->addWidget(expiryText);
    // A link's own expiry is only its word: without the core's record, none is shown.
    expiry->setVisible(!_fromLinkOnly);
    column->addWidget(expiry, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    _joinSection = new QWidget(content);
    auto* join = new QVBoxLayout(_joinSection);
    join->setContentsMargins(0, 0, 0, 0);
    join->setSpacing(8);
    _join = new Button(QString(), Button::Kind::Raised, _joinSection);
    _join->setObjectName(QStringLiteral("joinPreviewJoin"));
    // The icon is drawn once, in the theme's onPrimary colour: a send arrow for approval links and
    // a group-add sign for open ones.
    _join->setIcon(paintedIcon([approval, this](QPainter& p, const QRectF& box) {
        const QColor white = Theme::of(this).onPrimary;
        if (approval) {
            ContactsIcons::paint(p, ContactsIcon::Send, box, white);
        } else {
            ShellIcons::paint(p, ShellIcon::GroupAdd, box, white);
        }
    }));
    connect(_join, &QAbstractButton::clicked, this, [this] { runDetached(joinGroup(), "join group"); });
    join->addWidget(_join);
    if (approval) {
        auto* note = ScreenParts::secondaryText(l10n().requiresAdminApprovalToJoin(), _joinSection, 12);
        note->setAlignment(Qt::AlignCenter);
        join->addWidget(note);
    }
    column->addWidget(_joinSection);

    _result = new QWidget(content);
    _result->setObjectName(QStringLiteral("joinPreviewResult"));
    auto* result = new QVBoxLayout(_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(10);
    result->addWidget(new ContactsIconView(approval ? ContactsIcon::Pending : ContactsIcon::CheckCircle, 56,
                                           kindColour(approval), _result),
                      0, Qt::AlignHCenter);
    auto* done =
        JoinCards::label(approval ? l10n().applicationAwaitingAdmin() : l10n().applicationAwaitingMember(),
                         _result, 16, 600, [](const ThemeTokens& t) { return t.onSurface; });
    done->setAlignment(Qt::AlignCenter);
    done->setWordWrap(true);
    result->addWidget(done);
    if (approval) {
        auto* waiting = ScreenParts::secondaryText(l10n().adminApprovalRequired(), _result, 13);
        waiting->setAlignment(Qt::AlignCenter);
        result->addWidget(waiting);
    }
    auto* back = new Button(l10n().backToHome(), Button::Kind::Text, _result);
    back->setObjectName(QStringLiteral("joinPreviewBackToHome"));
    connect(back, &QAbstractButton::clicked, this, [this] { backToHome(); });
    result->addWidget(back, 0, Qt::AlignHCenter);
    column->addWidget(_result);
    column->addStretch(1);
    _body->addWidget(_content);
}

QCoro::Task<> JoinGroupPreviewPage::joinGroup() {
    // The guard refuses a request before the page is ready, while one is in flight, or after one
    // has gone through.
    if (!ready() || _joining || _submitted) {
        co_return;
    }
    QPointer<JoinGroupPreviewPage> self(this);
    _joining = true;
    refresh();
    const RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::Chat::applyToJoinGroup(_resolvedLinkJson));
    if (self.isNull()) {
        co_return;
    }
    // On failure the join button is enabled again for another try; on success _submitted hides the
    // join section and shows the result for the rest of the page's life.
    _joining = false;
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
    } else {
        _submitted = true;
        ScreenParts::success(
            this, isApproval() ? l10n().applicationAwaitingAdmin() : l10n().applicationAwaitingMember());
    }
    refresh();
}

void JoinGroupPreviewPage::backToHome() {
    if (Navigator* nav = Navigator::of(this)) {
        // Outside a navigator, the page closes itself instead.
        nav->popUntilFirst();
    } else {
        close();
    }
}

QString JoinGroupPreviewPage::refusal() const {
    if (!_refused) {
        return {};
    }
    // A refusal without a message falls back to the invalid-code text, so the line is never blank.
    return _refusalReason.isEmpty() ? l10n().invalidQrCode() : _refusalReason;
}

void JoinGroupPreviewPage::refresh() {
    // The invalid view takes precedence: a link that did not parse shows no refusal line, since
    // refusal() is empty while _refused is false.
    if (!_invitation || _refused) {
        const QString refused = refusal();
        _refusalLabel->setText(refused);
        _refusalLabel->setVisible(!refused.isEmpty());
        _body->setCurrentWidget(_invalid);
        return;
    }
    if (!ready()) {
        _body->setCurrentWidget(_spinner);
        return;
    }
    _body->setCurrentWidget(_content);
    _join->setEnabled(!_joining);
    // The button reads Processing while a request runs, and otherwise Apply to join for approval
    // links and Join group for open ones.
    _join->setText(_joining ? l10n().processing() : isApproval() ? l10n().applyToJoin() : l10n().joinGroup());
    _joinSection->setVisible(!_submitted);
    _result->setVisible(_submitted);
}
