/*
 * Turns the composer's parts into one input row and sorts everything pasted or dropped into the
 * field. ComposerField is a plain-text edit whose fixed height follows its line count (one to
 * eight lines); every insertion passes through classifyPaste, so only text lands in the field
 * while pictures, raw image bytes and local files leave as signals, and file drags are refused so
 * they reach the chat's drop target. ChatComposer builds the attach button, the capsule (slow-mode
 * mark, field, emoji toggle) and the send button or slow-mode ring, and builds the link preview
 * card and emoji panel only on first use. The page pushes state in through setSending,
 * setSlowMode, setPreview and setEmojiPanelOpen, and each path that can change the send button's
 * face ends in updateSendButton.
 */
#include "pages/chat/chat_composer.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/composer_state.h"
#include "theme/theme.h"
#include "ui/action_snack_bar.h"
#include "ui/chat_icons.h"
#include "ui/ui_text.h"
#include "util/chat_utils.h"
#include "util/mixed_length_formatter.h"
#include "util/paste_classifier.h"

namespace {

// Upper bound for sizeHint's line count; past eight lines the field stops growing and its
// as-needed vertical scroll bar takes over.
constexpr int kMaxLines = 8;

// The timelapse mark in front of the field while the group has slow mode; a tap shows its tooltip.
class SlowModePrefix : public QWidget {
public:
    // The 40-point height is that of a one-line field (see sizeHint), and the 20-point icon drawn
    // at y 10 sits centred in it.
    explicit SlowModePrefix(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("slowModePrefix"));
        setFixedSize(28, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ChatIcons::paint(p, ChatIcon::Timelapse, QRectF(4, 10, 20, 20), Theme::of(this).input.iconColor);
    }
    // The tooltip is shown on release, not only on hover, 28 points above the mark's top-left
    // corner; its text is whatever setSlowMode last set.
    void mouseReleaseEvent(QMouseEvent*) override {
        QToolTip::showText(mapToGlobal(QPoint(0, -28)), toolTip(), this);
    }
};

}  // namespace

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("messageInput"));
    setPlaceholderText(l10n().messageInputHint());
    // Re-sets the placeholder on each language change; the line above covers the language current
    // at construction.
    followLanguage(this, [this] { setPlaceholderText(l10n().messageInputHint()); });
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves focus on instead of inserting a tab character.
    setTabChangesFocus(true);
    // The viewport and the widget stay transparent so the rounded capsule that
    // ChatComposer::paintEvent fills shows through behind the text.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // This 8 is the 2 * 8 that sizeHint adds to the text's height.
    document()->setDocumentMargin(8);
    // One to eight lines: the field's height follows its text.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With a Fixed vertical policy the layout obeys setFixedHeight, so the height is re-fixed on
    // every edit; the call after the connect sizes the still-empty field.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { setFixedHeight(sizeHint().height()); });
    setFixedHeight(sizeHint().height());
    MixedLengthFormatter(ComposerState::kInputBudget).attach(this);
}

// Counts visual lines, not blocks: a paragraph that wraps to three lines counts three, and a block
// with no layout yet counts one.
QSize ComposerField::sizeHint() const {
    const int lineH = fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    }
    // Example: lineSpacing 20 and blocks of 1, 2 and 1 lines give 4 lines, so 4 * 20 + 16 + 2 =
    // 98; twelve lines clamp to 8 and give 178. An empty document still counts one line.
    lines = std::clamp(lines, 1, kMaxLines);
    // The width of 200 is only a hint; the Expanding horizontal policy lets the layout widen it.
    return {200, lines * lineH + 2 * 8 + 2};
}

void ComposerField::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
}

void ComposerField::focusInEvent(QFocusEvent* event) {
    // The signal follows the base handling; ChatComposer re-emits it as fieldFocused, on which the
    // page closes the emoji panel.
    QPlainTextEdit::focusInEvent(event);
    emit focused();
}

