/*
 * Restores an account from its recovery phrase, with or without a backup archive and its password.
 * The phrase is either typed into a grid of word fields or pasted into one field and split into
 * the grid. A picked archive shows its size, asks for its password and loads its hint in the
 * background. The flags _isRestoring and _isLoadingHint, the picked path and the hint make up the
 * page's state, and refresh derives every visible control from them, so each change sets the state
 * and then calls refresh. _startRestore checks the input, calls the core, opens and stores the
 * resulting identity, and replaces all routes with the home page.
 */
#include "pages/security/advanced_mnemonic_page.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "common/global.h"
#include "common/stored_identity.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_system.h"
#include "libso/handler.h"
#include "pages/security/recovery_state.h"
#include "pages/security/recovery_widgets.h"
#include "pages/shell/home_page.h"
#include "pages/shell/shell_services.h"
#include "platform/file_picker.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/ui_text.h"

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = Theme::of(parent).bodyLarge.font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The size is cut to whole pixels, so 12.5 gives 12. Plain text means strings read from a file or
// a catalogue are never rendered as markup.
QLabel* note(const QString& text, const QColor& color, qreal size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(static_cast<int>(size));
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// A word field with its position in front of the text.
FilledTextField* wordField(int index, QWidget* parent) {
    constexpr int kHeight = 44;
    auto* field = new FilledTextField(parent);
    field->setObjectName(QStringLiteral("wordField%1").arg(index));
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The cells are narrow: the position takes the room of the usual inner padding. They are also
    // shorter than a usual field, so the text is centred in the whole height with no padding above or
    // below, which would cut off its descenders.
    field->setStyleSheet(
        QStringLiteral("padding-top: 0px; padding-bottom: 0px; padding-left: 0px; padding-right: 6px; "
                       "border-radius: 12px;"));
    // Two-digit positions, from "10. " on (index 9), need more room than "1. " to "9. ", so the
    // text starts 34 px in instead of 28.
    field->setTextMargins(index >= 9 ? 34 : 28, 0, 0, 0);
    field->setFixedHeight(kHeight);
    auto* number = new QLabel(QString::number(index + 1) + QStringLiteral(". "), field);
    QFont f = number->font();
    f.setPixelSize(11);
    number->setFont(f);
    QPalette p = number->palette();
    p.setColor(QPalette::WindowText, Theme::of(parent).onSurfaceVariant);
    number->setPalette(p);
    // Clicks on the number pass through to the field under it.
    number->setAttribute(Qt::WA_TransparentForMouseEvents);
    number->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // The number sits 12 px from the field's left edge and spans its full height, so AlignVCenter
    // lines it up with the centred text.
    number->setGeometry(12, 0, 24, kHeight);
    return field;
}

// The archive kinds the core reads: ".cva", and the older ".olx".
QStringList archiveExtensions() {
    return {QStringLiteral("cva"), QStringLiteral("olx")};
}

AlertDialog::Spec withoutBackupDialog() {
    // Cancel answers false and Continue answers true; _startRestore goes on only on true.
    return {l10n().restoreWithoutBackup(),
            l10n().restoreWithoutBackupConsequences(),
            {{l10n().cancel(), false, Button::Kind::Text, QStringLiteral("restoreCancel")},
             {l10n().continueAction(), true, Button::Kind::Raised, QStringLiteral("restoreContinue")}}};
}

}  // namespace

