/*
 * Shows and edits the app's PIN, duress PIN, biometric unlock and auto-lock delay. The values are
 * read asynchronously from AuthService into fields, and refresh() turns those fields into section
 * visibility, the status card and the row texts. Each PIN row opens a PinDialog through
 * openDialog(), passing a member-function action that receives the typed texts. Each action
 * validates the texts, checks and stores through AuthService, reports through the shell, and
 * reloads the state. Every coroutine rechecks a QPointer to the page after each await before
 * touching members. A language change re-runs refresh().
 */
#include "pages/security/pin_biometric_page.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "pages/security/pin_dialog.h"
#include "pages/security/security_texts.h"
#include "pages/security/security_widgets.h"
#include "pages/shell/shell_services.h"
#include "platform/haptics.h"
#include "services/auth_service.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/modal_route.h"
#include "ui/toggle_switch.h"

// The card at the top: green when a PIN guards the application.
class StatusCard : public QWidget {
public:
    // The fixed 84-pixel height is what paintEvent's layout assumes: the glyph sits at y = (84 -
    // 28) / 2 = 28, the title in the band from 18 to 40, and the subtitle from 44 to 64.
    explicit StatusCard(QWidget* parent) : QWidget(parent) { setFixedHeight(84); }
    void set(bool hasPin, const QString& title, const QString& subtitle) {
        _hasPin = hasPin;
        _title = title;
        _subtitle = subtitle;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With a PIN, the success colour is used at 10% alpha for the fill and 30% for the border.
        // Without one, the theme's input fill and outline colours are used at their own alpha.
        QColor fill = _hasPin ? t.status.success : t.inputFill;
        QColor border = _hasPin ? t.status.success : t.outlineVariant;
        if (_hasPin) {
            fill.setAlphaF(0.10);
            border.setAlphaF(0.30);
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the 1-pixel antialiased border inside the widget so its outer
        // edge is not clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const QColor accent = _hasPin ? t.status.success : t.onSurfaceVariant;
        SecurityGlyphs::paint(p, _hasPin ? SecurityGlyph::Lock : SecurityGlyph::OpenLock,
                              QRectF(16, (height() - 28) / 2.0, 28, 28), accent);
        QFont f = t.titleSmall.font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(_hasPin ? t.status.success : t.onSurface);
        // Both text boxes start at x = 60, past the glyph (16 + 28 + 16), and stop 16 pixels
        // before the right edge, hence width() - 76.
        p.drawText(QRect(60, 18, width() - 76, 22), Qt::AlignLeft | Qt::AlignVCenter, _title);
        p.setFont(t.bodySmall.font());
        p.setPen(t.onSurfaceVariant);
        p.drawText(QRect(60, 44, width() - 76, 20), Qt::AlignLeft | Qt::AlignVCenter, _subtitle);
    }

private:
    bool _hasPin = false;
    QString _title, _subtitle;
};

namespace {

// Builds a muted, word-wrapped small label for under a card; its 20-pixel side margins line it up
// with the section titles' text rather than the card edge.
QLabel* note(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    const auto& t = Theme::of(parent);
    l->setFont(t.labelSmall.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, t.onSurfaceVariant);
    l->setPalette(pal);
    l->setContentsMargins(20, 8, 20, 0);
    return l;
}

// A section: its title, a card, and an optional note under it.
QWidget* section(QWidget* parent, const QString& title, SettingsCard* card, QLabel* under = nullptr) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 16, 0, 0);
    v->setSpacing(0);
    v->addWidget(sectionTitle(title, box));
    // Only the card is inset 16 pixels on each side; the title and the optional note span the
    // section's full width.
    auto* inset = new QHBoxLayout();
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(card);
    v->addLayout(inset);
    if (under != nullptr) {
        v->addWidget(under);
    }
    return box;
}

ShellServices& shell() {
    return ShellServices::current();
}

using PinCheck = AuthService::PinCheck;

}  // namespace

