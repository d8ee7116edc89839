/*
 * Edits the signed-in user's profile: the nickname, bio and location fields, the avatar behind a
 * change-or-remove sheet, and a card with the identity key and the prekey, including prekey
 * rotation. Every write to the stored user goes through ProfileWriter::shared().write, with an
 * edit that copies the latest user and sets only its own fields. The flags for saving, uploading,
 * removing and rotating keep actions from overlapping. refresh is the single method that brings
 * the buttons, spinners, avatar, veil and key texts in line with those flags and with CurrentUser.
 * The clock _now decides whether rotation is allowed, and setClock can replace it.
 */
#include "pages/contacts/edit_profile_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_system.h"
#include "libso/json_readers.h"
#include "pages/contacts/contact_rules.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "platform/file_picker.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/breakable_label.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/shell_icon_view.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "util/avatar_image.h"
#include "util/mixed_length_formatter.h"
#include "util/time_format.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/general_avatar.h"

namespace {

// Shown where a key is not known yet.
QString keyPending() {
    return QStringLiteral("...");
}

// A translucent black disc (alpha 77 of 255) with a white spinner, laid over the avatar while an
// upload or removal runs. refresh shows it and raises it above the avatar.
class AvatarVeil : public QWidget {
public:
    explicit AvatarVeil(QWidget* parent) : QWidget(parent) {
        auto* c = new QVBoxLayout(this);
        auto* spin = new Spinner(28, 3, this);
        spin->setColor(Qt::white);
        c->addWidget(spin, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 77));
        p.drawEllipse(rect());
    }
};

}  // namespace

