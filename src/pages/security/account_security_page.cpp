/*
 * Builds the account security settings page: rows that push other security pages, and a delete row
 * that starts a three-step chain. _showDeleteAccountDialog asks for the typed word.
 * confirmDeleteWithPin then asks for the lock screen when a PIN exists. deleteLocalData shows a
 * notice that cannot be closed and runs the wipe. Each step awaits the one before it and stops
 * when the page is gone or the answer is not a yes.
 */
#include "pages/security/account_security_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/mnemonic_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/security/security_widgets.h"
#include "pages/shell/shell_services.h"
#include "platform/haptics.h"
#include "services/auth_service.h"
#include "services/detached.h"
#include "services/local_data_wipe.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/spinner.h"

namespace {

// The one word used both as the field's placeholder and as the text that confirmsReset compares
// against.
constexpr char kZero[] = "ZERO";

// The purge notice: its content in the middle of the barrier, with no dialog surface under it. Neither
// a press nor a back action closes it; the new splash screen takes it away.
class PurgeNotice : public ModalRoute {
public:
    static void show(QWidget* context, QWidget* content) {
        auto* notice = new PurgeNotice(context, content);
        notice->setObjectName(QStringLiteral("purgingOverlayRoute"));
        notice->open();
    }

protected:
    QRect panelRect(qreal) const override {
        // The panel takes the content's preferred size, centred in the route; with no content it
        // is an empty rectangle at the centre.
        QRect r(QPoint(0, 0), content() != nullptr ? content()->sizeHint() : QSize());
        r.moveCenter(rect().center());
        return r;
    }
    // Painting nothing leaves only the barrier behind the content.
    void paintPanel(QPainter&, const QRect&) override {}

private:
    PurgeNotice(QWidget* origin, QWidget* content) : ModalRoute(origin, content, false) {}
};

// A titled settings section: 16 px of space above, the title, then the card inset by 16 px on each
// side.
QWidget* group(QWidget* parent, const QString& title, SettingsCard* card) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 16, 0, 0);
    v->setSpacing(0);
    v->addWidget(sectionTitle(title, box));
    auto* inset = new QHBoxLayout();
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(card);
    v->addLayout(inset);
    return box;
}

// The confirmation: the warning, the word to type and RESET NOW, enabled only by the exact word.
QWidget* deleteDialogContent() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("deleteAccountDialog"));
    const auto& t = Theme::of(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(8);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    titleRow->addWidget(new SecurityGlyphView(SecurityGlyph::Restart, 24, t.error, content));
    auto* title = new QLabel(l10n().confirmProtocolZero(), content);
    title->setObjectName(QStringLiteral("deleteDialogTitle"));
    title->setWordWrap(true);
    QFont tf = t.dialog.title.font();
    tf.setBold(true);
    title->setFont(tf);
    QPalette red = title->palette();
    red.setColor(QPalette::WindowText, t.error);
    title->setPalette(red);
    titleRow->addWidget(title, 1);
    v->addLayout(titleRow);
    auto* warning = new QLabel(l10n().protocolZeroWarning(), content);
    warning->setWordWrap(true);
    v->addWidget(warning);
    v->addSpacing(12);
    auto* ask = new QLabel(l10n().typeZeroToConfirm(QString::fromLatin1(kZero)), content);
    ask->setFont(t.labelSmall.font());
    v->addWidget(ask);
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("zeroField"));
    field->setPlaceholderText(QString::fromLatin1(kZero));
    // Predictive text is off, so an on-screen keyboard offers no replacement for the typed word.
    field->setInputMethodHints(Qt::ImhNoPredictiveText);
    // The word is typed letter by letter, as a code: monospace and spaced out.
    QFont code = monospaced(QFont());
    code.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    field->setFont(code);
    v->addWidget(field);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new Button(l10n().cancel(), Button::Kind::Text, content);
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    auto* reset = new Button(l10n().resetNow(), Button::Kind::Destructive, content);
    reset->setObjectName(QStringLiteral("resetNow"));
    // Starts disabled because the empty field cannot match; the textChanged handler below keeps it
    // in step with every edit.
    reset->setEnabled(false);
    row->addWidget(cancel);
    row->addWidget(reset);
    v->addLayout(row);
    QObject::connect(field, &QLineEdit::textChanged, reset, [reset](const QString& text) {
        reset->setEnabled(AccountSecurityPage::confirmsReset(text));
    });
    // The two buttons close the route with false or true, which is the value
    // _showDeleteAccountDialog reads with toBool.
    QObject::connect(cancel, &QAbstractButton::clicked, content,
                     [content] { ModalRoute::of(content)->close(false); });
    QObject::connect(reset, &QAbstractButton::clicked, content,
                     [content] { ModalRoute::of(content)->close(true); });
    content->setMinimumWidth(340);
    return content;
}

}  // namespace

bool AccountSecurityPage::confirmsReset(const QString& typed) {
    // The comparison is case-sensitive, so " ZERO " passes and "zero" does not.
    return typed.trimmed() == QLatin1String(kZero);
}

