#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "ui/completer.h"

class QVariantAnimation;

// A modal layer over the whole window: a barrier and one panel holding the caller's content. It answers
// with the value it is closed with; Escape and a press on the barrier answer a null value unless the
// route was made not dismissible. ModalDialog and BottomSheet place and draw the panel.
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

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> _origin;
    QWidget* _content;
    bool _dismissible;
    bool _closed = false;
    qreal _progress = 0;
    Completer<QVariant> _result;
};
