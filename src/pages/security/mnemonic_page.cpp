/*
 * Loads the recovery phrase from core storage, shows it behind a tap, copies it through the
 * sensitive clipboard, and removes it from the device after the user retypes it. MnemonicPage
 * keeps three flags (_isLoading, _isRevealed, _isDeleted) and the phrase text, and refresh() turns
 * them into the current view of a stacked layout and the visibility of the copy button. Removal
 * opens MnemonicDeleteDialog as a modal. Its confirm button calls back into
 * MnemonicPage::onConfirm, which verifies the phrase, clears it, saves any returned identity, and
 * only then closes the dialog and switches the page to the deleted view.
 */
#include "pages/security/mnemonic_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/stored_identity.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/security/recovery_state.h"
#include "pages/security/recovery_widgets.h"
#include "pages/shell/shell_services.h"
#include "platform/sensitive_clipboard.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/section_title.h"
#include "ui/spinner.h"

// The removal dialog: the warning, the phrase field, its error, and the two actions, all disabled while
// the core checks the phrase.
class MnemonicDeleteDialog : public QWidget {
public:
    // The dialog holds the page only through a QPointer, so confirm does nothing once the page is
    // destroyed instead of calling into a freed object.
    explicit MnemonicDeleteDialog(MnemonicPage* page) : _page(page) {
        setObjectName(QStringLiteral("mnemonicDeleteDialog"));
        const auto& t = Theme::of(this);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(24, 20, 24, 16);
        v->setSpacing(10);
        auto* titleRow = new QHBoxLayout();
        titleRow->addWidget(new SecurityGlyphView(SecurityGlyph::Warning, 22, t.error, this));
        auto* title = new QLabel(l10n().confirmPermanentDeletion(), this);
        TextStyle ts = t.dialog.title;
        ts.size = 16;
        ts.weight = 700;
        title->setFont(ts.font());
        QPalette red = title->palette();
        red.setColor(QPalette::WindowText, t.error);
        title->setPalette(red);
        titleRow->addWidget(title, 1);
        v->addLayout(titleRow);
        auto* warning = new QLabel(l10n().deleteRecoveryPhraseWarning(), this);
        warning->setWordWrap(true);
        v->addWidget(warning);
        field = new PhraseField(l10n().enterAll12WordsHint(), 3, this);
        field->setObjectName(QStringLiteral("deletePhraseField"));
        v->addWidget(field);
        error = new QLabel(this);
        error->setObjectName(QStringLiteral("deletePhraseError"));
        error->setTextFormat(Qt::PlainText);
        error->setFont(t.bodySmall.font());
        error->setPalette(red);
        error->hide();
        v->addWidget(error);
        auto* row = new QHBoxLayout();
        row->addStretch();
        cancel = new Button(l10n().cancel(), Button::Kind::Text, this);
        cancel->setObjectName(QStringLiteral("deletePhraseCancel"));
        confirm = new Button(l10n().verifyAndDelete(), Button::Kind::Destructive, this);
        confirm->setObjectName(QStringLiteral("verifyAndDelete"));
        // The spinner is a child of the confirm button, so it is drawn on the button's face;
        // setVerifying() positions it each time it is shown.
        spinner = new Spinner(16, 2, confirm);
        spinner->setColor(t.onError);
        spinner->hide();
        row->addWidget(cancel);
        row->addWidget(confirm);
        v->addLayout(row);
        // Any edit hides the previous mismatch message, so a stale error never sits under newly
        // typed text.
        connect(field, &QPlainTextEdit::textChanged, this, [this] { setError(QString()); });
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            if (auto* route = ModalRoute::of(this)) {
                route->close();
            }
        });
        connect(confirm, &QAbstractButton::clicked, this, [this] {
            // The verifying flag drops clicks that arrive while a check is running, so only one
            // onConfirm runs per attempt. The text is read at the moment of the click.
            if (_page && !verifying) {
                runDetached(_page->onConfirm(this, field->toPlainText()), "delete recovery phrase");
            }
        });
        setMinimumWidth(360);
        field->setFocus();
    }

    // An empty text both clears and hides the label, so the error row takes no space until there
    // is something to show.
    void setError(const QString& text) {
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
    // While on, the field and both buttons are disabled and the confirm label is emptied so only
    // the spinner shows on it. Turning it off restores the localized label.
    void setVerifying(bool on) {
        verifying = on;
        field->setEnabled(!on);
        cancel->setEnabled(!on);
        confirm->setEnabled(!on);
        confirm->setText(on ? QString() : l10n().verifyAndDelete());
        spinner->setVisible(on);
        if (on) {
            // Centres the spinner in the button's current size. For example, a 120-pixel-wide
            // button and a 16-pixel-wide spinner give x = (120 - 16) / 2 = 52.
            spinner->move((confirm->width() - spinner->width()) / 2,
                          (confirm->height() - spinner->height()) / 2);
        }
    }

    PhraseField* field;
    QLabel* error;
    Button* cancel;
    Button* confirm;
    Spinner* spinner;
    bool verifying = false;

private:
    QPointer<MnemonicPage> _page;
};

