#pragma once

#include <QMimeData>
#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

class ChatIconButton;
class QAbstractButton;
class EmojiPanel;
class LinkPreviewInputCard;
struct LinkPreview;
class SlowModeRing;
class QLabel;
class QVBoxLayout;

// The text field of the composer: a filled capsule that grows from one to eight lines.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ComposerField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // Every insertion (the paste keys, the context menu, a middle click, dropped data) is sorted here
    // once: only text is inserted as text; a picture, image bytes or local files go to the signals.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // Ctrl+Shift+V pastes the clipboard's text alone, whatever else it holds.
    void keyPressEvent(QKeyEvent* event) override;
    // Drags of local files belong to the chat's drop target: the field refuses them, else they would
    // be inserted as their addresses.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    void focused();
    // A picture Qt can decode; the receiver reads it before returning.
    void imagePasted(const QMimeData* source);
    // Image bytes without text that Qt may not decode (the keyboard's content insertion).
    void imageBytesInserted(const QString& mimeType, const QByteArray& bytes);
    void filesPasted(const QStringList& paths);
};

// The bottom of a chat screen: the link preview card, the input row (attachment, field, emoji toggle,
// send or microphone, or the slow-mode ring) and the emoji panel. It shows what the page tells it and
// reports the user's gestures; the page owns the state.
class ChatComposer : public QWidget {
    Q_OBJECT

public:
    explicit ChatComposer(QWidget* parent = nullptr);

    ComposerField* field() const { return _field; }
    QString text() const;
    QString trimmedText() const { return text().trimmed(); }
    void setText(const QString& text);

    // The send button's face: the send arrow with text, the hourglass while sending, the microphone
    // without text; the ring replaces it while slow mode holds the user back.
    void setSending(bool sending);
    void setSlowMode(int intervalSeconds, int remainingSeconds, bool heldBack, const QString& tooltip);
    // The card of the address being typed; null hides it.
    void setPreview(const LinkPreview* preview);
    // Built with the first preview: a chat that never shows one does not pay for it (null till then).
    LinkPreviewInputCard* previewCard() const { return _preview; }
    void setEmojiPanelOpen(bool open);
    bool isEmojiPanelOpen() const;
    // Built with the panel's first opening (null till then).
    QWidget* emojiPanel() const;

    QAbstractButton* sendButton() const;
    QAbstractButton* attachButton() const;
    SlowModeRing* slowModeRing() const { return _ring; }
    // A control of the screen's own in the input row, right after the attachment button.
    void addAfterAttach(QWidget* control);

signals:
    void sendRequested();
    void pasteRequested();
    void textEdited(const QString& text);
    void attachRequested();
    void micRequested();
    void emojiToggleRequested();
    void fieldFocused();
    void previewClosed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateSendButton();

    LinkPreviewInputCard* _preview = nullptr;
    ChatIconButton* _attach;
    QWidget* _slowPrefix;
    ComposerField* _field;
    ChatIconButton* _emojiToggle;
    ChatIconButton* _send;
    SlowModeRing* _ring;
    EmojiPanel* _emoji = nullptr;
    QVBoxLayout* _column;
    bool _sending = false;
    bool _heldBack = false;
};