PinBiometricPage::PinBiometricPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pinBiometricPage"));
    const auto& t = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(l10n().fingerprintAndPin(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);

    _status = new StatusCard(body);
    auto* statusInset = new QHBoxLayout();
    statusInset->setContentsMargins(16, 0, 16, 0);
    statusInset->addWidget(_status);
    column->addLayout(statusInset);

    _pinCard = new SettingsCard(body);
    _setPinRow = new SettingsRow(SecurityGlyph::Pin, t.link, l10n().setPin(), l10n().setPinHint(), _pinCard);
    _setPinRow->setObjectName(QStringLiteral("setPinRow"));
    _changePinRow =
        new SettingsRow(SecurityGlyph::Edit, t.link, l10n().changePin(), l10n().changePinHint(), _pinCard);
    _changePinRow->setObjectName(QStringLiteral("changePinRow"));
    _removePinRow = new SettingsRow(SecurityGlyph::Delete, t.error, l10n().removePin(),
                                    l10n().disablePinProtection(), _pinCard);
    _removePinRow->setObjectName(QStringLiteral("removePinRow"));
    // All three PIN rows stay in the card permanently; refresh() shows either "set" alone or
    // "change" and "remove" together, depending on _hasPin.
    for (SettingsRow* row : {_setPinRow, _changePinRow, _removePinRow}) {
        _pinCard->addRow(row);
    }
    column->addWidget(section(body, l10n().pinCode(), _pinCard));
    connect(_setPinRow, &QAbstractButton::clicked, this, [this] {
        // The actions read the typed texts by index in the order of these labels. For example,
        // changePin takes index 0, 1 and 2 as the current, new and confirming PIN.
        openDialog(l10n().setPin(), {l10n().enterPin6Digits(), l10n().confirmPin()},
                   &PinBiometricPage::setPin);
    });
    connect(_changePinRow, &QAbstractButton::clicked, this, [this] {
        openDialog(l10n().changePin(), {l10n().currentPin(), l10n().newPin6Digits(), l10n().confirmNewPin()},
                   &PinBiometricPage::changePin);
    });
    connect(_removePinRow, &QAbstractButton::clicked, this, [this] {
        openDialog(l10n().removePin(), {l10n().enterCurrentPinToConfirm()}, &PinBiometricPage::removePin);
    });

    auto* bioCard = new SettingsCard(body);
    auto* bioRow = new SettingsRow(SecurityGlyph::Fingerprint, t.primary, l10n().fingerprintFaceId(),
                                   l10n().biometricsQuickUnlockHint(), bioCard);
    _biometricSwitch = new ToggleSwitch();
    _biometricSwitch->setObjectName(QStringLiteral("biometricSwitch"));
    // Being checkable, the switch has already flipped when clicked delivers the new state. If the
    // change is refused, refresh() sets it back to _biometricEnabled.
    _biometricSwitch->setCheckable(true);
    bioRow->setTrailing(_biometricSwitch);
    bioCard->addRow(bioRow);
    connect(_biometricSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { runDetached(setBiometricEnabled(on), "biometric switch"); });
    _biometricSection = section(body, l10n().biometrics(), bioCard);
    column->addWidget(_biometricSection);

    auto* duressCard = new SettingsCard(body);
    _duressRow = new SettingsRow(SecurityGlyph::Warning, t.error, l10n().setDuressPin(),
                                 l10n().duressPinSubtitle(), duressCard);
    _duressRow->setObjectName(QStringLiteral("duressRow"));
    duressCard->addRow(_duressRow);
    connect(_duressRow, &QAbstractButton::clicked, this, [this] {
        // The action is chosen at click time from _hasDuressPin, so the same row either removes
        // the duress PIN (after the main PIN is entered) or sets a new one.
        if (_hasDuressPin) {
            openDialog(l10n().removeDuressPin(), {l10n().enterCurrentPinToConfirm()},
                       &PinBiometricPage::removeDuressPin);
        } else {
            openDialog(l10n().setDuressPin(), {l10n().duressPinTitle(), l10n().confirmDuressPin()},
                       &PinBiometricPage::setDuressPin);
        }
    });
    auto* duressNote = note(body);
    duressNote->setText(l10n().duressPinDescription());
    _duressSection = section(body, l10n().duressPinLabel(), duressCard, duressNote);
    column->addWidget(_duressSection);

    auto* lockCard = new SettingsCard(body);
    _autoLockRow = new SettingsRow(SecurityGlyph::Timer, t.status.warning, l10n().lockFreeDuration(),
                                   QString(), lockCard);
    _autoLockRow->setObjectName(QStringLiteral("autoLockRow"));
    lockCard->addRow(_autoLockRow);
    connect(_autoLockRow, &QAbstractButton::clicked, this,
            [this] { runDetached(openDurationSheet(), "duration sheet"); });
    _autoLockNote = note(body);
    _autoLockSection = section(body, l10n().autoLock(), lockCard, _autoLockNote);
    column->addWidget(_autoLockSection);
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll);

    // This first refresh uses the defaults (no PIN), so only the status card and the "set PIN" row
    // show until loadSecurityState() completes.
    refresh();
    runDetached(loadSecurityState(), "PIN settings load");
}

