/*
 * Builds the widgets that the bubble's actions show in sheets and dialogs: the message menu with
 * its reactions strip, the failure sheet, the edit, quote and error-detail dialogs, and a page of
 * selectable text. Each reports the user's choice by closing the ModalRoute it sits in with a
 * value. A row gives its index, a reaction gives the string "emoji:" plus the emoji, a cancel
 * gives an empty QVariant, and the dialogs give their text or a bool. SheetRow is the clickable
 * and keyboard-activated row that sheetRows lays out in a MenuRows column. The message menu moves
 * keyboard focus between that column and the emoji strip above it.
 */
#include "pages/chat/bubble/bubble_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/chat/bubble/bubble_layout.h"
#include "pages/chat/bubble/bubble_widgets.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/menu_rows.h"
#include "ui/modal_route.h"
#include "ui/wrap_anywhere_label.h"
#include "util/mixed_length_formatter.h"
#include "util/toast.h"

namespace {

// Closing is a no-op when the widget is not inside a route.
void closeRoute(QWidget* w, const QVariant& value) {
    if (ModalRoute* route = ModalRoute::of(w)) {
        route->close(value);
    }
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(Theme::of(parent).divider.color.name(QColor::HexArgb)));
    return line;
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
    const ThemeTokens& t = Theme::of(parent);
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    // Plain text, so a title is never read as rich-text markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(t.dialog.title.font());
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, t.dialog.title.color);
    title->setPalette(pal);
    return title;
}

// A read-only text view whose text the user can select with the mouse and keyboard.
QPlainTextEdit* selectableView(const QString& text, int px, qreal lineHeight, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setPlainText(text);
    view->setFont(BubbleLayout::font(view->font(), px));
    QTextBlockFormat format;
    // ProportionalHeight takes a percentage, so a lineHeight of 1.5 becomes 150%.
    format.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    // The format is merged over the whole document at once. Installing a fresh cursor afterwards
    // leaves the caret at the start with nothing selected.
    cursor.mergeBlockFormat(format);
    view->setTextCursor(QTextCursor(view->document()));
    return view;
}

// Whether `w` holds its window's focus (also while the window itself is not active).
bool focused(const QWidget* w) {
    // Comparing against the window's focus widget keeps working while the window is inactive, when
    // hasFocus() would report false.
    return w->window()->focusWidget() == w;
}

// One emoji of the reactions strip.
class EmojiButton : public QWidget {
public:
    EmojiButton(const QString& emoji, std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), _emoji(emoji), _onPress(std::move(onPress)) {
        // A 28 px emoji plus 12 px of padding gives a 40 px wide cell, 40 px tall.
        setFixedSize(28 + 12, 40);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(emoji);
        FocusRing::track(this);
        markUnderPointer(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Marked, by the keys or by the pointer moving over it: filled as well as ringed.
        if (FocusRing::shown(this)) {
            QColor ring = Theme::of(this).primary;
            ring.setAlphaF(0.15);
            p.setPen(Qt::NoPen);
            p.setBrush(ring);
            p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 10, 10);
        }
        p.setFont(BubbleLayout::font(font(), 28));
        p.drawText(rect(), Qt::AlignCenter, _emoji);
        FocusRing::paint(p, this, 10);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The press counts only when released inside the button, so dragging off it cancels.
        if (rect().contains(e->position().toPoint())) {
            _onPress();
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            _onPress();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    QString _emoji;
    std::function<void()> _onPress;
};

}  // namespace

SheetRow::SheetRow(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Each row is 48 px tall.
    setFixedHeight(48);
    setAccessibleName(text);
    FocusRing::track(this);
}

void SheetRow::setText(const QString& text) {
    _text = text;
    // The accessible name follows the text, and the row repaints with it.
    setAccessibleName(text);
    update();
}

void SheetRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& t = Theme::of(this);
    // Marked, by the keys or by the pointer moving over it: the fill goes with the ring, so the pointer's
    // row and the keys' row are one, and a click leaves neither behind.
    if (FocusRing::shown(this)) {
        p.fillRect(rect(),
                   t.listTile.selectedTileColor.isValid() ? t.listTile.selectedTileColor : t.inputFill);
    }
    // A danger row draws its text in the error colour.
    p.setPen(_danger ? t.error : t.onSurface);
    p.setFont(BubbleLayout::font(font(), 16));
    // The text is inset 20 px from each side and centred vertically.
    p.drawText(rect().adjusted(20, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, _text);
    FocusRing::paint(p, this, 8);
}

void SheetRow::mouseReleaseEvent(QMouseEvent* event) {
    // As with the emoji buttons, a release outside the row does not activate it.
    if (rect().contains(event->position().toPoint())) {
        emit activated();
    }
}

void SheetRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

// The rows of a sheet, each closing its route with its index, in a column the keyboard walks.
MenuRows* sheetRows(QWidget* sheet, const QStringList& texts, const QString& namePrefix,
                    QList<SheetRow*>& rows) {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Row i closes the route with i and is appended to rows at position i. So rows[i], the object
    // name (for example "menuRow0"), and the returned index all agree.
    for (int i = 0; i < texts.size(); ++i) {
        auto* row = new SheetRow(texts[i], column);
        row->setObjectName(namePrefix + QString::number(i));
        QObject::connect(row, &SheetRow::activated, sheet, [sheet, i] { closeRoute(sheet, i); });
        rows.append(row);
        layout->addWidget(row);
    }
    // The column goes into a MenuRows owned by the sheet; that is what walks the rows with the
    // keyboard and reports leaving at the top.
    return new MenuRows(column, sheet);
}

}  // namespace

