/*
 * Builds the profile tab: a tappable header card with avatar, name, bio and encryption badge, a
 * card with the user's public key and a copy button, then three titled sections of navigation
 * rows. Rows either open other screens through ShellServices::pushPage or start detached
 * coroutines for locking and update checks. refresh() rewrites every text from the current user,
 * the catalogue and the stored settings. It runs on language changes, theme changes, and profile,
 * PIN and theme events. A silent update check starts at construction, and a newer version found by
 * either check is kept in _availableVersion, which changes how the update row looks.
 */
#include "pages/settings/profile_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "common/global.h"
#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/kv_accessors.h"
#include "models/user.h"
#include "models/user_qr_payload.h"
#include "pages/settings/about_page.h"
#include "pages/settings/appearance_page.h"
#include "pages/settings/faq_page.h"
#include "pages/settings/language_settings_page.h"
#include "pages/settings/notification_settings_page.h"
#include "pages/settings/settings_frame.h"
#include "pages/settings/settings_rules.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "services/app_config_service.h"
#include "services/auth_service.h"
#include "services/detached.h"
#include "services/external_link.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/focus_ring.h"
#include "ui/lock_gate.h"
#include "ui/navigator.h"
#include "ui/styled_label.h"
#include "widgets/general_avatar.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

Q_LOGGING_CATEGORY(lcProfile, "corvane.settings.profile")

namespace {

// A card that is one big button: the user's header.
class TapCard : public QAbstractButton {
public:
    // Registers the card with FocusRing, whose paint() is called last in paintEvent with the same
    // corner radius.
    explicit TapCard(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = t.card.color;
        // A pressed card is filled slightly darker (darker(104)); this is its only press feedback.
        if (isDown()) {
            fill = fill.darker(104);
        }
        p.setBrush(fill);
        p.drawRoundedRect(rect(), t.card.radius, t.card.radius);
        FocusRing::paint(p, this, t.card.radius);
    }
};

// A plain card behind its children.
class PlainCard : public QWidget {
public:
    explicit PlainCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.card.color);
        p.drawRoundedRect(rect(), t.card.radius, t.card.radius);
    }
};

// The dialog of a found update (built outside the coroutine: g++ 12 mishandles string literals in a
// coroutine's braced initialisers).
AlertDialog::Spec updateDialog(const QString& version) {
    AlertDialog::Spec spec;
    spec.title = l10n().checkForUpdates();
    spec.body = l10n().newVersionAvailable(version);
    // _checkForUpdates opens the download link only when the dialog's answer converts to true.
    spec.actions = {{l10n().cancel(), false, Button::Kind::Text, QStringLiteral("updateCancel")},
                    {l10n().download(), true, Button::Kind::Raised, QStringLiteral("updateDownload")}};
    return spec;
}

}  // namespace

