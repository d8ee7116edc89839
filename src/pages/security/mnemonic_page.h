#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QStackedLayout;
class PhraseBox;
class Button;
class MnemonicDeleteDialog;

// The account's recovery phrase: shown on a tap, copied as a secret, and removed from this device for
// good once the user has typed it whole and the core has checked it.
class MnemonicPage : public QWidget {
    Q_OBJECT

public:
    explicit MnemonicPage(QWidget* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    bool isRevealed() const { return _isRevealed; }
    bool isDeleted() const { return _isDeleted; }
    QStringList words() const;

    void toggleReveal();
    void copyAll();
    QCoro::Task<> _showDeleteFlow();
    // The dialog's "Verify & Delete" with the typed text; the dialog shows its own error and spinner.
    QCoro::Task<> onConfirm(MnemonicDeleteDialog* dialog, QString typed);

private:
    void load();
    void refresh();

    QString _mnemonic;
    bool _isLoading = true;
    bool _isRevealed = false;
    bool _isDeleted = false;

    QStackedLayout* _views;
    QWidget* _loadingView;
    QWidget* _deletedView;
    QWidget* _phraseView;
    PhraseBox* _box;
    Button* _copy;
};