MessageMenu::MessageMenu(const QStringList& emoji, const QStringList& rows, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("messageMenu"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(0);
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("reactionStrip"));
    strip->setFixedHeight(56);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(12, 8, 12, 8);
    stripRow->setSpacing(0);
    for (const QString& e : emoji) {
        auto* button = new EmojiButton(
            e, [this, e] { closeRoute(this, QStringLiteral("emoji:") + e); }, strip);
        _emoji.append(button);
        stripRow->addWidget(button);
    }
    // The stretch keeps the emoji packed to the left when there are few of them.
    stripRow->addStretch();
    col->addWidget(strip);
    col->addWidget(divider(this));
    _rowsArea = sheetRows(this, rows, QStringLiteral("menuRow"), _rows);
    // Moving up past the first row lands on the first emoji, when there is one.
    connect(_rowsArea, &MenuRows::leftAtTop, this, [this] {
        if (!_emoji.isEmpty()) {
            FocusRing::focusMarked(_emoji.first());
        }
    });
    col->addWidget(_rowsArea, 1);
}

void MessageMenu::focusInEvent(QFocusEvent*) {
    // The keyboard starts on the first row, marked, so Enter right away does what the mark shows.
    _rowsArea->markFirst();
}

void MessageMenu::keyPressEvent(QKeyEvent* event) {
    // The rows take their own keys; what reaches here comes from the reactions strip.
    const bool inStrip = std::any_of(_emoji.begin(), _emoji.end(), [](QWidget* w) { return focused(w); });
    if (!inStrip) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The index of the focused emoji; inStrip guarantees one is found.
    const int at = static_cast<int>(std::find_if(_emoji.begin(), _emoji.end(), focused) - _emoji.begin());
    // Down leaves the strip for the first row.
    if (event->key() == Qt::Key_Down) {
        _rowsArea->markFirst();
        return;
    }
    const FocusRing::MarkStep move =
        FocusRing::markStep(event, at, static_cast<int>(_emoji.size()), Qt::Horizontal);
    if (move.kind == FocusRing::MarkStep::Kind::Move) {
        FocusRing::focusMarked(_emoji[move.to]);
        return;
    }
    // Up is swallowed, since nothing lies above the strip; a letter that passLetterOn accepts is
    // consumed as well.
    if (event->key() == Qt::Key_Up || passLetterOn(this, event)) {
        return;
    }
    QWidget::keyPressEvent(event);
}

FailureSheetContent::FailureSheetContent(const QStringList& rows, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("failureSheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 8, 20, 12);
    headerRow->setSpacing(8);
    struct ErrorIcon : QWidget {
        explicit ErrorIcon(QWidget* p) : QWidget(p) { setFixedSize(20, 20); }
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            Icons::paint(painter, Icon::ErrorOutline, rect(), Theme::of(this).error);
        }
    };
    headerRow->addWidget(new ErrorIcon(header));
    auto* title = new QLabel(l10n().messageSendFailed(), header);
    QFont tf = BubbleLayout::font(font(), 16, QFont::Bold);
    title->setFont(tf);
    // The title takes the theme's error colour, matching the icon beside it.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::of(this).error.name()));
    headerRow->addWidget(title, 1);
    col->addWidget(header);
    col->addWidget(divider(this));
    MenuRows* area = sheetRows(this, rows, QStringLiteral("failureRow"), _rows);
    col->addWidget(area, 1);
    // The keyboard the route gives the sheet starts on its first row.
    setFocusProxy(area);
}