namespace {

// Image bytes in `source` under an image type, when it holds no text: the first such format.
std::optional<QPair<QString, QByteArray>> rawImage(const QMimeData* source) {
    // Any non-empty text makes this return nothing, so text-bearing sources are left to
    // classifyPaste; text that is present but empty counts as none.
    if (source == nullptr || (source->hasText() && !source->text().isEmpty())) {
        return std::nullopt;
    }
    for (const QString& format : source->formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            const QByteArray bytes = source->data(format);
            if (!bytes.isEmpty()) {
                return QPair<QString, QByteArray>(format, bytes);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// When neither check finds anything, Qt refuses the paste or drop outright and insertFromMimeData
// is never called.
bool ComposerField::canInsertFromMimeData(const QMimeData* source) const {
    return classifyPaste(source) != PasteKind::Nothing || rawImage(source).has_value();
}

void ComposerField::insertFromMimeData(const QMimeData* source) {
    switch (classifyPaste(source)) {
        case PasteKind::Text:
            QPlainTextEdit::insertFromMimeData(source);
            return;
        case PasteKind::Image:
            // A picture beside text (an office suite copies both): the text is pasted as usual and the
            // picture is offered on its own, so declining it loses nothing.
            if (source->hasText() && !source->text().isEmpty()) {
                QPlainTextEdit::insertFromMimeData(source);
            }
            // Emitted after any text insertion; the receiver reads the data before returning,
            // since the source may not outlive the call.
            emit imagePasted(source);
            return;
        case PasteKind::Files:
            // Nothing is inserted into the field; only the local paths travel on.
            emit filesPasted(localFilePaths(source));
            return;
        case PasteKind::Nothing:
            // classifyPaste found nothing usable, yet raw image bytes without text may still be
            // there, as a keyboard's content insertion delivers them.
            if (const auto raw = rawImage(source)) {
                emit imageBytesInserted(raw->first, raw->second);
            }
            return;
    }
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
    // Masked to the four modifiers so that extra flags such as the keypad one cannot stop an exact
    // Ctrl+Shift+V match.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_V && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // Only the clipboard's text is inserted; when it holds none, nothing is inserted, but the
        // event is still consumed so the base class cannot paste a picture instead.
        if (data != nullptr && data->hasText() && !data->text().isEmpty()) {
            insertPlainText(data->text());
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::dragEnterEvent(QDragEnterEvent* event) {
    // Ignoring the event, here and in the two handlers below, passes a local-file drag on to the
    // page's drop target; any other drag is handled as usual.
    if (classifyPaste(event->mimeData()) == PasteKind::Files) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void ComposerField::dragMoveEvent(QDragMoveEvent* event) {
    if (classifyPaste(event->mimeData()) == PasteKind::Files) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void ComposerField::dropEvent(QDropEvent* event) {
    if (classifyPaste(event->mimeData()) == PasteKind::Files) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

ChatComposer::ChatComposer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatComposer"));
    // A snack bar (a file saved, a message copied) must not cover the input and its microphone.
    ActionSnackBar::floatAbove(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* rowHost = new QWidget(this);
    rowHost->setObjectName(QStringLiteral("composerRow"));
    auto* row = new QHBoxLayout(rowHost);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    _attach = new ChatIconButton(ChatIcon::AddCircle, 40, 26, rowHost);
    _attach->setObjectName(QStringLiteral("attachButton"));
    row->addWidget(_attach, 0, Qt::AlignBottom);
    // The composer does not act on a click itself: each button only re-emits a signal for the
    // page.
    connect(_attach, &QAbstractButton::clicked, this, &ChatComposer::attachRequested);

    auto* capsule = new QWidget(rowHost);
    capsule->setObjectName(QStringLiteral("inputCapsule"));
    auto* inner = new QHBoxLayout(capsule);
    inner->setContentsMargins(8, 0, 4, 0);
    inner->setSpacing(0);
    _slowPrefix = new SlowModePrefix(capsule);
    // Hidden until setSlowMode receives an interval of at least one second.
    _slowPrefix->hide();
    inner->addWidget(_slowPrefix, 0, Qt::AlignBottom);
    _field = new ComposerField(capsule);
    inner->addWidget(_field, 1);
    _emojiToggle = new ChatIconButton(ChatIcon::Smiley, 36, 22, capsule);
    _emojiToggle->setObjectName(QStringLiteral("emojiToggle"));
    inner->addWidget(_emojiToggle, 0, Qt::AlignBottom);
    row->addWidget(capsule, 1);
    connect(_emojiToggle, &QAbstractButton::clicked, this, &ChatComposer::emojiToggleRequested);

    _send = new ChatIconButton(ChatIcon::Mic, 40, 22, rowHost);
    _send->setObjectName(QStringLiteral("sendButton"));
    row->addWidget(_send, 0, Qt::AlignBottom);
    _ring = new SlowModeRing(rowHost);
    // Shown in the send button's place by updateSendButton while slow mode holds the user back.
    _ring->hide();
    row->addWidget(_ring, 0, Qt::AlignBottom);
    connect(_send, &QAbstractButton::clicked, this, [this] {
        // Clicks while sending are dropped. Whitespace-only text trims to empty, so the button
        // acts as the microphone then.
        if (_sending) {
            return;
        }
        if (trimmedText().isEmpty()) {
            emit micRequested();
        } else {
            emit sendRequested();
        }
    });
    column->addWidget(rowHost);

    // Kept so setEmojiPanelOpen can append the panel below the row when it is first built.
    _column = column;

    ChatUtils::withSendShortcuts(
        _field, [this] { emit sendRequested(); }, [this] { emit pasteRequested(); });
    // Every edit refreshes the button's face and reports the whole text to the page.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        updateSendButton();
        emit textEdited(text());
    });
    connect(_field, &ComposerField::focused, this, &ChatComposer::fieldFocused);
    updateSendButton();
}

QString ChatComposer::text() const {
    return _field->toPlainText();
}

void ChatComposer::setText(const QString& text) {
    // The cursor moves to the end so that typing continues after a restored draft rather than
    // before it.
    _field->setPlainText(text);
    QTextCursor end = _field->textCursor();
    end.movePosition(QTextCursor::End);
    _field->setTextCursor(end);
    updateSendButton();
}

void ChatComposer::setSending(bool sending) {
    _sending = sending;
    updateSendButton();
}

void ChatComposer::setSlowMode(int intervalSeconds, int remainingSeconds, bool heldBack,
                               const QString& tooltip) {
    // The slow-mode mark shows whenever the chat has an interval, even when the user is not held
    // back at this moment; attaching is disabled only while held back.
    _heldBack = heldBack;
    _slowPrefix->setVisible(intervalSeconds >= 1);
    _slowPrefix->setToolTip(tooltip);
    _ring->setState(intervalSeconds, remainingSeconds);
    _attach->setEnabled(!heldBack);
    updateSendButton();
}

void ChatComposer::setPreview(const LinkPreview* preview) {
    if (preview && !_preview) {
        // Above the composer's row, as the first thing in its column, and before it in the tab order.
        QWidget* before = _attach->previousInFocusChain();
        _preview = new LinkPreviewInputCard(this);
        _preview->hide();
        // Index 0 puts the card above the input row in the column.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, _preview);
        connect(_preview, &LinkPreviewInputCard::closed, this, &ChatComposer::previewClosed);
        if (auto* close = _preview->findChild<QWidget*>(QStringLiteral("linkPreviewClose"))) {
            QWidget::setTabOrder(before, close);
            QWidget::setTabOrder(close, _attach);
        }
    }
    // No card was ever built, so a null preview has nothing to hide.
    if (!_preview) {
        return;
    }
    _preview->setVisible(preview != nullptr);
    if (preview) {
        _preview->setPreview(*preview);
    }
}

void ChatComposer::setEmojiPanelOpen(bool open) {
    // Built on first use: a chat that never opens it does not pay for its buttons.
    if (open && !_emoji) {
        // The panel gets the field so its picks can reach the text; its close request is routed
        // through emojiToggleRequested so the page still decides whether the panel is open.
        _emoji = new EmojiPanel(_field, this);
        _column->addWidget(_emoji);
        connect(_emoji, &EmojiPanel::closeRequested, this, &ChatComposer::emojiToggleRequested);
        connect(_emoji, &EmojiPanel::picked, this, [this](const QString& emoji) {
            // Inserts the pick at the cursor, replacing any selection, and keeps the cursor after
            // it.
            QTextCursor cursor = _field->textCursor();
            cursor.insertText(emoji);
            _field->setTextCursor(cursor);
            updateSendButton();
        });
    }
    if (_emoji) {
        _emoji->setVisible(open);
    }
    // The toggle's icon follows the requested state even while no panel has been built.
    _emojiToggle->setIcon(open ? ChatIcon::Keyboard : ChatIcon::Smiley);
}

bool ChatComposer::isEmojiPanelOpen() const {
    // isHidden rather than isVisible, so the answer does not depend on whether the composer's
    // ancestors are shown at this moment.
    return _emoji && !_emoji->isHidden();
}

QWidget* ChatComposer::emojiPanel() const {
    return _emoji;
}

QAbstractButton* ChatComposer::sendButton() const {
    return _send;
}

QAbstractButton* ChatComposer::attachButton() const {
    return _attach;
}

void ChatComposer::updateSendButton() {
    // Only one of ring and send button is ever visible; the rest sets the send button's face even
    // while it is hidden.
    _ring->setVisible(_heldBack);
    _send->setVisible(!_heldBack);
    const bool hasText = !trimmedText().isEmpty();
    if (hasText) {
        _send->setIcon(_sending ? ChatIcon::Hourglass : ChatIcon::Send);
        // The colours are passed as functions of the theme tokens, so the button can re-read them
        // when the theme changes.
        _send->setColors([](const ThemeTokens& t) { return t.onPrimary; },
                         [](const ThemeTokens& t) { return t.primary; });
    } else {
        _send->setIcon(ChatIcon::Mic);
        _send->setColors([](const ThemeTokens& t) { return t.onSurfaceVariant; },
                         [](const ThemeTokens& t) { return t.inputFill; });
    }
    // Only a send in progress with text disables the button; with no text it stays a usable
    // microphone.
    _send->setEnabled(!(_sending && hasText));
}

void ChatComposer::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.fillRect(rect(), t.surface);
    // A divider line along the top of the input row, moved down below the preview card while the
    // card is shown.
    p.fillRect(
        QRectF(0, _preview && _preview->isVisible() ? _preview->height() : 0, width(), t.divider.thickness),
        t.divider.color);
    // The field's filled capsule.
    if (auto* capsule = findChild<QWidget*>(QStringLiteral("inputCapsule"))) {
        const QRect r(capsule->mapTo(this, QPoint(0, 0)), capsule->size());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.input.fill);
        // The radius is capped at half the height, so a tall, multi-line capsule keeps the theme's
        // corner while a short one becomes a pill.
        const qreal radius = std::min<qreal>(t.input.radius, r.height() / 2.0);
        p.drawRoundedRect(r, radius, radius);
    }
}

void ChatComposer::addAfterAttach(QWidget* control) {
    // The attach button's parent is the row host, so its layout is the input row.
    auto* row = static_cast<QHBoxLayout*>(_attach->parentWidget()->layout());
    row->insertWidget(row->indexOf(_attach) + 1, control, 0, Qt::AlignBottom);
    // Tab reaches it where it stands, right after the attach button.
    QWidget::setTabOrder(_attach, control);
}
