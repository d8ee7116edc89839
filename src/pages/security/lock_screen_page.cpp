#include "pages/security/lock_screen_page.h"

#include <QEasingCurve>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "l10n/current_localizations.h"
#include "pages/security/security_widgets.h"
#include "platform/haptics.h"
#include "services/auth_service.h"
#include "services/detached.h"
#include "services/local_data_wipe.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

namespace {

// The dots jump from side to side with a shrinking amplitude.
qreal shakeOffset(qreal t) {
    if (t <= 0) {
        return 0;
    }
    const int step = static_cast<int>(std::floor(10 * t));
    return (1 - t) * 8 * (step % 2 == 1 ? -1 : 1);
}

QLabel* label(QWidget* parent, const TextStyle& style, const QColor& color) {
    auto* l = new QLabel(parent);
    l->setFont(style.font());
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

}  // namespace

LockScreenPage::LockScreenPage(bool closable, QWidget* parent) : QWidget(parent), _closable(closable) {
    setObjectName(QStringLiteral("lockScreenPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    const auto& t = Theme::of(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (_closable) {
        _close = new IconButton(Icon::Close, 24, this);
        _close->setObjectName(QStringLiteral("lockClose"));
        connect(_close, &QAbstractButton::clicked, this, [this] { finish(false); });
        auto* bar = new QHBoxLayout();
        bar->setContentsMargins(8, 8, 8, 0);
        bar->addWidget(_close);
        bar->addStretch();
        outer->addLayout(bar);
    }
    // At least as tall as the window, so the pad sits at the bottom; in a short window it scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("lockScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addSpacing(32);
    auto* lock = new SecurityGlyphView(SecurityGlyph::Lock, 48, t.primary, body);
    column->addWidget(lock, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    _title = label(body, t.titleLarge, t.onSurface);
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    _title->setObjectName(QStringLiteral("lockTitle"));
    column->addWidget(_title);
    column->addSpacing(8);
    _subtitle = label(body, t.bodySmall, t.onSurfaceVariant);
    _subtitle->setObjectName(QStringLiteral("lockSubtitle"));
    column->addWidget(_subtitle);
    column->addSpacing(24);
    _dots = new PinDots(body);
    column->addWidget(_dots, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addSpacing(20);

    _pad = new QWidget(body);
    _pad->setObjectName(QStringLiteral("pinPad"));
    auto* grid = new QGridLayout(_pad);
    grid->setContentsMargins(40, 0, 40, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    for (int d = 1; d <= 9; ++d) {
        auto* key = new PadKey(d, _pad);
        grid->addWidget(key, (d - 1) / 3, (d - 1) % 3, Qt::AlignCenter);
        _keys.append(key);
    }
    auto* zero = new PadKey(0, _pad);
    grid->addWidget(zero, 3, 1, Qt::AlignCenter);
    _keys.append(zero);
    auto* back = new PadKey(-1, _pad);
    grid->addWidget(back, 3, 2, Qt::AlignCenter);
    for (PadKey* key : std::as_const(_keys)) {
        connect(key, &QAbstractButton::clicked, this, [this, key] { addDigit(key->digit()); });
    }
    // A press held on backspace clears every digit; a short one removes the last.
    auto* hold = new QTimer(back);
    hold->setSingleShot(true);
    hold->setInterval(500);
    auto held = std::make_shared<bool>(false);
    connect(back, &QAbstractButton::pressed, hold, [hold, held] {
        *held = false;
        hold->start();
    });
    connect(hold, &QTimer::timeout, this, [this, held] {
        *held = true;
        Haptics::current().impact(HapticImpact::Medium);
        clearDigits();
    });
    connect(back, &QAbstractButton::released, hold, [hold] { hold->stop(); });
    connect(back, &QAbstractButton::clicked, this, [this, held] {
        if (!*held) {
            _onDelete();
        }
    });
    column->addWidget(_pad, 0, Qt::AlignHCenter);

    _biometricButton = new Button(QString(), Button::Kind::Text, body);
    _biometricButton->setObjectName(QStringLiteral("useBiometrics"));
    _biometricButton->setIcon(SecurityGlyphs::icon(SecurityGlyph::Fingerprint, 22, t.primary));
    _biometricButton->setIconSize(QSize(22, 22));
    connect(_biometricButton, &QAbstractButton::clicked, this,
            [this] { runDetached(_tryBiometric(), "lock screen biometrics"); });
    column->addSpacing(12);
    column->addWidget(_biometricButton, 0, Qt::AlignHCenter);

    _retryButton = new Button(QString(), Button::Kind::Raised, body);
    _retryButton->setObjectName(QStringLiteral("lockRetry"));
    connect(_retryButton, &QAbstractButton::clicked, this,
            [this] { runDetached(loadLockState(), "lock screen retry"); });
    column->addWidget(_retryButton, 0, Qt::AlignHCenter);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    _shake = new QVariantAnimation(this);
    _shake->setDuration(400);
    _shake->setStartValue(0.0);
    _shake->setEndValue(1.0);
    _shake->setEasingCurve(QEasingCurve::InElastic);
    connect(_shake, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _dots->setShift(shakeOffset(v.toReal())); });
    connect(_shake, &QVariantAnimation::finished, this, [this] { _dots->setShift(0); });

    // Read at once (a synchronous store read) so that the first frame already asks for the PIN; the
    // load below confirms it once the PIN key is ready.
    _hasPin = AuthService::hasPin();
    retranslate();
    refresh();
    runDetached(loadLockState(), "lock screen start");
}

LockScreenPage::~LockScreenPage() {
    setGate(false);
}

void LockScreenPage::retranslate() {
    _title->setText(l10n().appLocked());
    _biometricButton->setText(l10n().useBiometrics());
    _retryButton->setText(l10n().retry());
}

void LockScreenPage::refresh() {
    _subtitle->setText(_initFailed ? l10n().initializationFailed()
                       : _hasPin   ? l10n().enterPinToContinue()
                                   : l10n().verifyBiometricsToContinue());
    _dots->setFilled(_entry.count());
    const bool keypad = _hasPin && !_initFailed;
    _dots->setVisible(keypad);
    _pad->setVisible(keypad);
    _biometricButton->setVisible(!_initFailed && _biometricEnabled && _biometricAvailable);
    _retryButton->setVisible(_initFailed);
}

QCoro::Task<> LockScreenPage::loadLockState() {
    QPointer<LockScreenPage> self(this);
    // Without the installation's PIN key, or while the store cannot be read, no PIN can match: that is
    // a failure to show, not a wrong PIN.
    const bool ready = co_await AuthService::canCheckPins();
    if (!self) {
        co_return;
    }
    if (!ready) {
        _initFailed = true;
        refresh();
        co_return;
    }
    const bool available = co_await AuthService::isBiometricAvailable();
    if (!self) {
        co_return;
    }
    _initFailed = false;
    _hasPin = AuthService::hasPin();
    if (!_hasPin && !_closable) {
        // Read without a failure, and there is no PIN (a failed read had counted as one): the lock
        // has nothing to guard and goes by itself, once it is in its place.
        refresh();
        QTimer::singleShot(0, this, [this] { finish(true); });
        co_return;
    }
    _biometricEnabled = AuthService::isBiometricEnabled();
    _biometricAvailable = available;
    refresh();
    if (_biometricEnabled && _biometricAvailable) {
        QTimer::singleShot(200, this, [this] { runDetached(_tryBiometric(), "lock screen biometrics"); });
    }
}

void LockScreenPage::addDigit(int digit) {
    // Digits typed before the load has finished count: the check waits for the PIN key itself.
    if (_initFailed) {
        return;
    }
    const auto added = _entry.add(digit);
    if (added == PinEntry::Added::ignored) {
        return;
    }
    Haptics::current().impact(HapticImpact::SelectionClick);
    refresh();
    if (added == PinEntry::Added::complete) {
        runDetached(submitPin(), "lock screen submit");
    }
}

void LockScreenPage::_onDelete() {
    if (_entry.removeLast()) {
        Haptics::current().impact(HapticImpact::SelectionClick);
        refresh();
    }
}

void LockScreenPage::clearDigits() {
    if (_entry.clear()) {
        refresh();
    }
}

QCoro::Task<> LockScreenPage::submitPin() {
    if (_entry.busy() || _entry.count() != PinEntry::kLength) {
        co_return;
    }
    _entry.setBusy(true);
    const QString pin = _entry.pin();
    QPointer<LockScreenPage> self(this);
    // The duress PIN comes first; the PIN rules keep the two apart, so no PIN matches both.
    using PinCheck = AuthService::PinCheck;
    const PinCheck duressCheck = co_await AuthService::checkDuressPin(pin);
    const bool duress = duressCheck == PinCheck::matches;
    const PinCheck pinCheck = duress ? PinCheck::differs : co_await AuthService::checkPin(pin);
    const bool right = pinCheck == PinCheck::matches;
    if (!self) {
        co_return;
    }
    if (!duress && !right && (duressCheck == PinCheck::unknown || pinCheck == PinCheck::unknown)) {
        // The store could not be read: the PIN may be right (or the duress PIN). It stays locked, and
        // says so with Retry instead of shaking as if the PIN were wrong.
        _entry.setBusy(false);
        _entry.clear();
        _initFailed = true;
        refresh();
        co_return;
    }
    if (duress) {
        // Locked by hand first: should the secure store keep the identity, the application opens
        // again behind this screen.
        co_await AuthService::lockNow();
        co_await LocalDataWipe::run(self, LocalDataWipe::Road::duress);
        co_return;
    }
    if (right) {
        co_await AuthService::markUnlocked();
        if (!self) {
            co_return;
        }
        Haptics::current().impact(HapticImpact::Light);
        finish(true);
        co_return;
    }
    Haptics::current().impact(HapticImpact::Heavy);
    _shake->stop();
    _shake->start();
    QTimer::singleShot(wrongPinHoldMs, this, [this] {
        _entry.setBusy(false);
        _entry.clear();
        refresh();
    });
}

QCoro::Task<> LockScreenPage::_tryBiometric() {
    QPointer<LockScreenPage> self(this);
    const bool ok = co_await AuthService::authenticateWithBiometric(l10n().verifyToUnlock());
    if (!self || !ok || _entry.busy()) {
        co_return;
    }
    _entry.setBusy(true);
    co_await AuthService::markUnlocked();
    if (!self) {
        co_return;
    }
    Haptics::current().impact(HapticImpact::Light);
    finish(true);
}

void LockScreenPage::finish(const QVariant& result) {
    setGate(false);
    // Shown and enabled again by now: the keyboard goes back where the user left it (taken first, as
    // the pop may end this page).
    const QPointer<QWidget> back = _keyboardBefore;
    const bool marked = _keyboardBeforeMarked;
    if (Navigator* nav = Navigator::of(this)) {
        nav->unseal(this);
        nav->pop(result);
    }
    if (back && back->isVisible() && back->isEnabled()) {
        // Unmarked, a button the keys were on would take the next Return with nothing showing it.
        if (marked) {
            FocusRing::focusMarked(back);
        } else {
            back->setFocus(Qt::OtherFocusReason);
        }
    }
}

void LockScreenPage::setGate(bool on) {
    if (on == _gateOn) {
        return;
    }
    _gateOn = on;
    if (on) {
        // Noted before the dialogs hide and the pages below are disabled, which moves the focus.
        QWidget* keyboard = window()->focusWidget();
        _keyboardBefore = keyboard != this && !isAncestorOf(keyboard) ? keyboard : nullptr;
        _keyboardBeforeMarked = FocusRing::shown(_keyboardBefore);
    }
    if (Overlay* overlay = Overlay::of(this)) {
        overlay->setHeld(on);
    }
    if (on) {
        Navigator* nav = Navigator::of(this);
        if (nav == nullptr) {
            return;
        }
        nav->seal(this);
        for (int i = 0; i < nav->depth(); ++i) {
            QWidget* page = nav->pageAt(i);
            if (page != nullptr && page != this && page->isEnabled()) {
                page->setEnabled(false);
                _disabledBelow.append(page);
            }
        }
    } else {
        for (const QPointer<QWidget>& page : std::as_const(_disabledBelow)) {
            if (page) {
                page->setEnabled(true);
            }
        }
        _disabledBelow.clear();
    }
}

void LockScreenPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setGate(true);
    setFocus(Qt::OtherFocusReason);
}

void LockScreenPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
}

bool LockScreenPage::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        refresh();
    }
    // Shortcuts of the window never act through the lock screen.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void LockScreenPage::keyPressEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        addDigit(key - Qt::Key_0);
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        _onDelete();
        event->accept();
        return;
    }
    if (BackAction::isBackKey(event)) {
        leaveByBack();
        event->accept();
        return;
    }
    event->ignore();
}

void LockScreenPage::mousePressEvent(QMouseEvent* event) {
    // The mouse's back button, wherever on the screen: the keys and buttons under it take no other.
    if (event->button() == Qt::BackButton) {
        leaveByBack();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LockScreenPage::leaveByBack() {
    // Every back action (Escape, Alt+Left, the Back key, the mouse's back button) leaves only a
    // closable lock screen, without a value; the lock's route is sealed, so the navigator's own back
    // action never reaches it.
    if (_closable && !_entry.busy()) {
        finish(QVariant());
    }
}

void LockScreenPage::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.fillRect(rect(), t.dark ? t.mediaBackground : t.surface);
}