AdvancedMnemonicPage::AdvancedMnemonicPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("advancedMnemonicPage"));
    const auto& t = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(l10n().restoreAccount(), this);
    _start = new Button(l10n().startRestore(), Button::Kind::Raised, bar);
    _start->setObjectName(QStringLiteral("startRestore"));
    QFont bold = _start->font();
    bold.setBold(true);
    _start->setFont(bold);
    // The spinner is a child of the start button and stays hidden until a restore runs; refresh
    // then empties the button's text and centres the spinner on it.
    _startSpinner = new Spinner(16, 2, _start);
    _startSpinner->setColor(t.onPrimary);
    _startSpinner->hide();
    bar->addAction(_start);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* stepRow = new QHBoxLayout();
    stepRow->addWidget(heading(l10n().stepIdentityMnemonic(), body), 1);
    _modeSwitch = new Button(l10n().switchToPaste(), Button::Kind::Text, body);
    _modeSwitch->setObjectName(QStringLiteral("modeSwitch"));
    stepRow->addWidget(_modeSwitch);
    column->addLayout(stepRow);

    auto* modesHost = new QWidget(body);
    _modes = new QStackedLayout(modesHost);
    _gridHost = new QWidget(modesHost);
    _grid = new QGridLayout(_gridHost);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(10);
    // There is one field per phrase word, in phrase order; wordTexts and setWordTexts rely on that
    // order.
    for (int i = 0; i < RecoveryState::kPhraseWords; ++i) {
        _controllers.append(wordField(i, _gridHost));
    }
    auto* pasteHost = new QWidget(modesHost);
    auto* pv = new QVBoxLayout(pasteHost);
    pv->setContentsMargins(0, 0, 0, 0);
    _pasteController = new PhraseField(l10n().pasteMnemonicHint(), 3, pasteHost);
    _pasteController->setObjectName(QStringLiteral("pasteField"));
    pv->addWidget(_pasteController);
    _fill = new Button(l10n().parseAndFillGrid(), Button::Kind::Text, pasteHost);
    _fill->setObjectName(QStringLiteral("parseAndFill"));
    pv->addWidget(_fill, 0, Qt::AlignRight);
    pv->addStretch();
    // Stack index 0 is the grid and index 1 is the paste field; refresh picks one from
    // _isGridMode.
    _modes->addWidget(_gridHost);
    _modes->addWidget(pasteHost);
    column->addWidget(modesHost);

    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(t.outlineVariant.name()));
    column->addWidget(divider);
    column->addWidget(heading(l10n().stepBackupFile(), body));
    _card = new ArchiveCard(body);
    column->addWidget(_card);
    _hintProgress = new QProgressBar(body);
    // A 0..0 range makes the bar an endless busy indicator while the hint loads.
    _hintProgress->setRange(0, 0);
    _hintProgress->setTextVisible(false);
    _hintProgress->setFixedHeight(2);
    column->addWidget(_hintProgress);

    _skipNote = new QWidget(body);
    _skipNote->setObjectName(QStringLiteral("skipNote"));
    auto* skipRow = new QHBoxLayout(_skipNote);
    skipRow->setContentsMargins(0, 0, 0, 0);
    skipRow->addWidget(new SecurityGlyphView(SecurityGlyph::Warning, 16, t.onSurfaceVariant, _skipNote), 0,
                       Qt::AlignTop);
    skipRow->addWidget(note(l10n().skipBackupFileHint(), t.onSurfaceVariant, 12, _skipNote), 1);
    column->addWidget(_skipNote);

    _passwordSection = new QWidget(body);
    auto* ps = new QVBoxLayout(_passwordSection);
    ps->setContentsMargins(0, 0, 0, 0);
    ps->setSpacing(8);
    ps->addWidget(heading(l10n().stepBackupPassword(), _passwordSection));
    _hintLoadingRow = new QWidget(_passwordSection);
    auto* hl = new QHBoxLayout(_hintLoadingRow);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new Spinner(14, 2, _hintLoadingRow));
    hl->addWidget(note(l10n().loadingHint(), t.onSurfaceVariant, 12, _hintLoadingRow), 1);
    ps->addWidget(_hintLoadingRow);
    // The hint is read from the archive, a file from anywhere: shown as plain text only.
    _hintLabel = note(QString(), t.status.warning, 13, _passwordSection);
    _hintLabel->setObjectName(QStringLiteral("hintLabel"));
    ps->addWidget(_hintLabel);
    _passwordController = new FilledTextField(_passwordSection);
    _passwordController->setObjectName(QStringLiteral("archivePassword"));
    _passwordController->setEchoMode(QLineEdit::Password);
    _passwordController->setPlaceholderText(l10n().enterDecryptionPassword());
    _passwordController->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                             Qt::ImhHiddenText);
    ps->addWidget(_passwordController);
    column->addWidget(_passwordSection);
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(_modeSwitch, &QAbstractButton::clicked, this, [this] { setGridMode(!_isGridMode); });
    connect(_fill, &QAbstractButton::clicked, this, &AdvancedMnemonicPage::autoFillWords);
    // Picking is blocked while a restore runs, and refresh marks the card busy then too.
    connect(_card, &QAbstractButton::clicked, this, [this] {
        if (!_isRestoring) {
            runDetached(_pickFile(), "pick backup");
        }
    });
    connect(_card, &ArchiveCard::closeClicked, this, &AdvancedMnemonicPage::clearArchive);
    connect(_start, &QAbstractButton::clicked, this, [this] { runDetached(_startRestore(), "restore"); });
    // layoutGrid places the fields before the first refresh, and followLanguage reruns refresh so
    // the texts follow a language change.
    layoutGrid();
    refresh();
    followLanguage(this, [this] { refresh(); });
}

QStringList AdvancedMnemonicPage::wordTexts() const {
    QStringList out;
    for (const FilledTextField* f : _controllers) {
        out.append(f->text());
    }
    return out;
}