// The clock starts as the system time in epoch milliseconds. The fields start from the client's
// CurrentUser and are overwritten below when the core holds a record.
EditProfilePage::EditProfilePage(QWidget* parent)
    : QWidget(parent), _now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("editProfilePage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().editProfile(), this);
    // Save and its spinner share the bar, and refresh shows exactly one of them according to
    // _saving.
    _saveSpinner = new Spinner(18, 2, bar);
    _saveButton = new Button(l10n().save(), Button::Kind::Text, bar);
    _saveButton->setObjectName(QStringLiteral("profileSave"));
    bar->addAction(_saveSpinner);
    bar->addAction(_saveButton);
    connect(_saveButton, &QAbstractButton::clicked, this, [this] { _save(); });
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(16, 20, 16, 24);
    c->setSpacing(12);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    _avatarHost = new QWidget(content);
    _avatarHost->setObjectName(QStringLiteral("profileAvatar"));
    _avatarHost->setFixedSize(96, 96);
    _avatarHost->setCursor(Qt::PointingHandCursor);
    // A mouse release on the host is caught by eventFilter and opens the avatar menu. The
    // FocusRing tap target opens the same menu.
    _avatarHost->installEventFilter(this);
    FocusRing::tapTarget(
        _avatarHost, [this] { _showAvatarMenu(); }, 48);
    _veil = new AvatarVeil(_avatarHost);
    _veil->setGeometry(0, 0, 96, 96);
    auto* badge = new ContactsIconView(
        ContactsIcon::Camera, 26, [](const ThemeTokens& t) { return t.primary; }, _avatarHost);
    // The camera badge sits at the bottom-right of the 96 px circle.
    badge->move(70, 70);
    c->addWidget(_avatarHost, 0, Qt::AlignHCenter);

    const User& me = CurrentUser::get();
    auto* card = new ScreenParts::Card(content);
    auto* cc = ScreenParts::column(card);
    // Each field gets a 96 px label aligned to the top, so the multi-line bio lines up with its
    // label. A divider follows every row except the last.
    const auto fieldRow = [card, cc](const QString& label, QWidget* field, bool last) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(16, 8, 16, 8);
        auto* l = ScreenParts::text(label, card, [](const ThemeTokens& t) {
            TextStyle s = t.bodyLarge;
            s.color = t.onSurface;
            return s;
        });
        l->setFixedWidth(96);
        row->addWidget(l, 0, Qt::AlignTop);
        row->addWidget(field, 1);
        cc->addLayout(row);
        if (!last) {
            cc->addWidget(ScreenParts::divider(card));
        }
    };
    _nickname = new QLineEdit(card);
    _nickname->setObjectName(QStringLiteral("profileNickname"));
    _nickname->setFrame(false);
    _nickname->setPlaceholderText(l10n().enterNickname());
    MixedLengthFormatter(ContactRules::kNicknameBudget).attach(_nickname);
    _nickname->setText(me.nickname);
    fieldRow(l10n().nickname(), _nickname, false);
    _bio = new QPlainTextEdit(card);
    // Tab goes on to the next control; a tab character has no place in this text.
    _bio->setTabChangesFocus(true);
    _bio->setObjectName(QStringLiteral("profileBio"));
    _bio->setFrameShape(QFrame::NoFrame);
    _bio->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bio->setPlaceholderText(l10n().bioHint());
    _bio->setFixedHeight(110);
    MixedLengthFormatter(ContactRules::kBioBudget).attach(_bio);
    _bio->setPlainText(me.info);
    fieldRow(l10n().bio(), _bio, false);
    _location = new QLineEdit(card);
    _location->setObjectName(QStringLiteral("profileLocation"));
    _location->setFrame(false);
    _location->setPlaceholderText(l10n().locationOptional());
    MixedLengthFormatter(ContactRules::kLocationBudget).attach(_location);
    _location->setText(me.address);
    fieldRow(l10n().location(), _location, true);
    c->addWidget(card);
    // Without a picture, the avatar is drawn from the nickname, so each change to it refreshes the
    // page.
    connect(_nickname, &QLineEdit::textChanged, this, [this] { refresh(); });

    auto* keysTitle = ScreenParts::heading(l10n().myKeys().toUpper(), content);
    followLanguage(keysTitle, [keysTitle] { keysTitle->setText(l10n().myKeys().toUpper()); });
    c->addWidget(keysTitle);
    auto* keys = new ScreenParts::Card(content);
    auto* kc = new QVBoxLayout(keys);
    kc->setContentsMargins(16, 12, 16, 12);
    kc->setSpacing(6);
    // Builds a key's label, copy button, value and hint, and returns the value label so refresh
    // can fill it. The copy handler reads the key at click time, so after a rotation it copies the
    // new prekey.
    const auto keyRow = [this, keys, kc](const QString& label, const QString& hint, const QString& name) {
        auto* head = new QHBoxLayout();
        head->addWidget(ScreenParts::text(label, keys, [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.weight = 700;
            s.color = t.onSurface;
            return s;
        }));
        head->addStretch(1);
        auto* copy = new ContactsIconButton(ContactsIcon::Copy, 16, keys);
        copy->setObjectName(name + QStringLiteral("Copy"));
        head->addWidget(copy);
        kc->addLayout(head);
        auto* value = ScreenParts::keyText(keys);
        // Until refresh supplies the real key, the value shows the pending dots.
        value->setValue(QString(), keyPending());
        value->setObjectName(name);
        kc->addWidget(value);
        kc->addWidget(ScreenParts::secondaryText(hint, keys, 12));
        kc->addWidget(ScreenParts::divider(keys));
        connect(copy, &QAbstractButton::clicked, this, [this, name] {
            ScreenParts::copyText(name == QLatin1String("identityKeyValue") ? CurrentUser::get().userId
                                                                            : _prekeyPublicKey);
            ScreenParts::success(this, l10n().publicKeyCopied());
        });
        return value;
    };
    _userIdValue = keyRow(l10n().identityPublicKeyUserId(), l10n().identityKeyAlgorithmHint(),
                          QStringLiteral("identityKeyValue"));
    _prekeyValue =
        keyRow(l10n().prekeyPublicKey(), l10n().prekeyAlgorithmHint(), QStringLiteral("prekeyValue"));
    auto* rotation = new QHBoxLayout();
    auto* rotationText = new QVBoxLayout();
    // The title's colour is computed from rotationAllowed each time it is restyled. refresh
    // restyles it, so it dims while rotation is on hold.
    _rotationTitle = ScreenParts::text(l10n().rotatePrekey(), keys, [this](const ThemeTokens& t) {
        TextStyle s = t.bodyLarge;
        s.color = rotationAllowed() ? t.onSurface : t.onSurfaceVariant;
        return s;
    });
    _rotationSubtitle = ScreenParts::secondaryText(QString(), keys, 12);
    _rotationSubtitle->setObjectName(QStringLiteral("rotationSubtitle"));
    rotationText->addWidget(_rotationTitle);
    rotationText->addWidget(_rotationSubtitle);
    rotation->addLayout(rotationText, 1);
    _rotateSpinner = new Spinner(18, 2, keys);
    _rotateButton = new Button(l10n().rotatePrekey(), Button::Kind::Text, keys);
    _rotateButton->setObjectName(QStringLiteral("rotatePrekey"));
    rotation->addWidget(_rotateSpinner);
    rotation->addWidget(_rotateButton);
    kc->addLayout(rotation);
    connect(_rotateButton, &QAbstractButton::clicked, this, [this] { _rotatePrekey(); });
    c->addWidget(keys);
    auto* description = ScreenParts::secondaryText(l10n().prekeyDescription(), content, 12);
    description->setWordWrap(true);
    followLanguage(description, [description] { description->setText(l10n().prekeyDescription()); });
    c->addWidget(description);
    c->addStretch(1);

    // The stored user may be newer than the one the client holds.
    try {
        // A synchronous call. On success CurrentUser is updated too, so refresh and the avatar
        // read the newer record.
        const auto reply = CoreApi::System::getCurrentUser();
        if (reply.ok() && reply.data) {
            CurrentUser::set(*reply.data);
            _nickname->setText(reply.data->nickname);
            _bio->setPlainText(reply.data->info);
            _location->setText(reply.data->address);
        }
    } catch (const std::exception&) {
        // The fields keep the values the client holds.
    }
    // The page refreshes with the fields it has, then starts the prekey load without waiting for
    // it. A language change later repeats refresh for the texts computed there.
    refresh();
    loadPrekeyInfo();
    followLanguage(this, [this] { refresh(); });
}