QCoro::Task<> PinBiometricPage::loadSecurityState() {
    QPointer<PinBiometricPage> self(this);
    // Only the biometric availability is awaited. The other values are read after it in one go, so
    // all fields change together before a single refresh. If the page is gone by then, nothing is
    // written.
    const bool available = co_await AuthService::isBiometricAvailable();
    if (!self) {
        co_return;
    }
    _hasPin = AuthService::hasPin();
    _hasDuressPin = AuthService::hasDuressPin();
    _biometricAvailable = available;
    _biometricEnabled = AuthService::isBiometricEnabled();
    _autoLockMinutes = AuthService::getAutoLockMinutes();
    refresh();
}

void PinBiometricPage::refresh() {
    _status->set(_hasPin, _hasPin ? l10n().pinEnabled() : l10n().pinNotSet(),
                 _hasPin ? (_biometricEnabled ? l10n().biometricEnabledStatus() : l10n().biometricDisabled())
                         : l10n().setPinToProtect());
    // Every section but the PIN card depends on _hasPin: without a PIN, the biometric, duress and
    // auto-lock sections are hidden whatever their stored values.
    _setPinRow->setVisible(!_hasPin);
    _changePinRow->setVisible(_hasPin);
    _removePinRow->setVisible(_hasPin);
    // The card is repainted explicitly because its set of visible rows has just changed.
    _pinCard->update();
    // On Linux no biometric prompt exists, so the section never shows there.
    _biometricSection->setVisible(_hasPin && _biometricAvailable);
    _biometricSwitch->setChecked(_biometricEnabled);
    _duressSection->setVisible(_hasPin);
    _duressRow->setGlyph(_hasDuressPin ? SecurityGlyph::Delete : SecurityGlyph::Warning,
                         Theme::of(this).error);
    _duressRow->setTexts(_hasDuressPin ? l10n().removeDuressPin() : l10n().setDuressPin(),
                         _hasDuressPin ? l10n().disableDuressPin() : l10n().duressPinSubtitle());
    _autoLockSection->setVisible(_hasPin);
    const QString label = SecurityTexts::durationLabel(_autoLockMinutes);
    _autoLockRow->setTexts(l10n().lockFreeDuration(), label);
    // -1 selects the manual-only note and 0 the every-return note. Any other value, e.g. 5, has
    // its durationLabel text inserted into the "after leaving for" note.
    _autoLockNote->setText(_autoLockMinutes == -1  ? l10n().lockAppManuallyOnly()
                           : _autoLockMinutes == 0 ? l10n().reverifyEveryReturn()
                                                   : l10n().reverifyAfterLeavingFor(label));
}

void PinBiometricPage::openDialog(const QString& title, const QStringList& labels,
                                  QCoro::Task<bool> (PinBiometricPage::*action)(QStringList)) {
    // The callback captures a QPointer instead of this, so a dialog that outlives the page gets
    // false back and the member action is never called on a destroyed object.
    QPointer<PinBiometricPage> self(this);
    runDetached(PinDialog::show(this, title, labels,
                                [self, action](QStringList texts) -> QCoro::Task<bool> {
                                    if (!self) {
                                        co_return false;
                                    }
                                    // Calls the chosen member action on the live page through the
                                    // pointer-to-member, moving the typed texts into it.
                                    co_return co_await (self.data()->*action)(std::move(texts));
                                }),
                "PIN dialog");
}

