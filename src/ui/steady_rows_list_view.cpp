#include "ui/steady_rows_list_view.h"

#include <algorithm>

SteadyRowsListView::SteadyRowsListView(QWidget* parent) : QListView(parent) {}

void SteadyRowsListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    // Past the list view's own handling, which schedules the layout of every row. The item view's
    // measures each changed row to repaint what it covers: only the rows on screen are handed on, as
    // a change of thousands (a row moved from far down) would cost more than the frame.
    if (model() == nullptr || !topLeft.isValid() || !bottomRight.isValid()) {
        return;
    }
    const int x = viewport()->width() / 2;
    const QModelIndex firstShown = indexAt(QPoint(x, 0));
    const QModelIndex lastShown = indexAt(QPoint(x, viewport()->height() - 1));
    if (!firstShown.isValid()) {
        return;
    }
    const int first = std::max(topLeft.row(), firstShown.row());
    const int last = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : bottomRight.row());
    if (first > last) {
        return;
    }
    QAbstractItemView::dataChanged(model()->index(first, topLeft.column(), topLeft.parent()),
                                   model()->index(last, bottomRight.column(), bottomRight.parent()), roles);
}