void EditProfilePage::setClock(std::function<qint64()> nowMs) {
    _now = std::move(nowMs);
    // Refreshing right away recomputes the rotation subtitle and the button's enabled state under
    // the new clock.
    refresh();
}

bool EditProfilePage::rotationAllowed() const {
    // Allowed exactly when rotationWait reports no wait, which includes a create time below 1.
    return !ContactRules::rotationWait(_prekeyCreateTime, _now()).has_value();
}

QString EditProfilePage::rotationSubtitle() const {
    if (const auto wait = ContactRules::rotationWait(_prekeyCreateTime, _now())) {
        return l10n().nextRotationAvailableIn(*wait);
    }
    // Without a wait, the subtitle names the last rotation, or an em dash when the create time is
    // zero.
    return l10n().lastRotated(_prekeyCreateTime != 0 ? formatTimestamp(_prekeyCreateTime)
                                                     : QStringLiteral("\u2014"));
}

QStringList EditProfilePage::avatarMenuEntries() const {
    QStringList entries{QStringLiteral("change")};
    // "change" is always offered, and "remove" only when the current user has an avatar URL.
    if (!CurrentUser::get().avatarUrl.isEmpty()) {
        entries.append(QStringLiteral("remove"));
    }
    return entries;
}

void EditProfilePage::applyPrekeyInfo(const QJsonObject& data) {
    // A missing key gives an empty string, which the value label shows as pending.
    _prekeyPublicKey = data.value(QLatin1String("public_key_hex")).toString();
    // Milliseconds up to the year 9999; a value that is no such number counts as absent.
    constexpr qint64 kLatest = 253402300799999;
    _prekeyCreateTime =
        JsonRead::wholeNumberIn(data.value(QLatin1String("create_time")), 0, kLatest).value_or(0);
}

QCoro::Task<> EditProfilePage::loadPrekeyInfo() {
    QPointer<EditProfilePage> self(this);
    RespData<QJsonObject> reply;
    try {
        reply = co_await CoreApi::Security::getPrekeyInfo();
    } catch (const std::exception&) {
        // A thrown call is folded into a reply with code -1. Any failure here leaves the key and
        // the rotation state as they were, and no message is shown.
        reply.code = -1;
    }
    if (self.isNull() || !reply.ok() || !reply.data) {
        co_return;
    }
    applyPrekeyInfo(*reply.data);
    refresh();
}

QCoro::Task<> EditProfilePage::_rotatePrekey() {
    // A click while a rotation is in flight is ignored. Meanwhile refresh hides the button behind
    // a spinner.
    if (_rotating) {
        co_return;
    }
    QPointer<EditProfilePage> self(this);
    _rotating = true;
    refresh();
    RespData<QJsonObject> reply = co_await ScreenParts::guarded(CoreApi::Security::rotatePrekey());
    if (self.isNull()) {
        co_return;
    }
    _rotating = false;
    if (!reply.ok() || !reply.data) {
        // A refusal of the form "too_soon:5h 3m" is shown as information with the remaining wait.
        // Any other failure is shown as an error.
        if (const auto rest = ContactRules::tooSoonRest(reply.message)) {
            ScreenParts::info(this, l10n().nextRotationAvailableIn(*rest));
        } else {
            ScreenParts::error(this, reply.message);
        }
        refresh();
        co_return;
    }
    // A successful reply carries the new prekey info. It is applied the same way as the initial
    // load, so the key and the wait update together.
    applyPrekeyInfo(*reply.data);
    refresh();
    ScreenParts::success(this, l10n().prekeyRotatedSuccessfully());
}