QCoro::Task<bool> PinBiometricPage::setPin(QStringList texts) {
    // value() yields an empty string for a missing entry, which the length check then rejects. The
    // length is tested before the confirmation match.
    const QString pin = texts.value(0);
    if (pin.size() != 6) {
        shell().showInfo(this, l10n().pinMustBe6Digits());
        co_return false;
    }
    if (pin != texts.value(1)) {
        shell().showInfo(this, l10n().pinsNotMatch());
        co_return false;
    }
    QPointer<PinBiometricPage> self(this);
    // If the page is gone after the store call, its result is returned without any message or
    // reload.
    const bool stored = co_await AuthService::setPin(pin);
    if (!self) {
        co_return stored;
    }
    // A refusal is never reported as success: equal to the duress PIN, or the store failed.
    if (!stored) {
        // This second query only chooses the message: a clash with the duress PIN gets its own
        // text, and any other refusal gets the generic failure.
        const bool duress = co_await AuthService::isDuressPin(pin);
        if (self) {
            shell().showError(
                this, duress ? l10n().duressPinMustDiffer() : l10n().operationFailed(l10n().setPin()));
        }
        co_return false;
    }
    // The reload refreshes this page; the global event tells other listeners that the PIN changed.
    runDetached(loadSecurityState(), "PIN settings reload");
    emitGlobalEvent(GlobalEventType::authPinChanged);
    shell().showSuccess(this, l10n().pinSet());
    co_return true;
}

QCoro::Task<bool> PinBiometricPage::changePin(QStringList texts) {
    const QString current = texts.value(0);
    const QString next = texts.value(1);
    if (next.size() != 6) {
        shell().showInfo(this, l10n().newPinMustBe6Digits());
        co_return false;
    }
    if (next != texts.value(2)) {
        shell().showInfo(this, l10n().pinsNotMatch());
        co_return false;
    }
    QPointer<PinBiometricPage> self(this);
    // The duress check runs only when the current PIN matched. Otherwise nextCheck is set to
    // differs, so a wrong or unreadable current PIN is what gets reported.
    const PinCheck currentCheck = co_await AuthService::checkPin(current);
    // The new PIN may not be the duress PIN: the lock screen tries that one first and would wipe.
    const PinCheck nextCheck =
        currentCheck == PinCheck::matches ? co_await AuthService::checkDuressPin(next) : PinCheck::differs;
    if (!self) {
        co_return false;
    }
    // Unreadable results are reported before anything else, the current PIN first. For example, an
    // unknown current check shows one "operation failed" message and stops.
    if (!reportUnchecked(currentCheck, l10n().changePin()) ||
        !reportUnchecked(nextCheck, l10n().changePin())) {
        co_return false;
    }
    // A wrong current PIN is reported before a new PIN that clashes with the duress PIN, so the
    // clash is never revealed to someone without the current PIN.
    if (currentCheck == PinCheck::differs) {
        shell().showError(this, l10n().incorrectCurrentPin());
        co_return false;
    }
    if (nextCheck == PinCheck::matches) {
        shell().showInfo(this, l10n().duressPinMustDiffer());
        co_return false;
    }
    // Both were checked: a refusal now is the store's.
    const bool ok = co_await AuthService::changePin(current, next);
    if (self) {
        if (ok) {
            shell().showSuccess(this, l10n().pinUpdated());
        } else {
            shell().showError(this, l10n().operationFailed(l10n().changePin()));
        }
    }
    // The store's result is returned even when the page is gone and no message could be shown.
    co_return ok;
}

// Returns true for matches and for differs, leaving that decision to the caller. Only unknown
// shows the failure for the given action and returns false, which lets callers chain it in one
// condition.
bool PinBiometricPage::reportUnchecked(AuthService::PinCheck check, const QString& action) {
    if (check != PinCheck::unknown) {
        return true;
    }
    // The key or the stored digest could not be read: the PIN may well be right.
    shell().showError(this, l10n().operationFailed(action));
    return false;
}