void AdvancedMnemonicPage::setWordTexts(const QStringList& words) {
    for (int i = 0; i < _controllers.size(); ++i) {
        // Missing words clear their fields and extra words are dropped, so three words fill the
        // first three fields and empty the rest.
        _controllers[i]->setText(i < words.size() ? words[i] : QString());
    }
}

void AdvancedMnemonicPage::setPasteText(const QString& text) {
    _pasteController->setPlainText(text);
}

void AdvancedMnemonicPage::setPassword(const QString& password) {
    _passwordController->setText(password);
}

QString AdvancedMnemonicPage::password() const {
    return _passwordController->text();
}

void AdvancedMnemonicPage::setGridMode(bool grid) {
    _isGridMode = grid;
    refresh();
}

void AdvancedMnemonicPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGrid();
}

void AdvancedMnemonicPage::layoutGrid() {
    // 48 is the body's 24 px margin on each side. A 700 px page has 652 px available and gets 4
    // columns; a 600 px page has 552 px and gets 3.
    const int available = width() - 48;
    const int columns = available > 600 ? 4 : 3;
    // Re-laying out only when the column count changes keeps the fields from being moved on every
    // resize.
    if (columns == _columns) {
        return;
    }
    _columns = columns;
    const int textSize = columns == 4 ? 13 : 14;
    for (int i = 0; i < _controllers.size(); ++i) {
        _grid->removeWidget(_controllers[i]);
        QFont f = _controllers[i]->font();
        f.setPixelSize(textSize);
        _controllers[i]->setFont(f);
        // Field i goes to row i / columns and column i % columns: field 5 sits at row 1, column 1
        // with 4 columns, and at row 1, column 2 with 3.
        _grid->addWidget(_controllers[i], i / columns, i % columns);
    }
}

void AdvancedMnemonicPage::refresh() {
    const bool picked = _backupFilePath.has_value();
    _modes->setCurrentIndex(_isGridMode ? 0 : 1);
    _modeSwitch->setText(_isGridMode ? l10n().switchToPaste() : l10n().switchToGrid());
    for (FilledTextField* f : std::as_const(_controllers)) {
        f->setEnabled(!_isRestoring);
    }
    _pasteController->setEnabled(!_isRestoring);
    _passwordController->setEnabled(!_isRestoring);
    if (picked) {
        // The card shows only the last path segment, which is the file name.
        _card->setFile(_backupFilePath->section(QLatin1Char('/'), -1), _fileSizeText.value_or(QString()));
    } else {
        _card->clearFile();
    }
    _card->setBusy(_isRestoring);
    _hintProgress->setVisible(_isLoadingHint);
    _skipNote->setVisible(!picked);
    _passwordSection->setVisible(picked);
    _hintLoadingRow->setVisible(_isLoadingHint);
    // A hint shows only once loading has ended and the archive gave a non-empty one.
    const bool showHint = !_isLoadingHint && _backupHint && !_backupHint->isEmpty();
    _hintLabel->setVisible(showHint);
    _hintLabel->setText(showHint ? l10n().passwordHintLabel(*_backupHint) : QString());
    // Start is disabled while a restore runs or a hint is loading; _startRestore checks the same
    // two flags.
    _start->setEnabled(!_isRestoring && !_isLoadingHint);
    _start->setText(_isRestoring ? QString() : l10n().startRestore());
    _startSpinner->setVisible(_isRestoring);
    // The spinner is centred against the button's current size each time refresh runs during a
    // restore.
    if (_isRestoring) {
        _startSpinner->move((_start->width() - _startSpinner->width()) / 2,
                            (_start->height() - _startSpinner->height()) / 2);
    }
}

void AdvancedMnemonicPage::autoFillWords() {
    // autoFill receives the pasted text and the current words; an empty result leaves the grid as
    // it is.
    const auto filled = RecoveryState::autoFill(_pasteController->toPlainText(), wordTexts());
    if (!filled) {
        return;
    }
    setWordTexts(*filled);
    // Switches back to the grid so the filled words are in view.
    setGridMode(true);
    ShellServices::current().showSuccess(this, l10n().mnemonicFilledClearClipboard());
}

QCoro::Task<> AdvancedMnemonicPage::_pickFile() {
    QPointer<AdvancedMnemonicPage> self(this);
    const auto picked = co_await FilePicker::instance().pickFileOfTypes(archiveExtensions());
    // A cancelled pick, an empty path or a page closed in the meantime keeps the previous archive
    // and its state.
    if (!self || !picked || picked->path.isEmpty()) {
        co_return;
    }
    // Each pick takes a new generation before awaiting the hint. clearArchive and any later pick
    // bump the counter, which marks this request's hint as stale.
    const quint64 generation = ++_pickGeneration;
    const QString path = picked->path;
    _backupFilePath = path;
    _fileSizeText = RecoveryState::archiveSizeText(QFileInfo(path).size());
    _backupHint.reset();
    _isLoadingHint = true;
    refresh();
    std::optional<QString> hint;
    try {
        const auto reply = co_await CoreApi::Public::getBackupHint(path);
        hint = reply.data;
    } catch (const std::exception&) {
        hint.reset();
    }
    // A hint for an archive the user has since replaced or cleared belongs to nothing shown.
    if (!self || generation != _pickGeneration) {
        co_return;
    }
    _backupHint = hint;
    _isLoadingHint = false;
    refresh();
}

