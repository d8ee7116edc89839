/*
 * Builds the recovery screens' widgets: a tinted notice card, a box that hides the phrase's word
 * grid until revealed, a phrase input sized by its line count, and a clickable card for picking a
 * backup archive. Every text goes through plainLabel, which shows it as plain text in a theme
 * style. styled copies a theme style and overrides its size, weight and, when given, its colour.
 * Each card paints its own rounded outline. The two clickable ones also draw a ring managed by
 * FocusRing.
 */
#include "pages/security/recovery_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/plain_text.h"

namespace {

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Texts here can come from an archive or the core: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, style.color);
    label->setPalette(p);
    return label;
}

// The style is taken by value, so the theme's own style is never changed. The default, invalid
// colour keeps the style's colour.
TextStyle styled(TextStyle s, qreal size, int weight, QColor color = {}) {
    s.size = size;
    s.weight = weight;
    if (color.isValid()) {
        s.color = color;
    }
    return s;
}

}  // namespace

// A glyph on the left, aligned to the top, beside a column: an optional bold title, the wrapped
// body, and, when a tip is given, a thin tinted line above an italic tip.
TintedCard::TintedCard(SecurityGlyph glyph, QColor tint, const QString& title, const QString& text,
                       const QString& tip, QWidget* parent)
    : QWidget(parent), _tint(tint) {
    const auto& t = Theme::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(new SecurityGlyphView(glyph, 22, tint, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    if (!title.isEmpty()) {
        column->addWidget(plainLabel(title, styled(t.bodyMedium, 15, 700), this));
    }
    auto* body = plainLabel(text, styled(t.bodyMedium, 13, 400), this);
    body->setWordWrap(true);
    column->addWidget(body);
    if (!tip.isEmpty()) {
        auto* line = new QFrame(this);
        line->setFixedHeight(1);
        line->setStyleSheet(
            QStringLiteral("background: %1;").arg(withAlpha(tint, 0.3).name(QColor::HexArgb)));
        column->addWidget(line);
        auto* tipLabel = plainLabel(tip, styled(t.bodySmall, 12, 400, t.onSurfaceVariant), this);
        QFont f = tipLabel->font();
        f.setItalic(true);
        tipLabel->setFont(f);
        tipLabel->setWordWrap(true);
        column->addWidget(tipLabel);
    }
    // The column takes the remaining width, which lets the body wrap instead of widening the card.
    row->addLayout(column, 1);
}

void TintedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 35 percent tint for the border and 10 percent for the fill. The half-pixel inset puts the
    // 1-pixel pen on pixel centres.
    p.setPen(QPen(withAlpha(_tint, 0.35), 1));
    p.setBrush(withAlpha(_tint, 0.1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

PhraseBox::PhraseBox(QWidget* parent) : QAbstractButton(parent) {
    FocusRing::track(this);
    setObjectName(QStringLiteral("phraseBox"));
    setCursor(Qt::PointingHandCursor);
    const auto& t = Theme::of(this);
    // Two pages: _hidden, the prompt to reveal, and _grid, the words. _hidden is added first, so
    // the stack starts on it.
    _stack = new QStackedLayout(this);
    _hidden = new QWidget(this);
    // Both pages ignore the mouse, so a click anywhere reaches the button itself.
    _hidden->setAttribute(Qt::WA_TransparentForMouseEvents);
    _hidden->setFixedHeight(160);
    auto* hv = new QVBoxLayout(_hidden);
    hv->addStretch();
    hv->addWidget(new SecurityGlyphView(SecurityGlyph::EyeOff, 36, t.onSurfaceVariant, _hidden), 0,
                  Qt::AlignHCenter);
    hv->addWidget(
        plainLabel(l10n().tapToReveal(), styled(t.bodyMedium, 14, 500, t.onSurfaceVariant), _hidden), 0,
        Qt::AlignHCenter);
    hv->addStretch();
    _grid = new QWidget(this);
    _grid->setAttribute(Qt::WA_TransparentForMouseEvents);
    _cells = new QGridLayout(_grid);
    _cells->setContentsMargins(12, 12, 12, 12);
    _cells->setSpacing(8);
    _stack->addWidget(_hidden);
    _stack->addWidget(_grid);
}

void PhraseBox::setWords(const QStringList& words) {
    const auto& t = Theme::of(this);
    // Each tile is deleted with the labels it owns, and _wordLabels is then cleared because it
    // pointed into those tiles.
    while (QLayoutItem* item = _cells->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _wordLabels.clear();
    for (int i = 0; i < words.size(); ++i) {
        auto* tile = new QFrame(_grid);
        tile->setObjectName(QStringLiteral("phraseTile"));
        tile->setStyleSheet(QStringLiteral("#phraseTile { background: %1; border-radius: 8px; }")
                                .arg(t.surface.name(QColor::HexArgb)));
        tile->setMinimumHeight(34);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        row->addWidget(plainLabel(QString::number(i + 1) + QLatin1Char('.'),
                                  styled(t.labelSmall, 10, 500, t.onSurfaceVariant), tile));
        auto* word = plainLabel(words[i], styled(t.bodyMedium, 13, 600, t.onSurface), tile);
        word->setObjectName(QStringLiteral("phraseWord%1").arg(i));
        row->addWidget(word, 1);
        _wordLabels.append(word);
        // Three words per row: word 1 sits at row 0, column 0, and word 12 (i = 11) at row 3,
        // column 2.
        _cells->addWidget(tile, i / 3, i % 3);
    }
}

// Empty while hidden, even when words are set, so the phrase can only be read back once it is
// shown.
QStringList PhraseBox::shownWords() const {
    QStringList out;
    if (_revealed) {
        for (const QLabel* l : _wordLabels) {
            out.append(l->text());
        }
    }
    return out;
}

void PhraseBox::setRevealed(bool revealed) {
    _revealed = revealed;
    // Only the page changes; the words stay in their labels.
    _stack->setCurrentWidget(revealed ? _grid : _hidden);
}

void PhraseBox::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.outlineVariant, 1));
    p.setBrush(withAlpha(t.primary, 0.05));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The ring is painted after the fill and outline, so it lies on top of them.
    FocusRing::paint(p, this, 12);
}

PhraseField::PhraseField(const QString& hint, int lines, QWidget* parent)
    : QPlainTextEdit(parent), _lines(lines) {
    setPlaceholderText(hint);
    // Tab moves the focus instead of typing a tab into the phrase.
    setTabChangesFocus(true);
    // A phrase is a secret: no prediction, no input-method memory, nothing to learn from.
    setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The height is fixed at the line spacing times the line count plus 18. With a spacing of 20
    // and 3 lines that is 78.
    const int h = fontMetrics().lineSpacing() * lines + 18;
    setFixedHeight(h);
}

QSize PhraseField::sizeHint() const {
    // 280 wide, with the same height formula as the constructor.
    return {280, fontMetrics().lineSpacing() * _lines + 18};
}

ArchiveCard::ArchiveCard(QWidget* parent) : QAbstractButton(parent) {
    FocusRing::track(this);
    setObjectName(QStringLiteral("archiveCard"));
    setCursor(Qt::PointingHandCursor);
    const auto& t = Theme::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    auto* icon = new SecurityGlyphView(SecurityGlyph::Archive, 28, t.primary, this);
    // The icon, the texts and the chevron ignore the mouse, so clicks on them press the card. The
    // close button is the only child that takes clicks.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    _title = plainLabel(QString(), styled(t.bodyMedium, 15, 700, t.onSurface), this);
    _title->setObjectName(QStringLiteral("archiveTitle"));
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _title->setMinimumWidth(40);
    _subtitle = plainLabel(QString(), styled(t.bodySmall, 12, 400, t.onSurfaceVariant), this);
    _subtitle->setObjectName(QStringLiteral("archiveSubtitle"));
    _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    row->addLayout(column, 1);
    _chevron = new SecurityGlyphView(SecurityGlyph::Chevron, 18, t.onSurfaceVariant, this);
    _chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_chevron);
    auto* close = new IconButton(Icon::Close, 20, this);
    close->setObjectName(QStringLiteral("archiveClose"));
    _close = close;
    row->addWidget(_close);
    // The close button's click is forwarded as the card's own closeClicked signal.
    connect(_close, &QAbstractButton::clicked, this, &ArchiveCard::closeClicked);
    // The card starts in its empty state: prompt texts, chevron shown, close button hidden.
    clearFile();
}

void ArchiveCard::setFile(const QString& name, const QString& sizeText) {
    _name = name;
    _title->setToolTip(PlainText::toolTip(name));
    elideTitle();
    _subtitle->setText(l10n().fileSizeValue(sizeText));
    _chevron->hide();
    _close->show();
}

// With no file, the prompt text is left as it is. Otherwise the name is elided in the middle so
// its start and end stay visible, and the width is at least 40 even before the layout has sized
// the title.
void ArchiveCard::elideTitle() {
    if (!_name.isEmpty()) {
        _title->setText(
            _title->fontMetrics().elidedText(_name, Qt::ElideMiddle, std::max(40, _title->width())));
    }
}

void ArchiveCard::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The elided text depends on the title's width, so it is computed again whenever the card
    // changes size.
    elideTitle();
}

void ArchiveCard::clearFile() {
    // Clearing the name keeps elideTitle from overwriting the prompt on a later resize.
    _name.clear();
    _title->setText(l10n().selectBackupFile());
    _title->setToolTip(QString());
    _subtitle->setText(l10n().supportedBackupFormats());
    _chevron->show();
    _close->hide();
}

void ArchiveCard::setBusy(bool busy) {
    // Disabling the card also disables its children, and the close button is disabled explicitly
    // as well.
    setEnabled(!busy);
    _close->setEnabled(!busy);
}

QSize ArchiveCard::sizeHint() const {
    return {320, 68};
}

void ArchiveCard::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.outlineVariant, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    FocusRing::paint(p, this, 12);
}