QCoro::Task<bool> PinBiometricPage::removePin(QStringList texts) {
    QPointer<PinBiometricPage> self(this);
    // Removing the PIN requires the current PIN as the dialog's only text.
    const PinCheck check = co_await AuthService::checkPin(texts.value(0));
    if (!self || !reportUnchecked(check, l10n().removePin())) {
        co_return false;
    }
    if (check != PinCheck::matches) {
        // A wrong PIN here is shown as a warning and nothing is removed.
        shell().showWarning(this, l10n().incorrectPin());
        co_return false;
    }
    const bool removed = co_await AuthService::clearPin();
    if (!self) {
        co_return removed;
    }
    // Reloaded either way: a failed removal may still have taken its first steps.
    runDetached(loadSecurityState(), "PIN settings reload");
    emitGlobalEvent(GlobalEventType::authPinChanged);
    if (!removed) {
        shell().showError(this, l10n().operationFailed(l10n().removePin()));
        co_return false;
    }
    shell().showSuccess(this, l10n().pinRemoved());
    co_return true;
}

// Applies the same length and confirmation checks as setPin, and then compares the candidate with
// the main PIN.
QCoro::Task<bool> PinBiometricPage::setDuressPin(QStringList texts) {
    const QString pin = texts.value(0);
    if (pin.size() != 6) {
        shell().showInfo(this, l10n().pinMustBe6Digits());
        co_return false;
    }
    if (pin != texts.value(1)) {
        shell().showInfo(this, l10n().pinsNotMatch());
        co_return false;
    }
    QPointer<PinBiometricPage> self(this);
    const PinCheck equalsPin = co_await AuthService::checkPin(pin);
    if (!self || !reportUnchecked(equalsPin, l10n().setDuressPin())) {
        co_return false;
    }
    // A duress PIN equal to the main PIN is refused, mirroring the duress check that changePin
    // applies to a new main PIN.
    if (equalsPin == PinCheck::matches) {
        shell().showInfo(this, l10n().duressPinMustDiffer());
        co_return false;
    }
    const bool stored = co_await AuthService::setDuressPin(pin);
    if (!self) {
        co_return stored;
    }
    if (!stored) {
        shell().showError(this, l10n().operationFailed(l10n().setDuressPin()));
        co_return false;
    }
    // Unlike setPin and removePin, setting the duress PIN emits no global event; only this page
    // reloads.
    runDetached(loadSecurityState(), "PIN settings reload");
    shell().showSuccess(this, l10n().duressPinSet());
    co_return true;
}

QCoro::Task<bool> PinBiometricPage::removeDuressPin(QStringList texts) {
    QPointer<PinBiometricPage> self(this);
    // Removing the duress PIN is confirmed with the main PIN, not the duress PIN itself.
    const PinCheck check = co_await AuthService::checkPin(texts.value(0));
    if (!self || !reportUnchecked(check, l10n().removeDuressPin())) {
        co_return false;
    }
    if (check != PinCheck::matches) {
        shell().showInfo(this, l10n().incorrectPin());
        co_return false;
    }
    const bool removed = co_await AuthService::clearDuressPin();
    if (!self) {
        co_return removed;
    }
    // The page reloads whether or not the removal succeeded, so the row shows what the store now
    // reports.
    runDetached(loadSecurityState(), "PIN settings reload");
    if (!removed) {
        // The duress PIN is still live: the user must not believe it gone.
        shell().showError(this, l10n().operationFailed(l10n().removeDuressPin()));
        co_return false;
    }
    shell().showSuccess(this, l10n().duressPinRemoved());
    co_return true;
}

QCoro::Task<> PinBiometricPage::setBiometricEnabled(bool enabled) {
    QPointer<PinBiometricPage> self(this);
    // Enabling requires a successful biometric prompt first; disabling skips it. After a failed
    // prompt, refresh() puts the switch back to the unchanged _biometricEnabled.
    if (enabled) {
        const bool ok = co_await AuthService::authenticateWithBiometric(l10n().verifyBiometricsToEnable());
        if (!self) {
            co_return;
        }
        if (!ok) {
            shell().showInfo(this, l10n().biometricAuthenticationFailed());
            refresh();
            co_return;
        }
    }
    const bool stored = co_await AuthService::setBiometricEnabled(enabled);
    if (!self) {
        co_return;
    }
    if (!stored) {
        // The switch goes back to what the store holds.
        _biometricEnabled = AuthService::isBiometricEnabled();
        shell().showError(this, l10n().operationFailed(l10n().biometrics()));
        refresh();
        co_return;
    }
    // The haptic tick and the new state are applied only after the store accepted the change.
    Haptics::current().impact(HapticImpact::Light);
    _biometricEnabled = enabled;
    refresh();
}