AccountSecurityPage::AccountSecurityPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountSecurityPage"));
    const auto& t = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(l10n().accountSecurity(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 32);
    column->setSpacing(0);

    // Each row pushes its page through the shell by handing over a factory, so a page is built
    // only when its row is pressed.
    auto open = [this](ShellServices::PageFactory make) {
        ShellServices::current().pushPage(this, std::move(make));
    };
    auto* security = new SettingsCard(body);
    auto* pin = new SettingsRow(SecurityGlyph::Fingerprint, t.link, l10n().fingerprintAndPin(),
                                l10n().accountSecuritySubtitle(), security);
    pin->setObjectName(QStringLiteral("pinSettingsRow"));
    connect(pin, &QAbstractButton::clicked, this, [open] { open([] { return new PinBiometricPage(); }); });
    auto* blocked =
        new SettingsRow(SecurityGlyph::Block, t.deepOrange, l10n().blockedUsers(), QString(), security);
    blocked->setObjectName(QStringLiteral("blockedUsersRow"));
    connect(blocked, &QAbstractButton::clicked, this, [open] {
        // With no blocked-users factory registered, the press does nothing.
        if (auto factory = ShellServices::current().blockedUsersPage) {
            open(factory);
        }
    });
    security->addRow(pin);
    security->addRow(blocked);
    column->addWidget(group(body, l10n().security(), security));

    auto* data = new SettingsCard(body);
    auto* backup = new SettingsRow(SecurityGlyph::Backup, t.status.success, l10n().accountBackup(),
                                   l10n().accountBackupSubtitle(), data);
    backup->setObjectName(QStringLiteral("accountBackupRow"));
    connect(backup, &QAbstractButton::clicked, this, [open] { open([] { return new BackupSetupPage(); }); });
    auto* phrase = new SettingsRow(SecurityGlyph::Key, t.status.warning, l10n().recoveryPhrase(),
                                   l10n().recoveryPhraseSubtitle(), data);
    phrase->setObjectName(QStringLiteral("recoveryPhraseRow"));
    connect(phrase, &QAbstractButton::clicked, this, [open] { open([] { return new MnemonicPage(); }); });
    data->addRow(backup);
    data->addRow(phrase);
    column->addWidget(group(body, l10n().data(), data));

    auto* danger = new SettingsCard(body);
    auto* remove = new SettingsRow(SecurityGlyph::Delete, t.error, l10n().deleteAccount(), QString(), danger);
    remove->setObjectName(QStringLiteral("deleteAccountRow"));
    remove->setTitleColor(t.error);
    connect(remove, &QAbstractButton::clicked, this,
            [this] { runDetached(_showDeleteAccountDialog(), "delete account"); });
    danger->addRow(remove);
    column->addWidget(group(body, l10n().dangerZone(), danger));
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

QCoro::Task<> AccountSecurityPage::_showDeleteAccountDialog() {
    Haptics::current().impact(HapticImpact::Medium);
    // The page may be destroyed while the dialog is open; the guard keeps the next step from
    // running on a dead object. Any result but true, Cancel included, stops the chain here.
    QPointer<AccountSecurityPage> self(this);
    const QVariant confirmed = co_await ModalDialog::show(this, deleteDialogContent(), false);
    if (self && confirmed.toBool()) {
        co_await self->confirmDeleteWithPin();
    }
}

QCoro::Task<> AccountSecurityPage::confirmDeleteWithPin() {
    QPointer<AccountSecurityPage> self(this);
    // Without a PIN, the wipe follows the typed word directly.
    if (AuthService::hasPin()) {
        Navigator* root = Navigator::rootOf(this);
        // With no root navigator, nothing is shown and nothing is wiped.
        if (root == nullptr) {
            co_return;
        }
        const QVariant unlocked =
            co_await root->push(new LockScreenPage(true), RouteOptions{RouteTransition::Fade, true});
        // Only an exact true from the lock screen goes on; any other value leaves the data in
        // place.
        if (!self || unlocked != QVariant(true)) {
            co_return;
        }
    }
    co_await deleteLocalData();
}

QCoro::Task<> AccountSecurityPage::deleteLocalData() {
    Haptics::current().impact(HapticImpact::Heavy);
    // The purge notice stays until the new splash screen replaces everything.
    auto* overlay = new QWidget();
    overlay->setObjectName(QStringLiteral("purgingOverlay"));
    auto* v = new QVBoxLayout(overlay);
    v->setContentsMargins(32, 32, 32, 32);
    auto* spinner = new Spinner(32, 3, overlay);
    spinner->setColor(Theme::of(this).error);
    v->addWidget(spinner, 0, Qt::AlignHCenter);
    v->addSpacing(20);
    auto* label = new QLabel(l10n().protocolZeroPurging(), overlay);
    label->setObjectName(QStringLiteral("purgingText"));
    QFont mono = monospaced(QFont());
    mono.setPixelSize(14);
    label->setFont(mono);
    // On the dark barrier itself, not on a dialog's surface: white in both themes.
    QPalette white = label->palette();
    white.setColor(QPalette::WindowText, Theme::of(this).onMedia);
    label->setPalette(white);
    v->addWidget(label, 0, Qt::AlignHCenter);
    // The notice is opened before the wipe is awaited, so it covers the page for the whole run.
    PurgeNotice::show(this, overlay);
    co_await LocalDataWipe::run(this, LocalDataWipe::Road::deleteAccount);
}
