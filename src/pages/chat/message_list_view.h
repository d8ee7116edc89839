#pragma once

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_timeline.h"

class MessageListKeys;
class QVariantAnimation;

// The message list of a chat: index 0, the newest, at the bottom; older rows above it, then a few rows
// of the screen's own (the footer, the encryption notice) above the oldest message. Only the rows on
// screen and about one screen more have a widget, taken from a small pool of reused bubbles; every
// other row is a height in the cache. The view's position is a row and the distance of its bottom
// edge from the viewport's bottom, so rows inserted above or below never move what the user reads.
class MessageListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Where the rows come from. `identity` names a message for as long as it is loaded (its key);
    // `version` changes whenever its row must be bound and measured again (a new copy, a highlight).
    struct Source {
        std::function<int()> messageCount;
        std::function<MessageBubbleParams(int index)> params;
        std::function<QString(int index)> identity;
        std::function<size_t(int index)> version;
    };

    // Multi-select: every message row gets a check box at its leading edge, and a tap anywhere on a
    // row toggles it. A shield over the rows takes every press, so nothing inside a bubble (a picture,
    // a link, a file) can be opened while choosing; a press that moves on a file drags the chosen
    // files out together.
    struct Selection {
        std::function<bool(int index)> isChecked;
        std::function<void(int index)> toggle;
    };
    static constexpr int kCheckGutter = 44;

    explicit MessageListView(QWidget* parent = nullptr);
    ~MessageListView() override;

    void setSource(Source source);
    // The screen's rows above the oldest message, bottom to top; the view shows and places them.
    void setExtraRows(const QList<QWidget*>& rows);
    int rowCount() const;
    int messageCount() const { return _source.messageCount ? _source.messageCount() : 0; }
    // The identity of the message at `index` (see Source).
    QString identityAt(int index) const { return _source.identity ? _source.identity(index) : QString(); }
    // The message the keyboard is on (marked while the list has the keyboard), or -1.
    int keyboardIndex() const;
    // Turns multi-select on (a value) or off; checkMarksChanged() repaints the check boxes only.
    void setSelection(std::optional<Selection> selection);
    bool isSelecting() const { return _selection.has_value(); }
    void checkMarksChanged();
    // The width a message row gets: the viewport's, less the check box gutter while selecting.
    int rowWidth() const;
    // The message row under a point of the viewport, or -1 (tests and the shield).
    int messageIndexAt(const QPoint& viewportPos) const;

    // The whole window changed (first page, context window): back to the newest end, or, with
    // `keepPosition`, to the row the user was reading when it is still there.
    void reset(bool keepPosition = false);
    // `count` rows were inserted at index 0: the rows on screen stay where they are.
    void rowsInsertedAtNewest(int count);
    // Rows were added above the oldest: nothing on screen moves.
    void rowsAppendedAtOldest();
    // Rows whose message or look changed in place; their height is measured again.
    void rowsChanged();

    // True once the view has a size, so scrolling means something.
    bool isAttached() const;
    // Brings the row's leading (bottom) edge to `alignment` of the viewport's height from the bottom.
    void scrollToIndex(int index, double alignment, int durationMs,
                       QEasingCurve curve = QEasingCurve::InOutCubic);
    void jumpToIndex(int index, double alignment = 0);
    // Scrolls by pixels; positive moves towards older messages.
    void scrollByPixels(double pixels);
    bool isAnimating() const;
    // Runs `action` after `ms` unless the user scrolled the list meanwhile (the wheel, the scroll bar,
    // the keys); a move the screen asks for (a jump, an animation) does not count.
    void afterUnlessUserScrolls(int ms, std::function<void()> action);

    // The rows that overlap the viewport, each with its edges as fractions of the viewport's height.
    QList<ItemPosition> positions() const { return _positions; }
    // The widget bound to this row, if it is on or near the screen (tests and the gallery).
    MessageBubble* bubbleAt(int index) const;
    // Bubble widgets alive (bound and pooled).
    int bubbleWidgetCount() const { return static_cast<int>(_allBubbles.size()); }
    int cachedHeights() const { return static_cast<int>(_heights.size()); }
    bool hasCachedHeight(const QString& identity) const { return _heights.contains(identity); }

signals:
    void positionsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Placed {
        int index;
        double bottom;  // distance of the row's bottom edge from the viewport's bottom
        int height;
    };
    // The row's height at the row width, from the cache when its copy is unchanged. `bindRow`: the row
    // is about to be placed near the screen, so the bubble that will show it does the measuring.
    int measure(int index, bool bindRow = false);
    void bind(MessageBubble* bubble, int index);
    void relayout();
    void syncScrollBar();
    void settleScrollBar();
    void stopAnimation();
    MessageBubble* takeBubble();
    // A bubble's height changed without a new message (a long text expanded): its cached height goes.
    void dropHeight(const QString& identity);
    void watchWindow();

    Source _source;
    QList<QPointer<QWidget>> _extras;
    MessageBubble* _measurer = nullptr;
    int _measureWidth = -1;
    // Bubbles take their width rule from the window's width, so the heights hold for one window width.
    int _measureWindowWidth = -1;
    int _measureWindowHeight = -1;  // a picture's height limit is a share of it
    QPointer<QWidget> _watchedWindow;
    struct Height {
        size_t version;
        int height;
    };
    QHash<QString, Height> _heights;
    struct Bound {
        MessageBubble* bubble = nullptr;
        size_t version = 0;
    };
    QHash<QString, Bound> _bound;
    QList<MessageBubble*> _pool;
    QList<MessageBubble*> _allBubbles;
    int _anchorIndex = 0;
    QString _keptIdentity;  // the anchor row's message, found again after a reset
    double _anchorBottom = 0;
    QList<ItemPosition> _positions;
    QVariantAnimation* _animation = nullptr;
    double _animatedSoFar = 0;
    bool _syncingBar = false;
    int _userScrolls = 0;  // the user's own scrolls so far
    bool _inLayout = false;
    std::optional<Selection> _selection;
    QWidget* _shield = nullptr;
    // The message rows placed by the last layout, with their box in the viewport.
    QList<QPair<int, QRect>> _placedRows;
    MessageListKeys* _keys = nullptr;
    friend class SelectionShield;
};