// Follows the biometric pattern: after a refused store the value is re-read, so the row and note
// show what is actually stored.
QCoro::Task<> PinBiometricPage::setAutoLockMinutes(int minutes) {
    QPointer<PinBiometricPage> self(this);
    const bool stored = co_await AuthService::setAutoLockMinutes(minutes);
    if (!self) {
        co_return;
    }
    if (!stored) {
        _autoLockMinutes = AuthService::getAutoLockMinutes();
        shell().showError(this, l10n().operationFailed(l10n().lockFreeDuration()));
        refresh();
        co_return;
    }
    _autoLockMinutes = minutes;
    refresh();
}

QCoro::Task<> PinBiometricPage::openDurationSheet() {
    const auto& t = Theme::of(this);
    // The sheet content is built without a parent and handed to BottomSheet::showMenu below.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("durationSheet"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(0);
    auto* title = new QLabel(l10n().selectLockFreeDuration(), content);
    QFont f = t.titleMedium.font();
    f.setBold(true);
    title->setFont(f);
    title->setContentsMargins(20, 20, 20, 8);
    v->addWidget(title);
    auto* hint = new QLabel(l10n().lockFreeDurationHint(), content);
    hint->setObjectName(QStringLiteral("durationHint"));
    hint->setWordWrap(true);
    hint->setFont(t.bodySmall.font());
    QPalette secondary = hint->palette();
    secondary.setColor(QPalette::WindowText, t.onSurfaceVariant);
    hint->setPalette(secondary);
    hint->setContentsMargins(20, 0, 20, 12);
    v->addWidget(hint);
    auto* divider = new QFrame(content);
    divider->setObjectName(QStringLiteral("durationDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, t.outlineVariant);
    divider->setPalette(line);
    v->addWidget(divider);
    // The values are in minutes, with 0 and -1 the same special cases refresh() handles. The
    // object names follow the value, e.g. "duration5" and "duration-1".
    for (const int minutes : {0, 5, 10, 15, 30, 60, -1}) {
        const QString label = SecurityTexts::durationLabel(minutes);
        auto* row = new SettingsRow(SecurityGlyph::Timer, t.status.warning, label,
                                    minutes == 0    ? l10n().verifyEveryReturn()
                                    : minutes == -1 ? l10n().lockManuallyOnly()
                                                    : l10n().verifyAfterLeavingFor(label),
                                    content);
        row->setObjectName(QStringLiteral("duration%1").arg(minutes));
        // The check mark goes on the row equal to the current setting, so at most one row carries
        // it.
        if (minutes == _autoLockMinutes) {
            row->setTrailing(new SecurityGlyphView(SecurityGlyph::Check, 20, t.primary));
        }
        // With content as the context, the connection goes away with the sheet. A click closes the
        // route with the row's minutes, which become the result that showMenu yields.
        connect(row, &QAbstractButton::clicked, content, [content, minutes] {
            if (auto* route = ModalRoute::of(content)) {
                route->close(minutes);
            }
        });
        v->addWidget(row);
    }
    QPointer<PinBiometricPage> self(this);
    const QVariant chosen = co_await BottomSheet::showMenu(this, content);
    // An invalid result leaves the setting untouched. The page may also have gone during the
    // await, so the call goes through self.
    if (self && chosen.isValid()) {
        co_await self->setAutoLockMinutes(chosen.toInt());
    }
}

bool PinBiometricPage::event(QEvent* event) {
    // On a language change, refresh() rewrites the status card, duress row and auto-lock texts
    // from l10n in the new language.
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    return QWidget::event(event);
}
