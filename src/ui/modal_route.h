#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "ui/completer.h"

class QVariantAnimation;

// A modal layer over the whole window: a barrier and one panel holding the caller's content. It answers
// with the value it is closed with; Escape and a press on the barrier answer a null value unless the
// route was made not dismissible. ModalDialog and BottomSheet place and draw the panel.
//
// The keyboard: once shown, the route gives the focus to the widget its content gave it to before it
// was shown (or to the content's focus proxy), else, where the route focuses its first field, to the
// content's first text field, else, marked, to the button that answers it, else to the content itself. Tab
// and Backtab move among the route's own widgets and never reach the screens under the barrier. When the
// route closes holding the keyboard, the keyboard goes back to the widget that held it when the route opened.
class ModalRoute : public QWidget {
    Q_OBJECT

public:
    // The route that holds `widget`, or nullptr.
    static ModalRoute* of(const QWidget* widget);

    // The widget the route was opened from; Navigator::of looks there for the navigator.
    QWidget* origin() const { return _origin; }
    QWidget* content() const { return _content; }
    bool isDismissible() const { return _dismissible; }
    Completer<QVariant> result() const { return _result; }

    ~ModalRoute() override;

    // Answers `value` and takes the route away. Later calls do nothing.
    void close(const QVariant& value = {});

protected:
    ModalRoute(QWidget* origin, QWidget* content, bool dismissible);

    // Shows the route on its origin's overlay; completes with a null value when there is no window.
    void open();
    // Where the panel lies for an entrance progress between 0 and 1.
    virtual QRect panelRect(qreal progress) const = 0;
    virtual void paintPanel(QPainter& painter, const QRect& panel) = 0;
    qreal progress() const { return _progress; }
    void relayout();
    // A dialog is there to be typed into: with no widget asked for, its first text field takes the
    // keyboard. A sheet's field waits for the user (a search field that grows its sheet when focused).
    void setFocusesFirstField(bool on) { _focusesFirstField = on; }

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Where the keyboard goes when the route shows: see the class comment.
    QWidget* initialFocus() const;
    void takeFocus();

    QPointer<QWidget> _origin;
    QWidget* _content;
    bool _dismissible;
    bool _closed = false;
    bool _focusesFirstField = false;
    // The focus is given once the route is first shown (an entry can wait hidden under a curtain).
    bool _focusPending = false;
    QPointer<QWidget> _asked;
    QPointer<QWidget> _before;
    bool _beforeMarked = false;
    qreal _progress = 0;
    Completer<QVariant> _result;
};