QCoro::Task<> EditProfilePage::_save() {
    const QString nickname = _nickname->text().trimmed();
    // The empty check comes before the busy check, so an empty nickname always reports an error,
    // even while a save is running.
    if (nickname.isEmpty()) {
        ScreenParts::error(this, l10n().nicknameEmpty());
        co_return;
    }
    if (_saving) {
        co_return;
    }
    QPointer<EditProfilePage> self(this);
    _saving = true;
    refresh();
    const QString info = _bio->toPlainText().trimmed();
    const QString address = _location->text().trimmed();
    // The edit and its task are locals: g++ 12 destroys a lambda's captures twice when the lambda is a
    // temporary of the awaited expression.
    ProfileWriter::Edit edit = [nickname, info, address](const User& latest) {
        // The edit receives the latest stored user and sets only address, info and nickname on its
        // copy.
        return latest.copyWith({.address = address, .info = info, .nickname = nickname});
    };
    auto write = ProfileWriter::shared().write(std::move(edit));
    const RespStatus reply = co_await std::move(write);
    if (self.isNull()) {
        co_return;
    }
    // The flag is cleared before the result is checked, so the save button comes back on both
    // outcomes.
    _saving = false;
    refresh();
    if (!reply.ok()) {
        ScreenParts::error(this, l10n().saveFailed(reply.message));
        co_return;
    }
    ScreenParts::success(this, l10n().profileUpdated());
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this);
    }
}

QCoro::Task<> EditProfilePage::pickAndUploadAvatar() {
    QPointer<EditProfilePage> self(this);
    const QStringList picked = co_await FilePicker::instance().pickImages();
    // The state is checked only after the picker returns, because an upload or removal may have
    // started while it was open. A cancelled pick gives an empty list.
    if (self.isNull() || picked.isEmpty() || _uploading || _removing) {
        co_return;
    }
    _uploading = true;
    refresh();
    // Clears the busy flag only if the page still exists. Each early exit after the flag is set
    // calls it once, and so does the end.
    const auto finish = [&self] {
        if (!self.isNull()) {
            self->_uploading = false;
            self->refresh();
        }
    };
    const std::shared_ptr<QTemporaryFile> file = co_await AvatarImage::prepare(picked.first());
    if (self.isNull()) {
        co_return;
    }
    // A null file means the picture could not be prepared, and the message gives the generic
    // unknown reason.
    if (!file) {
        ScreenParts::error(this, l10n().avatarUploadFailed(l10n().unknown()));
        finish();
        co_return;
    }
    RespData<QString> upload = co_await ScreenParts::guarded(CoreApi::Http::uploadAvatar(file->fileName()));
    // The stored copy is the relay's; the temporary file goes now (when `file` ends).
    if (self.isNull()) {
        co_return;
    }
    if (!upload.ok() || !upload.data) {
        ScreenParts::error(this, l10n().avatarUploadFailed(upload.message));
        finish();
        co_return;
    }
    const QString url = *upload.data;
    // An empty URL ends the upload without writing the profile and without any message.
    if (url.isEmpty()) {
        finish();
        co_return;
    }
    const qint64 now = _now();
    // The avatar URL and the update time are written onto the latest user. The time comes from
    // _now, so a replaced clock applies here too.
    ProfileWriter::Edit edit = [url, now](const User& latest) {
        return latest.copyWith({.avatarUrl = url, .updateTime = now});
    };
    auto write = ProfileWriter::shared().write(std::move(edit));
    const RespStatus reply = co_await std::move(write);
    if (self.isNull()) {
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
    } else {
        ScreenParts::success(this, l10n().avatarUpdatedSuccessfully());
    }
    finish();
}

QCoro::Task<> EditProfilePage::removeAvatar() {
    // Refused while an upload or removal runs. The flag also keeps the veil shown until the write
    // ends.
    if (_uploading || _removing) {
        co_return;
    }
    QPointer<EditProfilePage> self(this);
    _removing = true;
    refresh();
    const qint64 now = _now();
    ProfileWriter::Edit edit = [now](const User& latest) {
        // Removing writes an empty avatar URL.
        return latest.copyWith({.avatarUrl = QString(), .updateTime = now});
    };
    auto write = ProfileWriter::shared().write(std::move(edit));
    const RespStatus reply = co_await std::move(write);
    if (self.isNull()) {
        co_return;
    }
    _removing = false;
    refresh();
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    ScreenParts::success(this, l10n().avatarRemoved());
}