ProfilePage::ProfilePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profilePage"));
    const auto& t = Theme::of(this);
    const auto frame = SettingsFrame::build(this, l10n().profileTitleMe());
    _appBar = frame.appBar;
    QVBoxLayout* column = frame.column;
    column->setContentsMargins(16, 12, 16, 32);
    buildHeader(column);
    column->addSpacing(12);
    buildIdentifier(column);

    QWidget* body = frame.body;
    // Creates a SettingsRow with empty texts, which refresh() fills in later. action is any
    // callable connected to clicked.
    auto row = [&](RowGlyph glyph, QColor color, const char* name, auto action) {
        auto* r = new SettingsRow(std::move(glyph), color, QString(), QString(), body);
        r->setObjectName(QString::fromLatin1(name));
        connect(r, &QAbstractButton::clicked, this, action);
        return r;
    };
    // Keeps the title supplier with the section box so refresh() can retitle the section in the
    // current language.
    auto addSection = [&](std::function<QString()> title, std::initializer_list<SettingsRow*> rows) {
        auto* card = new SettingsCard(body);
        for (SettingsRow* r : rows) {
            card->addRow(r);
        }
        QWidget* box = SettingsFrame::section(body, title(), card);
        _sectionTitles.append({box, std::move(title)});
        column->addWidget(box);
    };

    _qrRow = row(SettingsGlyph::QrCode, t.primary, "myQrRow", [this] { _showMyQr(); });
    addSection([] { return l10n().profileTitleMe(); }, {_qrRow});

    _generalRow = row(SettingsGlyph::Palette, t.primary, "generalRow",
                      [this] { open([] { return new AppearancePage(); }); });
    _securityRow = row(SettingsGlyph::Shield, t.status.success, "accountSecurityRow",
                       [this] { open(ShellServices::current().accountSecurityPage); });
    // The lock row is built for everyone, but refresh() shows it only when a PIN exists.
    _lockRow = row(SettingsGlyph::Lock, t.status.warning, "lockAppRow",
                   [this] { runDetached(_lockApp(), "lock app"); });
    _notificationsRow = row(SettingsGlyph::Bell, t.error, "notificationsRow",
                            [this] { open([] { return new NotificationSettingsPage(); }); });
    _languageRow = row(SettingsGlyph::Globe, t.link, "languageRow",
                       [this] { open([] { return new LanguageSettingsPage(); }); });
    addSection([] { return l10n().settings(); },
               {_generalRow, _securityRow, _lockRow, _notificationsRow, _languageRow});

    _aboutRow =
        row(SettingsGlyph::Info, t.primary, "aboutRow", [this] { open([] { return new AboutPage(); }); });
    _updateRow = row(SettingsGlyph::Update, t.primary, "checkUpdatesRow",
                     [this] { runDetached(_checkForUpdates(), "update check"); });
    _faqRow = row(SettingsGlyph::Help, t.primary, "faqRow", [this] { open([] { return new FaqPage(); }); });
    addSection([] { return l10n().about(); }, {_aboutRow, _updateRow, _faqRow});
    column->addStretch();

    _events = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& event) {
        // A stored theme choice that leaves the colours as they are (following a light system after
        // Light) changes what the General row says all the same.
        if (event.type == GlobalEventType::uiProfileUpdate || event.type == GlobalEventType::authPinChanged ||
            event.type == GlobalEventType::uiThemeUpdate) {
            refresh();
        }
    });
    // Theme changes also refresh the page, because the glyph and subtitle colours of the update
    // row are taken from the theme at refresh time.
    connect(Theme::instance(), &Theme::changed, this, &ProfilePage::refresh);
    refresh();
    // The silent check only marks the update row; it shows no message and no dialog.
    runDetached(silentUpdateCheck(), "silent update check");
}

