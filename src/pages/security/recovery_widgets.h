#pragma once

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

#include "pages/security/security_widgets.h"

class QLabel;
class QGridLayout;
class QStackedLayout;

// A rounded card tinted with one colour: a glyph, an optional bold title, a text and an optional italic
// tip under a divider.
class TintedCard : public QWidget {
public:
    TintedCard(SecurityGlyph glyph, QColor tint, const QString& title, const QString& text,
               const QString& tip = QString(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _tint;
};

// The phrase box of the recovery phrase screen: hidden, an eye and "Tap to reveal"; revealed, the words
// in three columns with their positions. A click toggles it (the page decides).
class PhraseBox : public QAbstractButton {
    Q_OBJECT

public:
    explicit PhraseBox(QWidget* parent = nullptr);
    void setWords(const QStringList& words);
    void setRevealed(bool revealed);
    bool revealed() const { return _revealed; }
    QStringList shownWords() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStackedLayout* _stack;
    QWidget* _hidden;
    QWidget* _grid;
    QGridLayout* _cells;
    QList<QLabel*> _wordLabels;
    bool _revealed = false;
};

// A text area for a phrase: a few lines high, no prediction or input-method memory, plain text only.
class PhraseField : public QPlainTextEdit {
public:
    PhraseField(const QString& hint, int lines, QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    int _lines;
};

// The restore screen's archive card: nothing picked (a chevron and the supported formats) or the picked
// file's name and size with a close button.
class ArchiveCard : public QAbstractButton {
    Q_OBJECT

public:
    explicit ArchiveCard(QWidget* parent = nullptr);
    void setFile(const QString& name, const QString& sizeText);
    void clearFile();
    void setBusy(bool busy);
    QSize sizeHint() const override;

signals:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    QString _name;
    QLabel* _title;
    QLabel* _subtitle;
    SecurityGlyphView* _chevron;
    QAbstractButton* _close;
};
