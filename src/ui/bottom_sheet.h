#pragma once

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "ui/modal_route.h"

class QVariantAnimation;

struct BottomSheetOptions {
    // Height as a fraction of the window (0 < f <= 1); 0 fits the content.
    qreal heightFraction = 0;
    // With a height fraction: dragging the handle up grows the sheet up to this fraction (0: it does
    // not grow).
    qreal maxHeightFraction = 0;
    bool dismissible = true;
    bool showHandle = true;
};

// A sheet rising from the bottom edge: top corners rounded, a drag handle, and dragging it down far
// enough dismisses it (when dismissible).
class BottomSheet : public ModalRoute {
    Q_OBJECT

public:
    static QCoro::Task<QVariant> show(QWidget* context, QWidget* content, BottomSheetOptions options = {});
    // A sheet of rows to choose from: the keyboard walks them with its mark (see MenuRows).
    static QCoro::Task<QVariant> showMenu(QWidget* context, QWidget* rows);

    // The part of the sheet above the content that holds the handle.
    static constexpr int kHandleArea = 20;
    static constexpr int kGrowMs = 250;

    // The sheet around `content`, if it is shown in one.
    static BottomSheet* of(const QWidget* content);
    // Grows (animated, 250 ms) to `fraction` of the window, within its maximum.
    void growTo(qreal fraction);
    // The sheet's height now, in pixels.
    int sheetHeight() const { return sheetRect(1.0).height(); }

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
    int baseHeight() const;
    int maxGrow() const;

    int _dragOffset = 0;
    // How far the sheet was grown above its opening height.
    int _grow = 0;
    int _growAtPress = 0;
    std::optional<int> _dragStartY;
    QPointer<QVariantAnimation> _growth;
};
