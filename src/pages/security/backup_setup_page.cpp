/*
 * Builds the backup page and runs the backup from it. The constructor lays out a scrolling column
 * with the attachments switch, the phrase notice, three secret fields and the start button, then
 * reads the stored phrase and the two archive sizes from core storage. refresh() copies
 * _isBackingUp, the sizes and the phrase state into the widgets, and it runs again on every toggle
 * and language change. _handleStartBackup checks the passwords, asks for the phrase when none is
 * stored, calls the core backup, and then shows the done dialog through showDone and
 * revealBackupFile. Each coroutine holds a QPointer to the page and checks it after every await,
 * because the page may be destroyed while it waits.
 */
#include "pages/security/backup_setup_page.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/security/recovery_state.h"
#include "pages/security/recovery_widgets.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/service_host.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/section_title.h"
#include "ui/spinner.h"
#include "ui/toggle_switch.h"
#include "ui/ui_text.h"

namespace {

// The hint field's length limit, applied with setMaxLength, so a typed or pasted hint never
// exceeds 30 characters.
constexpr int kHintCharacters = 30;

// Builds one input with a leading glyph in the theme's muted colour. Obscured fields echo as a
// password and ask the input method to treat the text as sensitive and hidden; plain fields only
// turn off prediction. The object name lets tests find each field.
FilledTextField* secretField(const QString& label, const char* name, SecurityGlyph glyph, bool obscured,
                             QWidget* parent) {
    auto* field = new FilledTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->addAction(SecurityGlyphs::icon(glyph, 20, Theme::of(parent).onSurfaceVariant),
                     QLineEdit::LeadingPosition);
    field->setPlaceholderText(label);
    if (obscured) {
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    } else {
        field->setInputMethodHints(Qt::ImhNoPredictiveText);
    }
    field->setMinimumHeight(48);
    return field;
}

// The phrase dialog's content: one field, Cancel and Confirm.
QWidget* phraseDialogContent() {
    // Cancel closes the route with no value, which askMnemonic turns into none. Confirm closes it
    // with the field's plain text, which may be blank; _handleStartBackup rejects that after
    // trimming.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("enterPhraseDialog"));
    const auto& t = Theme::of(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    auto* title = new QLabel(l10n().enterRecoveryPhrase(), content);
    title->setFont(t.dialog.title.font());
    v->addWidget(title);
    auto* field = new PhraseField(l10n().enterAll12MnemonicWords(), 3, content);
    field->setObjectName(QStringLiteral("backupPhraseField"));
    v->addWidget(field);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new Button(l10n().cancel(), Button::Kind::Text, content);
    cancel->setObjectName(QStringLiteral("backupPhraseCancel"));
    auto* confirm = new Button(l10n().confirm(), Button::Kind::Raised, content);
    confirm->setObjectName(QStringLiteral("backupPhraseConfirm"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    v->addLayout(row);
    QObject::connect(cancel, &QAbstractButton::clicked, content,
                     [content] { ModalRoute::of(content)->close(); });
    QObject::connect(confirm, &QAbstractButton::clicked, content,
                     [content, field] { ModalRoute::of(content)->close(field->toPlainText()); });
    content->setMinimumWidth(360);
    field->setFocus();
    return content;
}

// The done dialog: where the archive lies, "Open Folder" and "Done".
QWidget* doneDialogContent(const QString& path) {
    // "Open Folder" closes the route with the string "open", the exact value showDone compares
    // against; "Done" closes it with no value.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("backupDoneDialog"));
    const auto& t = Theme::of(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(10);
    auto* titleRow = new QHBoxLayout();
    titleRow->addWidget(new SecurityGlyphView(SecurityGlyph::Check, 22, t.status.success, content));
    auto* title = new QLabel(l10n().backupSuccessful(), content);
    title->setFont(t.dialog.title.font());
    titleRow->addWidget(title, 1);
    v->addLayout(titleRow);
    v->addWidget(new QLabel(l10n().backupFileSavedTo(), content));
    // The path is shown as plain text, so characters in it are never read as markup, and it is
    // selectable, so the user can copy it.
    auto* where = new QLabel(path, content);
    where->setObjectName(QStringLiteral("backupPath"));
    where->setTextFormat(Qt::PlainText);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = monospaced(QFont());
    mono.setPixelSize(11);
    where->setFont(mono);
    where->setMargin(8);
    where->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; color: %2;")
                             .arg(t.inputFill.name(QColor::HexArgb), t.onSurface.name(QColor::HexArgb)));
    v->addWidget(where);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* open = new Button(l10n().openFolder(), Button::Kind::Text, content);
    open->setObjectName(QStringLiteral("openFolder"));
    auto* done = new Button(l10n().done(), Button::Kind::Raised, content);
    done->setObjectName(QStringLiteral("backupDone"));
    row->addWidget(open);
    row->addWidget(done);
    v->addLayout(row);
    QObject::connect(open, &QAbstractButton::clicked, content,
                     [content] { ModalRoute::of(content)->close(QStringLiteral("open")); });
    QObject::connect(done, &QAbstractButton::clicked, content,
                     [content] { ModalRoute::of(content)->close(); });
    content->setMinimumWidth(380);
    return content;
}

}  // namespace

BackupSetupPage::BackupSetupPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("backupSetupPage"));
    const auto& t = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(l10n().backupSetup(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);

    column->addWidget(buildSectionLabel(body, l10n().stepBackupContent()));
    auto* switchRow = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QLabel(l10n().includeChatAttachments(), body);
    QFont semi = t.bodyLarge.font();
    semi.setWeight(QFont::DemiBold);
    title->setFont(semi);
    texts->addWidget(title);
    _subtitle = new QLabel(body);
    _subtitle->setObjectName(QStringLiteral("sizeSubtitle"));
    _subtitle->setWordWrap(true);
    _subtitle->setFont(t.bodySmall.font());
    texts->addWidget(_subtitle);
    switchRow->addLayout(texts, 1);
    _switch = new ToggleSwitch(body);
    _switch->setObjectName(QStringLiteral("attachmentsSwitch"));
    // Starts checked to match the default of _includeAttachments; each toggle goes through
    // setIncludeAttachments.
    _switch->setChecked(true);
    switchRow->addWidget(_switch);
    column->addLayout(switchRow);

    // The notice's visibility is set in refresh(): it shows only while no phrase is stored on the
    // device.
    _phraseNotice = new TintedCard(SecurityGlyph::Warning, t.status.warning, QString(),
                                   l10n().recoveryPhraseDeletedFromDevice(), QString(), body);
    _phraseNotice->setObjectName(QStringLiteral("phraseDeletedNotice"));
    column->addWidget(_phraseNotice);

    column->addWidget(buildSectionLabel(body, l10n().stepSecurity()));
    column->addWidget(new TintedCard(SecurityGlyph::Shield, t.primary, l10n().dualLockMechanism(),
                                     l10n().dualLockDescription(), l10n().mnemonicFixedTip(), body));
    _passwordController =
        secretField(l10n().setBackupPassword(), "backupPassword", SecurityGlyph::Lock, true, body);
    _confirmController =
        secretField(l10n().enterPasswordAgain(), "backupConfirm", SecurityGlyph::LockReset, true, body);
    _hintController =
        secretField(l10n().passwordHintOptional(), "backupHint", SecurityGlyph::Help, false, body);
    _hintController->setMaxLength(kHintCharacters);
    column->addWidget(_passwordController);
    column->addWidget(_confirmController);
    column->addWidget(_hintController);
    column->addSpacing(8);
    _start = new Button(l10n().startEncryptedBackup(), Button::Kind::Raised, body);
    _start->setObjectName(QStringLiteral("startBackup"));
    _start->setMinimumHeight(54);
    QFont bold = _start->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    _start->setFont(bold);
    // The spinner is a child of the button and starts hidden; while a backup runs, refresh()
    // blanks the button's text and centres the spinner over it.
    _startSpinner = new Spinner(22, 2.5, _start);
    _startSpinner->setColor(t.onPrimary);
    _startSpinner->hide();
    column->addWidget(_start);
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(_switch, &QAbstractButton::toggled, this, &BackupSetupPage::setIncludeAttachments);
    // The coroutine runs detached from the click; a second click while it runs returns at once,
    // because of the busy check in _handleStartBackup.
    connect(_start, &QAbstractButton::clicked, this, [this] { runDetached(_handleStartBackup(), "backup"); });
    // Both loads run before the first refresh(), so the subtitle and the notice are right in the
    // first frame.
    loadMnemonic();
    loadBackupSize();
    refresh();
    followLanguage(this, [this] { refresh(); });
}

void BackupSetupPage::loadMnemonic() {
    const auto reply = CoreApi::Storage::getMnemonic();
    // A reply without data leaves the phrase empty, so the page treats the phrase as gone and
    // prompts for it when the backup starts.
    _mnemonic = reply.data ? reply.data->value(QLatin1String("mnemonic")).toString() : QString();
}

void BackupSetupPage::loadBackupSize() {
    const auto reply = CoreApi::Storage::backupSize();
    // On a failed reply both sizes stay empty, and the subtitle keeps showing its "calculating"
    // text.
    if (!reply.ok() || !reply.data) {
        return;
    }
    // Accepts only non-negative numbers and drops any fraction: 1536.7 becomes 1536, while -1 or a
    // string gives none.
    const auto whole = [&](const char* key) -> std::optional<qint64> {
        const QJsonValue v = reply.data->value(QLatin1String(key));
        if (!v.isDouble() || v.toDouble() < 0) {
            return std::nullopt;
        }
        return static_cast<qint64>(v.toDouble());
    };
    _totalBytes = whole("total_bytes");
    _noAttachBytes = whole("no_attach_bytes");
}

void BackupSetupPage::setIncludeAttachments(bool on) {
    _includeAttachments = on;
    // The switch is set only when it differs. When this runs from the switch's own toggled signal,
    // the switch already matches. When code calls it, setChecked emits toggled, and the nested
    // call finds the switch matching and stops there.
    if (_switch->isChecked() != on) {
        _switch->setChecked(on);
    }
    refresh();
}

void BackupSetupPage::setFields(const QString& password, const QString& confirm, const QString& hint) {
    _passwordController->setText(password);
    _confirmController->setText(confirm);
    _hintController->setText(hint);
}

QString BackupSetupPage::sizeSubtitle() const {
    // The test is whether the optional holds a value, so an archive measured at 0 bytes still
    // shows its size rather than "calculating".
    if (_includeAttachments) {
        return _totalBytes ? l10n().backupWithMediaSize(RecoveryState::formatSize(_totalBytes))
                           : l10n().backupWithMediaCalculating();
    }
    return _noAttachBytes ? l10n().backupMessagesOnlySize(RecoveryState::formatSize(_noAttachBytes))
                          : l10n().backupMessagesOnlyCalculating();
}

void BackupSetupPage::refresh() {
    _subtitle->setText(sizeSubtitle());
    _phraseNotice->setVisible(_mnemonic.isEmpty());
    // Every input is locked while a backup runs, so the values sent in the request cannot change
    // underneath it.
    _switch->setEnabled(!_isBackingUp);
    _passwordController->setEnabled(!_isBackingUp);
    _confirmController->setEnabled(!_isBackingUp);
    _hintController->setEnabled(!_isBackingUp);
    _start->setEnabled(!_isBackingUp);
    _start->setText(_isBackingUp ? QString() : l10n().startEncryptedBackup());
    _startSpinner->setVisible(_isBackingUp);
    if (_isBackingUp) {
        // Centres the spinner on the button: a 300 by 54 button with a 22 by 22 spinner places it
        // at (139, 16).
        _startSpinner->move((_start->width() - _startSpinner->width()) / 2,
                            (_start->height() - _startSpinner->height()) / 2);
    }
}

QString BackupSetupPage::backupFolder() {
    // An empty downloads path falls back to the documents location. That can also be empty, which
    // _handleStartBackup reports as a failed backup.
    const QString downloads = ServiceHost::instance().downloadsDir();
    if (!downloads.isEmpty()) {
        return downloads;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QCoro::Task<std::optional<QString>> BackupSetupPage::askMnemonic() {
    // The test hook, when set, replaces the dialog entirely.
    if (phrasePrompt) {
        co_return co_await phrasePrompt();
    }
    const QVariant typed = co_await ModalDialog::show(this, phraseDialogContent(), true);
    // Any result other than a string, such as Cancel or a dismissal, counts as no phrase.
    if (typed.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    co_return typed.toString();
}

QCoro::Task<> BackupSetupPage::_handleStartBackup() {
    // Guards against a second run; the start button is also disabled while a backup is in
    // progress.
    if (_isBackingUp) {
        co_return;
    }
    QPointer<BackupSetupPage> self(this);
    auto& shell = ShellServices::current();
    const QString password = _passwordController->text();
    if (password.isEmpty()) {
        shell.showInfo(this, l10n().pleaseSetBackupPassword());
        co_return;
    }
    if (_confirmController->text() != password) {
        shell.showInfo(this, l10n().passwordsNotMatch());
        co_return;
    }
    QString phrase = _mnemonic;
    if (phrase.isEmpty()) {
        const auto typed = co_await askMnemonic();
        // The page may have closed while the dialog was open. A cancelled or blank phrase ends the
        // attempt without a message.
        if (!self || !typed || typed->trimmed().isEmpty()) {
            co_return;
        }
        phrase = typed->trimmed();
    }
    const QString folder = backupFolder();
    // mkpath creates any missing folders. A failure here is reported before the page enters its
    // busy state, so nothing needs undoing.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        shell.showInfo(this, l10n().backupFailed());
        co_return;
    }
    // The core writes beside the final file and moves it in place when it is whole; nothing passes
    // through a shared temporary folder.
    const QString path = QDir(folder).filePath(RecoveryState::backupFileName(now()));
    // Busy is set and shown before the long await, which disables every input and shows the
    // spinner.
    _isBackingUp = true;
    refresh();
    CoreApi::Storage::BackupRequest request;
    request.outputPath = path;
    request.password = password;
    request.hint = _hintController->text().trimmed();
    request.mnemonic = phrase;
    request.includeAttachments = _includeAttachments;
    RespStatus reply;
    // An exception from the core call becomes a failed status with code -1, so it takes the same
    // refusal path as a failed reply.
    try {
        reply = co_await CoreApi::Storage::backupAccount(std::move(request));
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    // If the page is gone, nothing is reported, and the archive is not offered for opening.
    if (!self) {
        co_return;
    }
    // Busy is cleared before either outcome is reported, so the form is usable again under the
    // message or dialog.
    _isBackingUp = false;
    refresh();
    if (!reply.ok()) {
        // A time-out included: the archive is not reported done, and the core leaves no part behind.
        shell.showInfo(this, RecoveryState::backupRefusal(reply.message));
        co_return;
    }
    co_await showDone(path);
}

QCoro::Task<> BackupSetupPage::showDone(QString path) {
    QPointer<BackupSetupPage> self(this);
    const QVariant choice = co_await ModalDialog::show(this, doneDialogContent(path), true);
    // The page is re-checked because it may have closed while the dialog was open; only the "open"
    // result reveals the file.
    if (self && choice == QVariant(QStringLiteral("open"))) {
        const bool shown = co_await revealBackupFile(path);
        // The page may also have gone during the reveal, so the error is shown only while it still
        // exists.
        if (!shown && self) {
            ServiceHost::instance().showError(this, ServiceTexts::revealFailed(path));
        }
    }
}

QCoro::Task<bool> BackupSetupPage::revealBackupFile(QString path) {
    try {
        // An exception from the file manager call counts as false, so showDone reports that the
        // file could not be shown.
        co_return co_await ServiceHost::instance().revealInFileManager(path);
    } catch (const std::exception&) {
        co_return false;
    }
}