void ProfilePage::buildHeader(QVBoxLayout* column) {
    const auto& t = Theme::of(this);
    auto* card = new TapCard(this);
    card->setObjectName(QStringLiteral("profileHeader"));
    _header = card;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    // StyledLabel takes a function from theme tokens to a text style, so the style is recomputed
    // from the active tokens.
    _name = new StyledLabel(QString(), [](const ThemeTokens& tk) {
        TextStyle s = tk.titleMedium;
        s.weight = 700;
        return s;
    });
    _name->setObjectName(QStringLiteral("profileName"));
    _name->setElideMode(Qt::ElideRight);
    _bio = new StyledLabel(QString(), [](const ThemeTokens& tk) {
        TextStyle s = tk.bodySmall;
        s.color = tk.onSurfaceVariant;
        return s;
    });
    _bio->setObjectName(QStringLiteral("profileBio"));
    _bio->setElideMode(Qt::ElideRight);
    // Parented to the card, this row holds a lock glyph and a label. refresh() hides it when there
    // is no user id.
    _e2e = new QWidget(card);
    auto* e2eRow = new QHBoxLayout(_e2e);
    e2eRow->setContentsMargins(0, 0, 0, 0);
    e2eRow->setSpacing(4);
    e2eRow->addWidget(new SettingsGlyphView(SettingsGlyph::Lock, 12, t.status.encrypted, _e2e));
    _e2eLabel = new StyledLabel(QString(), [](const ThemeTokens& tk) {
        TextStyle s = tk.labelSmall;
        s.color = tk.status.encrypted;
        return s;
    });
    _e2eLabel->setObjectName(QStringLiteral("e2eLabel"));
    e2eRow->addWidget(_e2eLabel);
    e2eRow->addStretch();
    texts->addWidget(_name);
    texts->addWidget(_bio);
    texts->addWidget(_e2e);
    // Clicks pass through these children to the card, so tapping anywhere on the text opens the
    // profile editor.
    for (QWidget* w : std::initializer_list<QWidget*>{_name, _bio, _e2e}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Inside the card (a button) a label would paint in the button's text colour; these keep their own.
    for (QWidget* w : std::initializer_list<QWidget*>{_name, _bio, _e2eLabel}) {
        w->setForegroundRole(QPalette::WindowText);
    }
    row->addLayout(texts, 1);
    row->addWidget(new SettingsGlyphView(SettingsGlyph::Chevron, 16, t.onSurfaceVariant, card));
    // The editor opens only when the shell provides a factory; otherwise the tap does nothing.
    connect(card, &QAbstractButton::clicked, this, [this] {
        if (auto factory = ShellServices::current().editProfilePage) {
            open(factory);
        }
    });
    column->addWidget(card);
}

void ProfilePage::buildIdentifier(QVBoxLayout* column) {
    const auto& t = Theme::of(this);
    auto* card = new PlainCard(this);
    card->setObjectName(QStringLiteral("identifierCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 8, 12);
    v->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    top->addWidget(new SettingsGlyphView(SettingsGlyph::Key, 16, t.primary, card));
    _idTitle = new StyledLabel(QString(), [](const ThemeTokens& tk) {
        TextStyle s = tk.labelMedium;
        s.color = tk.onSurfaceVariant;
        return s;
    });
    top->addWidget(_idTitle, 1);
    auto* copy = new SettingsGlyphButton(SettingsGlyph::Copy, 16, card);
    copy->setObjectName(QStringLiteral("copyPublicKey"));
    _copyId = copy;
    connect(copy, &QAbstractButton::clicked, this, [this] {
        // Copies the global current user id, which is also what the value label shows as the
        // public key.
        QGuiApplication::clipboard()->setText(Global::currentUserId);
        ShellServices::current().showInfo(this, l10n().publicKeyCopied());
    });
    top->addWidget(copy);
    v->addLayout(top);
    _idValue = new QLabel(card);
    _idValue->setObjectName(QStringLiteral("publicKeyValue"));
    // The key can be selected with the mouse, so part of it can be copied.
    _idValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _idValue->setWordWrap(true);
    QFont mono = monospaced(QFont());
    mono.setPixelSize(12);
    _idValue->setFont(mono);
    v->addWidget(_idValue);
    column->addWidget(card);
}

void ProfilePage::open(std::function<QWidget*()> make) {
    ShellServices::current().pushPage(this, std::move(make));
}

void ProfilePage::refresh() {
    const auto& t = Theme::of(this);
    // Without a current user an empty User is used. The name then falls back to the default, and
    // the bio and badge hide.
    const User user = CurrentUser::has() ? CurrentUser::get() : User{};
    _appBar->setTitle(l10n().profileTitleMe());
    for (const auto& [box, title] : _sectionTitles) {
        SettingsFrame::retitle(box, title());
    }

    // The avatar is rebuilt only when its url, user id or nickname changes. The newline separators
    // keep, e.g., url "ab" with id "c" distinct from url "a" with id "bc".
    const QString avatarKey =
        user.avatarUrl + QLatin1Char('\n') + user.userId + QLatin1Char('\n') + user.nickname;
    if (_avatar.isNull() || avatarKey != _avatarKey) {
        // The old avatar is deleted through the QPointer, which is null on the first build. The
        // new avatar goes to index 0 of the header layout, left of the texts.
        delete _avatar.data();
        AvatarOptions options;
        options.radius = 24;
        options.fontSize = 28;
        _avatar = new GeneralAvatar(user.avatarUrl, user.userId, user.nickname, options, _header);
        _avatar->setObjectName(QStringLiteral("profileAvatar"));
        static_cast<QHBoxLayout*>(_header->layout())->insertWidget(0, _avatar);
        _avatarKey = avatarKey;
    }
    // An empty nickname shows the default user name. An empty bio hides its label so no blank line
    // remains.
    _name->setText(user.nickname.isEmpty() ? l10n().defaultUserName() : user.nickname);
    _bio->setText(user.info);
    _bio->setVisible(!user.info.isEmpty());
    _e2eLabel->setText(l10n().e2eEncrypted());
    _e2e->setVisible(!user.userId.isEmpty());

    _idTitle->setText(l10n().myPublicKeyUserId());
    _idValue->setText(Global::currentUserId);
    _copyId->setToolTip(l10n().copyPublicKey());

    _qrRow->setTexts(l10n().myQrCode(), QString());
    _generalRow->setTexts(l10n().general(), chosenThemeText());
    _securityRow->setTexts(l10n().accountAndSecurity(), QString());
    // A PIN read error leaves pin false, which hides the lock row.
    bool pin = false;
    try {
        pin = AuthService::hasPin();
    } catch (const std::exception& e) {
        qCWarning(lcProfile) << "cannot read the PIN state:" << e.what();
    }
    _lockRow->setTexts(l10n().lockApp(), l10n().lockAppNowHint());
    _lockRow->setVisible(pin);
    _notificationsRow->setTexts(l10n().notifications(), QString());
    _languageRow->setTexts(l10n().languageLabel(), QString());
    _aboutRow->setTexts(l10n().aboutCorvane(), QString());
    // An empty _availableVersion means no newer version is known, so the row shows the plain glyph
    // and the running version. Otherwise it shows the filled glyph and the offered version in the
    // update colour.
    if (_availableVersion.isEmpty()) {
        _updateRow->setGlyph(SettingsGlyph::Update, t.primary);
        _updateRow->setTexts(l10n().checkForUpdates(), l10n().versionLabel(Global::appVersion));
        _updateRow->setSubtitleColor(QColor());
    } else {
        _updateRow->setGlyph(SettingsGlyph::UpdateFilled, t.status.updateAvailable);
        _updateRow->setTexts(l10n().checkForUpdates(), l10n().versionAvailable(_availableVersion));
        _updateRow->setSubtitleColor(t.status.updateAvailable);
    }
    _faqRow->setTexts(l10n().faqAndSecurity(), QString());
    // The card holding the lock row is repainted, since the row's visibility may have just
    // changed.
    if (QWidget* card = _lockRow->parentWidget()) {
        card->update();
    }
}

// The row says what the appearance screen has ticked: following the system is a choice of its own,
// not whichever theme the system gives now.
QString ProfilePage::chosenThemeText() const {
    // Falls back to following the system when the setting cannot be read.
    ThemeMode mode = ThemeMode::system;
    try {
        mode = getThemeMode();
    } catch (const std::exception& e) {
        qCWarning(lcProfile) << "cannot read the theme setting:" << e.what();
    }
    switch (mode) {
        case ThemeMode::dark:
            return l10n().profileThemeDark();
        case ThemeMode::light:
            return l10n().profileThemeLight();
        case ThemeMode::system:
            break;
    }
    return l10n().themeFollowSystem();
}

void ProfilePage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

// Returns true only when both versions are non-empty and compareVersions ranks latest above the
// running version. For example, running 1.2.0 with latest 1.3.0 stores 1.3.0 and refreshes. An
// equal or older version returns false and leaves _availableVersion as it was.
bool ProfilePage::offerIfNewer(const QString& latest) {
    if (latest.isEmpty() || Global::appVersion.isEmpty() ||
        SettingsRules::compareVersions(Global::appVersion, latest) >= 0) {
        return false;
    }
    _availableVersion = latest;
    refresh();
    return true;
}

QCoro::Task<> ProfilePage::silentUpdateCheck() {
    // self guards against the page being destroyed during the fetch. A failed fetch is ignored
    // without any message.
    QPointer<ProfilePage> self(this);
    const auto config = co_await AppConfigService::fetch();
    if (!self || !config) {
        co_return;
    }
    self->offerIfNewer(config->latestVersion);
}

QCoro::Task<> ProfilePage::_checkForUpdates() {
    QPointer<ProfilePage> self(this);
    ShellServices::current().showInfo(this, l10n().checking());
    const auto config = co_await AppConfigService::fetch();
    if (!self) {
        co_return;
    }
    // A failed fetch and a version that is not newer both end with the up-to-date message.
    if (!config || !self->offerIfNewer(config->latestVersion)) {
        ShellServices::current().showInfo(self, l10n().upToDate());
        co_return;
    }
    const QString downloadUrl = config->downloadUrl;
    const QVariant answer = co_await AlertDialog::show(self, updateDialog(config->latestVersion));
    // The address comes from the network: only an https one is handed to the system.
    if (answer.toBool() && isHttpsLink(downloadUrl)) {
        // Only a link accepted by isHttpsLink reaches this line, and it is opened with surrounding
        // whitespace trimmed.
        ShellServices::current().openExternal(QUrl(downloadUrl.trimmed()));
    }
}

QCoro::Task<> ProfilePage::_lockApp() {
    QPointer<ProfilePage> self(this);
    // The lock is applied in the auth service first. The lock screen is shown afterwards only if
    // the page still exists, a root navigator is found and the shell supplies a lock screen.
    co_await AuthService::lockNow();
    if (!self) {
        co_return;
    }
    Navigator* root = Navigator::rootOf(self);
    QWidget* lock = root != nullptr ? ShellServices::current().lockScreen() : nullptr;
    if (lock == nullptr) {
        co_return;
    }
    // While it is set the home screen opens no lock screen of its own.
    Global::setLockScreenShowing(true);
    // push returns the task awaited below. LockGate is raised after the push, and it is lowered
    // together with the showing flag once the pushed route completes.
    QCoro::Task<QVariant> shown = root->push(lock, RouteOptions{RouteTransition::Fade, true});
    LockGate::raise(lock);
    co_await shown;
    LockGate::lower();
    Global::setLockScreenShowing(false);
}

void ProfilePage::_showMyQr() {
    // Without a logged-in id an error is shown instead of a QR code. A missing qrDisplayPage
    // factory ends the method without any message.
    if (Global::currentUserId.isEmpty()) {
        ShellServices::current().showError(this, l10n().notLoggedIn());
        return;
    }
    const auto factory = ShellServices::current().qrDisplayPage;
    if (!factory) {
        return;
    }
    const User user = CurrentUser::has() ? CurrentUser::get() : User{};
    // The title falls back to the user id when there is no nickname, and the QR payload encodes
    // only the user id.
    const QString title = user.nickname.isEmpty() ? Global::currentUserId : user.nickname;
    const QString qr = UserQrPayload{Global::currentUserId}.encode();
    const QString avatar = user.avatarUrl;
    const QString subtitle = l10n().defaultUserName();
    // All values are captured by copy, so the factory can run after this method returns.
    open([factory, title, subtitle, avatar, qr] {
        return factory(title, subtitle, avatar, qr, QString(), false);
    });
}