// The loading, deleted and phrase views share one stacked layout; refresh() alone decides which of
// them is current.
MnemonicPage::MnemonicPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mnemonicPage"));
    const auto& t = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(l10n().recoveryPhrase(), this));
    auto* host = new QWidget(this);
    _views = new QStackedLayout(host);
    outer->addWidget(host, 1);

    _loadingView = new QWidget(host);
    auto* lv = new QVBoxLayout(_loadingView);
    lv->addWidget(new Spinner(32, 3, _loadingView), 0, Qt::AlignCenter);

    _deletedView = new QWidget(host);
    _deletedView->setObjectName(QStringLiteral("phraseDeletedView"));
    auto* dv = new QVBoxLayout(_deletedView);
    dv->addStretch();
    QColor faded = t.primary;
    faded.setAlphaF(0.6);
    dv->addWidget(new SecurityGlyphView(SecurityGlyph::Check, 72, faded, _deletedView), 0, Qt::AlignHCenter);
    dv->addSpacing(16);
    auto* notice = new QLabel(l10n().recoveryPhraseDeletedNotice(), _deletedView);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    dv->addWidget(notice);
    dv->addStretch();

    auto* scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _phraseView = scroll;
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(new TintedCard(SecurityGlyph::Shield, t.status.warning, l10n().keepItSafe(),
                                     l10n().recoveryPhraseSafetyWarning(), QString(), body));
    column->addWidget(buildSectionLabel(body, l10n().yourRecoveryPhrase()));
    _box = new PhraseBox(body);
    column->addWidget(_box);
    _copy = new Button(l10n().copyAllWords(), Button::Kind::Text, body);
    _copy->setObjectName(QStringLiteral("copyAllWords"));
    _copy->setIcon(SecurityGlyphs::icon(SecurityGlyph::Copy, 18, t.primary));
    _copy->setIconSize(QSize(18, 18));
    column->addWidget(_copy);
    column->addSpacing(8);
    column->addWidget(buildSectionLabel(body, l10n().permanentDeletion()));
    auto* irreversible = new QLabel(l10n().deletionIrreversibleWarning(), body);
    irreversible->setWordWrap(true);
    irreversible->setFont(t.bodySmall.font());
    column->addWidget(irreversible);
    auto* remove = new Button(l10n().deleteRecoveryPhrasePermanently(), Button::Kind::Destructive, body);
    remove->setObjectName(QStringLiteral("deleteRecoveryPhrase"));
    remove->setMinimumHeight(50);
    column->addWidget(remove);
    column->addStretch();
    scroll->setWidget(body);

    // The loading view is added first, so it is the one shown until load() runs at the end of this
    // constructor.
    _views->addWidget(_loadingView);
    _views->addWidget(_deletedView);
    _views->addWidget(_phraseView);

    connect(_box, &QAbstractButton::clicked, this, &MnemonicPage::toggleReveal);
    connect(_copy, &QAbstractButton::clicked, this, &MnemonicPage::copyAll);
    // Removal runs as a detached coroutine: the click handler returns at once while the modal
    // dialog is awaited.
    connect(remove, &QAbstractButton::clicked, this,
            [this] { runDetached(_showDeleteFlow(), "phrase removal"); });
    // load() is synchronous, so _isLoading is already false when the constructor returns.
    load();
}

