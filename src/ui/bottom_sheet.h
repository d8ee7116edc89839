#pragma once

#include <qcoro/qcorotask.h>

#include "ui/modal_route.h"

struct BottomSheetOptions {
    // Height as a fraction of the window (0 < f <= 1); 0 fits the content.
    qreal heightFraction = 0;
    bool dismissible = true;
    bool showHandle = true;
};

// A sheet rising from the bottom edge: top corners rounded, a drag handle, and dragging it down far
// enough dismisses it (when dismissible).
class BottomSheet : public ModalRoute {
    Q_OBJECT

public:
    static QCoro::Task<QVariant> show(QWidget* context, QWidget* content, BottomSheetOptions options = {});

    // The part of the sheet above the content that holds the handle.
    static constexpr int kHandleArea = 20;

protected:
    QRect panelRect(qreal progress) const override;
    void paintPanel(QPainter& painter, const QRect& panel) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BottomSheet(QWidget* origin, QWidget* content, BottomSheetOptions options);
    QRect sheetRect(qreal progress) const;

    BottomSheetOptions _options;
    int _dragOffset = 0;
    std::optional<int> _dragStartY;
};