void AdvancedMnemonicPage::clearArchive() {
    ++_pickGeneration;
    _backupFilePath.reset();
    _fileSizeText.reset();
    _backupHint.reset();
    _isLoadingHint = false;
    // The password belonged to the cleared archive, so it is cleared with it.
    _passwordController->clear();
    refresh();
}

QCoro::Task<> AdvancedMnemonicPage::_startRestore() {
    if (_isRestoring || _isLoadingHint) {
        co_return;
    }
    QPointer<AdvancedMnemonicPage> self(this);
    auto& shell = ShellServices::current();
    const QString phrase = RecoveryState::joinedPhrase(wordTexts());
    // The count is taken from the joined phrase rather than from the fields; any count other than
    // kPhraseWords stops with a prompt.
    if (RecoveryState::words(phrase).size() != RecoveryState::kPhraseWords) {
        shell.showInfo(this, l10n().enterAll12MnemonicWords());
        co_return;
    }
    const bool picked = _backupFilePath.has_value();
    // A password is required only when an archive is picked.
    if (picked && _passwordController->text().isEmpty()) {
        shell.showInfo(this, l10n().enterBackupPassword());
        co_return;
    }
    if (!picked) {
        // Without an archive, the user must first accept the consequences; anything but Continue
        // stops here.
        const QVariant go = co_await AlertDialog::show(this, withoutBackupDialog());
        if (!self || go != QVariant(true)) {
            co_return;
        }
    }
    // From here, every path that still has a page ends by clearing _isRestoring and refreshing,
    // except a navigation to home, which clears it before leaving.
    _isRestoring = true;
    refresh();
    try {
        CoreApi::Public::RestoreRequest request;
        request.mnemonic = phrase;
        request.password = picked ? _passwordController->text() : QString();
        request.backupFile = picked ? *_backupFilePath : QString();
        // An empty Global::supportDir falls back to the platform's app data location.
        request.appSupportDir = Global::supportDir.isEmpty()
                                    ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    : Global::supportDir;
        request.appCacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const auto reply = co_await CoreApi::Public::restoreAccount(std::move(request));
        if (!self) {
            co_return;
        }
        // A refusal from the core shows as a warning, and a success without an identity shows as
        // an error.
        if (!reply.ok()) {
            shell.showWarning(this, RecoveryState::restoreRefusal(reply.message));
        } else if (!reply.data || reply.data->isEmpty()) {
            shell.showError(this, l10n().restoreDataError());
        } else {
            const QString identity = *reply.data;
            // Opened first, stored after: an identity that cannot be opened is never kept, so a failed
            // restore leaves the device as it was and cannot lock the user out.
            const bool opened = co_await handler().initLib(identity);
            if (!self) {
                co_return;
            }
            if (!opened) {
                shell.showInfo(this, l10n().initializationFailed());
            } else {
                const auto user = CoreApi::System::getCurrentUser();
                // A missing current user is thrown, and the catch below reports it as a restore
                // error.
                if (!user.data) {
                    throw std::runtime_error(user.message.isEmpty() ? "no current user"
                                                                    : user.message.toStdString());
                }
                // The identity is stored only after it opened and the user was read; then that
                // user is made current.
                co_await saveIdentity(identity);
                CurrentUser::set(*user.data);
                if (!self) {
                    co_return;
                }
                shell.showSuccess(this, l10n().restoredWelcomeBack());
                if (Navigator* nav = Navigator::of(this)) {
                    // Cleared before navigating, because this path returns early and skips the
                    // reset at the end.
                    _isRestoring = false;
                    // Home takes the place of every route, this page included.
                    nav->popUntilFirst();
                    nav->replace(new HomePage());
                    co_return;
                }
            }
        }
    } catch (const std::exception& e) {
        // Any exception, the missing user included, shows restoreError with the exception's text
        // if the page still exists.
        if (self) {
            shell.showInfo(this, l10n().restoreError(ServiceTexts::errorText(e)));
        }
    }
    if (!self) {
        co_return;
    }
    // Reached after any failure, or after a success with no navigator, so the form becomes
    // editable again.
    _isRestoring = false;
    refresh();
}
