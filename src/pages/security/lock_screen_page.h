#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "pages/security/pin_entry.h"

class Button;
class PadKey;
class PinDots;
class QLabel;
class QVariantAnimation;
class IconButton;

// The full-window lock: the PIN on its pad or the keyboard, or the platform's prompt. While it lives
// it is a gate: it stays the top route (a pop from a page below cannot take it away, pages pushed
// meanwhile wait beneath it), overlay entries are hidden, new ones too, and the pages below take no
// input. The duress PIN wipes the local data and starts again from the splash screen, silently.
class LockScreenPage : public QWidget {
    Q_OBJECT

public:
    explicit LockScreenPage(bool closable, QWidget* parent = nullptr);
    ~LockScreenPage() override;

    bool closable() const { return _closable; }
    const PinEntry& entry() const { return _entry; }
    bool hasPin() const { return _hasPin; }
    bool initializationFailed() const { return _initFailed; }

    QCoro::Task<> loadLockState();
    void addDigit(int digit);
    void _onDelete();
    void clearDigits();
    QCoro::Task<> submitPin();
    QCoro::Task<> _tryBiometric();

    // How long a wrong PIN keeps its dots before they clear; tests shorten it.
    static inline int wrongPinHoldMs = 400;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void setGate(bool on);
    void finish(const QVariant& result);
    void retranslate();
    void leaveByBack();

    bool _closable;
    PinEntry _entry;
    bool _biometricEnabled = false;
    bool _biometricAvailable = false;
    bool _hasPin = false;
    bool _initFailed = false;
    bool _gateOn = false;
    QList<QPointer<QWidget>> _disabledBelow;
    // The widget that had the keyboard when the lock came up (a dialog's field, a page's field): it
    // gets it back on unlock, with the mark it showed (a button the keys were on).
    QPointer<QWidget> _keyboardBefore;
    bool _keyboardBeforeMarked = false;

    IconButton* _close = nullptr;
    QLabel* _title;
    QLabel* _subtitle;
    PinDots* _dots;
    QWidget* _pad;
    QList<PadKey*> _keys;
    Button* _biometricButton;
    Button* _retryButton;
    QVariantAnimation* _shake;
};