QStringList MnemonicPage::words() const {
    return RecoveryState::words(_mnemonic);
}

void MnemonicPage::load() {
    // Whatever the code, no phrase in the reply means none on this device.
    const auto reply = CoreApi::Storage::getMnemonic();
    _mnemonic = reply.data ? reply.data->value(QLatin1String("mnemonic")).toString() : QString();
    // An empty phrase counts as deleted whatever the reply held, so the page shows the removed
    // notice rather than an empty box.
    _isDeleted = _mnemonic.isEmpty();
    _isLoading = false;
    _box->setWords(words());
    refresh();
}

void MnemonicPage::refresh() {
    // Loading takes precedence over every other state. Otherwise the reveal flag goes to the box,
    // and the copy button is visible only while the words are revealed.
    if (_isLoading) {
        _views->setCurrentWidget(_loadingView);
        return;
    }
    _views->setCurrentWidget(_isDeleted ? _deletedView : _phraseView);
    _box->setRevealed(_isRevealed);
    _copy->setVisible(_isRevealed);
}

void MnemonicPage::toggleReveal() {
    _isRevealed = !_isRevealed;
    refresh();
}

void MnemonicPage::copyAll() {
    // With no phrase held (deleted or never stored), nothing reaches the clipboard and no success
    // message appears.
    if (_mnemonic.isEmpty()) {
        return;
    }
    SensitiveClipboard::copy(_mnemonic);
    ShellServices::current().showSuccess(this, l10n().recoveryPhraseCopied());
}

QCoro::Task<> MnemonicPage::_showDeleteFlow() {
    co_await ModalDialog::show(this, new MnemonicDeleteDialog(this), false);
}

QCoro::Task<> MnemonicPage::onConfirm(MnemonicDeleteDialog* dialogPtr, QString typedText) {
    QPointer<MnemonicPage> self(this);
    QPointer<MnemonicDeleteDialog> dialog(dialogPtr);
    // The typed text is trimmed, so surrounding spaces or newlines do not cause a mismatch. The
    // QPointers above guard the objects across the saveIdentity await.
    const QString typed = typedText.trimmed();
    dialog->setError(QString());
    dialog->setVerifying(true);
    // The verify and clear calls are not awaited, so nothing can be destroyed between here and
    // saveIdentity. That is why dialog is used unchecked until then. On a mismatch the dialog
    // stays open with the error under the field.
    if (!CoreApi::Storage::verifyMnemonic(typed).ok()) {
        dialog->setVerifying(false);
        dialog->setError(l10n().mnemonicMismatch());
        co_return;
    }
    const auto cleared = CoreApi::Storage::clearMnemonic();
    dialog->setVerifying(false);
    // If the clear fails, the dialog stays open with its controls enabled again, and the core's
    // message is shown, or a fixed fallback when that message is empty.
    if (!cleared.ok()) {
        ShellServices::current().showError(
            this, cleared.message.isEmpty() ? QStringLiteral("Clear failed") : cleared.message);
        co_return;
    }
    // The clear reply may carry identity JSON. When it does, it is saved before success is
    // reported; with none, the removal is complete at this point.
    const QString identity =
        cleared.data ? cleared.data->value(QLatin1String("identity_json")).toString() : QString();
    if (!identity.isEmpty()) {
        try {
            co_await saveIdentity(identity);
        } catch (const std::exception& e) {
            // The stored identity still holds the phrase: the removal is not finished, and saying so
            // is the only honest answer. The dialog stays for another attempt.
            if (self) {
                ShellServices::current().showError(self, l10n().saveFailed(ServiceTexts::errorText(e)));
            }
            co_return;
        }
    }
    // The page or the dialog may have closed during the await. Without this check, the route
    // lookup and the member resets below would touch destroyed objects.
    if (!self || !dialog) {
        co_return;
    }
    if (auto* route = ModalRoute::of(dialog)) {
        route->close();
    }
    // The phrase, the reveal state and the box's words are all wiped, so refresh() shows the
    // deleted view and copyAll() finds nothing to copy.
    _mnemonic.clear();
    _isDeleted = true;
    _isRevealed = false;
    _box->setWords({});
    refresh();
    ShellServices::current().showSuccess(this, l10n().recoveryPhraseDeleted());
}