EditMessageDialog::EditMessageDialog(const QString& text, int budget, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editMessageDialog"));
    const AppLocalizations& l = l10n();
    const ThemeTokens& t = Theme::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 12);
    col->setSpacing(12);
    col->addWidget(titleLabel(l.editMessage(), this));
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("editField"));
    _field->setPlaceholderText(l.enterNewContent());
    _field->setPlainText(text);
    _field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 6px; }")
            .arg(t.outline.name(QColor::HexArgb)));
    _field->setFont(BubbleLayout::font(_field->font(), 15));
    // The field's length is measured against the given budget, the weighted budget BubbleActions
    // passes in.
    MixedLengthFormatter(budget).attach(_field);
    // A tab typed into a message is never wanted; Tab goes on to Cancel and Confirm.
    _field->setTabChangesFocus(true);
    // One to five lines tall.
    const int line = QFontMetrics(_field->font()).lineSpacing();
    // The extra 20 px covers the field's padding and border. With a line spacing of 18 the field
    // is 38 to 110 px tall.
    _field->setMinimumHeight(line + 20);
    _field->setMaximumHeight(5 * line + 20);
    _field->setMinimumWidth(320);
    col->addWidget(_field);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new Button(l.cancel(), Button::Kind::Text, this);
    cancel->setObjectName(QStringLiteral("editCancel"));
    _confirm = new Button(l.confirm(), Button::Kind::Text, this);
    _confirm->setObjectName(QStringLiteral("editConfirm"));
    // Cancel closes with an empty, invalid QVariant, which editTask treats as no edit; Confirm
    // closes with the raw text, untrimmed.
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this, {}); });
    connect(_confirm, &QPushButton::clicked, this, [this] { closeRoute(this, _field->toPlainText()); });
    row->addWidget(cancel);
    row->addWidget(_confirm);
    col->addLayout(row);
    // The caret starts after the existing text, so typing extends it.
    _field->moveCursor(QTextCursor::End);
}

QuoteSelectorDialog::QuoteSelectorDialog(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quoteSelectorDialog"));
    const AppLocalizations& l = l10n();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 12);
    col->setSpacing(12);
    col->addWidget(titleLabel(l.quoteReply(), this));
    _text = selectableView(text, 15, 1.5, this);
    _text->setObjectName(QStringLiteral("quoteText"));
    _text->setMinimumSize(320, 120);
    col->addWidget(_text);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new Button(l.cancel(), Button::Kind::Text, this);
    cancel->setObjectName(QStringLiteral("quoteCancel"));
    _reply = new Button(l.reply(), Button::Kind::Raised, this);
    _reply->setObjectName(QStringLiteral("quoteReply"));
    // Reply stays disabled until some text is selected.
    _reply->setEnabled(false);
    connect(_text, &QPlainTextEdit::selectionChanged, this, [this] {
        // The selection's paragraph separators come back as line feeds.
        _selectedText =
            _text->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        _reply->setEnabled(!_selectedText.isEmpty());
    });
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this, {}); });
    connect(_reply, &QPushButton::clicked, this, [this] {
        // Reply sends only a non-empty cached selection, matching the button's enabled state.
        if (!_selectedText.isEmpty()) {
            closeRoute(this, _selectedText);
        }
    });
    row->addWidget(cancel);
    row->addWidget(_reply);
    col->addLayout(row);
}

ErrorDetailsDialog::ErrorDetailsDialog(const QString& error, bool canRetry, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("errorDetailsDialog"));
    const AppLocalizations& l = l10n();
    const ThemeTokens& t = Theme::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 12);
    col->setSpacing(12);
    col->addWidget(titleLabel(l.sendFailed(), this));
    auto* heading = new QLabel(l.errorDetails(), this);
    heading->setFont(BubbleLayout::font(font(), 14, QFont::Bold));
    col->addWidget(heading);
    // The core's words, which may name a file or an address longer than a line.
    auto* box = new WrapAnywhereLabel(error, this);
    box->setObjectName(QStringLiteral("errorText"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = monospaced(QFont());
    mono.setPixelSize(13);
    box->setFont(mono);
    box->setStyleSheet(
        QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 6px; padding: 8px; }")
            .arg(t.error.name(), t.outline.name(QColor::HexArgb)));
    box->setMinimumWidth(300);
    col->addWidget(box);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* close = new Button(l.close(), Button::Kind::Text, this);
    close->setObjectName(QStringLiteral("errorClose"));
    // Close returns false and Retry returns true; errorDetailsTask resends only on true.
    connect(close, &QPushButton::clicked, this, [this] { closeRoute(this, false); });
    row->addWidget(close);
    // The retry button exists only when the caller says the message can be resent.
    if (canRetry) {
        auto* retry = new Button(l.retrySend(), Button::Kind::Text, this);
        retry->setObjectName(QStringLiteral("errorRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { closeRoute(this, true); });
        row->addWidget(retry);
    }
    col->addLayout(row);
}

SelectableTextPage::SelectableTextPage(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setObjectName(QStringLiteral("selectableTextPage"));
    setAutoFillBackground(true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new AppBar(l10n().typeText(), this);
    auto* copy = new GlyphButton(
        BubbleGlyph::Copy, 22, [this] { copyAll(); }, bar);
    copy->setObjectName(QStringLiteral("copyText"));
    bar->addAction(copy);
    col->addWidget(bar);
    _view = selectableView(text, 17, 1.6, this);
    _view->setObjectName(QStringLiteral("selectableText"));
    // A 20 px document margin keeps the text off the page edges.
    _view->document()->setDocumentMargin(20);
    col->addWidget(_view, 1);
}

void SelectableTextPage::copyAll() {
    // Copies the whole text that was passed in, whatever part of it is selected in the view.
    QApplication::clipboard()->setText(_text);
    showSnackBar(this, l10n().copied());
}
