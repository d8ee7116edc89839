#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "ui/chat_icons.h"

class QLabel;
class QVBoxLayout;
class Spinner;
class StyledLabel;
class Button;

// The capsule floating over the list in the historical view: "N new messages ↓ Back to latest".
class HistoryPill : public QAbstractButton {
    Q_OBJECT

public:
    explicit HistoryPill(QWidget* parent = nullptr);
    void setNewCount(int count);
    int newCount() const { return _count; }
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count = 0;
};

// The notice shown instead of the composer: a lock and one line in a rounded box.
class LockedInputBanner : public QWidget {
    Q_OBJECT

public:
    explicit LockedInputBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    QSize sizeHint() const override { return {200, 48 + 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

// The end-to-end encryption card with its "Learn More" dialog.
class EncryptionNotice : public QWidget {
    Q_OBJECT

public:
    explicit EncryptionNotice(QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
};

// The row above the oldest message: a small spinner while older messages load, "No more messages"
// or nothing.
class ListFooterRow : public QWidget {
    Q_OBJECT

public:
    enum class Face { spinner, nothing, noMore };
    explicit ListFooterRow(QWidget* parent = nullptr);
    void setFace(Face face);
    Face face() const { return _face; }
    QSize sizeHint() const override;

private:
    Face _face = Face::nothing;
    Spinner* _spinner;
    StyledLabel* _label;
};

// The countdown ring that stands in for the send button while slow mode holds the user back.
class SlowModeRing : public QWidget {
    Q_OBJECT

public:
    explicit SlowModeRing(QWidget* parent = nullptr);
    void setState(int intervalSeconds, int remainingSeconds);
    int remaining() const { return _remaining; }
    double progress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _interval = 0;
    int _remaining = 0;
};

// A coloured banner with an icon, a text and "Retry".
class RetryBanner : public QWidget {
    Q_OBJECT

public:
    enum class Kind { error, warning };
    RetryBanner(Kind kind, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QAbstractButton* retryButton() const;

signals:
    void retry();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind _kind;
    QLabel* _text;
    Button* _retry;
};

// The bar above the composer while a reply is written: accent stripe, "Replying to name", the snippet, ×.
class ReplyBar : public QWidget {
    Q_OBJECT

public:
    explicit ReplyBar(QWidget* parent = nullptr);
    void setReply(const QString& name, const QString& snippet);
    QString name() const;
    QString snippet() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledLabel* _name;
    StyledLabel* _snippet;
    QString _fullSnippet;
};

// The emoji picker under the composer; a pick inserts the emoji at the cursor. While it has the
// keyboard, Escape asks to close it and a key that types text is typed into `field` instead.
class EmojiPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 260;
    explicit EmojiPanel(QWidget* field, QWidget* parent = nullptr);

signals:
    void picked(const QString& emoji);
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> _field;
};

// The top of a chat's empty state in `column` of `empty`: the large chat outline and "No more
// messages", which follows the language. Answers the title.
StyledLabel* addEmptyStateHead(QWidget* empty, QVBoxLayout* column);
