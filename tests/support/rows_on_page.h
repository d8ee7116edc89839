#pragma once

#include <QListView>
#include <QRect>
#include <QWidget>

#include <utility>

// Where each row of `list` lies on `page`, top and bottom: the band a pointer must be in to hit it (a
// scroll bar coming narrows the rows, which moves none of them away from the pointer).
inline QList<std::pair<int, int>> rowsOnPage(const QWidget* page, const QListView* list) {
    QList<std::pair<int, int>> out;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        const QRect r = list->visualRect(list->model()->index(i, 0));
        const int top = list->viewport()->mapTo(page, r.topLeft()).y();
        out.append({top, top + r.height()});
    }
    return out;
}
