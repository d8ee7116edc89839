#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class ArchiveCard;
class Button;
class FilledTextField;
class PhraseField;
class QGridLayout;
class QLabel;
class QProgressBar;
class QStackedLayout;
class Spinner;

// Brings an existing account onto this device from its recovery phrase, with or without a backup
// archive and its password; on success the home screen replaces everything.
class AdvancedMnemonicPage : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedMnemonicPage(QWidget* parent = nullptr);

    QStringList wordTexts() const;
    void setWordTexts(const QStringList& words);
    void setPasteText(const QString& text);
    void setPassword(const QString& password);
    QString password() const;
    bool isGridMode() const { return _isGridMode; }
    void setGridMode(bool grid);
    bool isRestoring() const { return _isRestoring; }
    bool isLoadingHint() const { return _isLoadingHint; }
    std::optional<QString> backupFilePath() const { return _backupFilePath; }
    std::optional<QString> fileSizeText() const { return _fileSizeText; }
    std::optional<QString> backupHint() const { return _backupHint; }
    int gridColumns() const { return _columns; }

    void autoFillWords();
    QCoro::Task<> _pickFile();
    void clearArchive();
    QCoro::Task<> _startRestore();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutGrid();

    QList<FilledTextField*> _controllers;
    PhraseField* _pasteController;
    FilledTextField* _passwordController;
    bool _isGridMode = true;
    std::optional<QString> _backupFilePath;
    std::optional<QString> _fileSizeText;
    std::optional<QString> _backupHint;
    bool _isRestoring = false;
    bool _isLoadingHint = false;
    // Each pick counts up, so a hint for an archive no longer picked is dropped.
    quint64 _pickGeneration = 0;
    int _columns = 0;

    Button* _start;
    Spinner* _startSpinner;
    Button* _modeSwitch;
    QStackedLayout* _modes;
    QWidget* _gridHost;
    QGridLayout* _grid;
    Button* _fill;
    ArchiveCard* _card;
    QProgressBar* _hintProgress;
    QWidget* _skipNote;
    QWidget* _passwordSection;
    QWidget* _hintLoadingRow;
    QLabel* _hintLabel;
};