QCoro::Task<> EditProfilePage::_showAvatarMenu() {
    // No menu opens while the avatar is busy.
    if (_uploading || _removing) {
        co_return;
    }
    QPointer<EditProfilePage> self(this);
    // The sheet is built fresh on each call from avatarMenuEntries. A tile's tap closes the route
    // with its value, which becomes `chosen`.
    auto* sheet = new QWidget();
    sheet->setObjectName(QStringLiteral("avatarMenu"));
    auto* c = new QVBoxLayout(sheet);
    c->setContentsMargins(0, 0, 0, 16);
    const auto entry = [sheet, c](const QString& label, const QString& value) {
        auto* tile = new ListTile(label, QString(), sheet);
        tile->setObjectName(QStringLiteral("avatar_") + value);
        // Removing is destructive: its icon and text in the red accent.
        const bool remove = value == QLatin1String("remove");
        const auto color = [remove](const ThemeTokens& t) {
            return remove ? t.status.errorAccent : t.listTile.iconColor;
        };
        if (remove) {
            tile->setTitleColor(color);
            tile->setLeading(new ShellIconView(ShellIcon::Delete, 22, color, tile));
        } else {
            tile->setLeading(new ContactsIconView(ContactsIcon::Photo, 22, color, tile));
        }
        QObject::connect(tile, &ListTile::tapped, sheet, [sheet, value] {
            if (ModalRoute* route = ModalRoute::of(sheet)) {
                route->close(value);
            }
        });
        c->addWidget(tile);
    };
    for (const QString& value : avatarMenuEntries()) {
        entry(value == QLatin1String("change") ? l10n().changeAvatar() : l10n().removeAvatar(), value);
    }
    // A dismissed sheet gives a value that matches neither entry, so nothing happens.
    const QVariant chosen = co_await BottomSheet::showMenu(this, sheet);
    if (self.isNull()) {
        co_return;
    }
    if (chosen.toString() == QLatin1String("change")) {
        co_await pickAndUploadAvatar();
    } else if (chosen.toString() == QLatin1String("remove")) {
        co_await removeAvatar();
    }
}

bool EditProfilePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _avatarHost && event->type() == QEvent::MouseButtonRelease) {
        // The release is consumed, so nothing else acts on it.
        _showAvatarMenu();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditProfilePage::refresh() {
    _saveButton->setVisible(!_saving);
    _saveSpinner->setVisible(_saving);
    const User& me = CurrentUser::get();
    // The key changes with the avatar URL, or, when there is no URL, with the nickname, because
    // the placeholder is drawn from the name. Example: no URL and nickname "Sam" give "|Sam". With
    // a URL the nickname part is empty, so typing does not rebuild the avatar.
    const QString shownKey =
        me.avatarUrl + QLatin1Char('|') + (me.avatarUrl.isEmpty() ? _nickname->text() : QString());
    // The avatar is rebuilt only when the key differs, and the old avatar widget is deleted first.
    if (_avatar == nullptr || shownKey != _avatarShown) {
        delete _avatar;
        AvatarOptions options;
        options.radius = 48;
        options.fontSize = 38;
        options.viewAvatar = false;
        // An empty nickname is drawn as "?".
        const QString name = _nickname->text().isEmpty() ? QStringLiteral("?") : _nickname->text();
        _avatar = generalAvatar(_avatarHost, me.avatarUrl, me.userId, name, options);
        // The avatar ignores the mouse, so presses reach the host and its event filter. It is
        // lowered beneath the veil and the camera badge.
        _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        _avatar->setGeometry(0, 0, 96, 96);
        _avatar->show();
        _avatar->lower();
        _avatarShown = shownKey;
    }
    // The veil is raised on each refresh, which keeps it on top of the avatar.
    _veil->setVisible(_uploading || _removing);
    _veil->raise();
    _userIdValue->setValue(me.userId, keyPending());
    _prekeyValue->setValue(_prekeyPublicKey, keyPending());
    _rotationTitle->restyle();
    _rotationSubtitle->setText(rotationSubtitle());
    _rotateButton->setVisible(!_rotating);
    // The button is disabled, not hidden, while a wait remains. It is hidden only during a
    // rotation, when the spinner takes its place.
    _rotateButton->setEnabled(rotationAllowed());
    _rotateSpinner->setVisible(_rotating);
}
