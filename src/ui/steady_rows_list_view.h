#pragma once

#include <QListView>

// A list view for rows whose heights never follow their contents: a row whose data changes is
// repainted, not measured again. A plain list view lays out every row of the model after any change
// of data, which with thousands of rows costs more than painting the screenful. A change of a row's
// height must be told as a layout change (or the rows removed and inserted), never as a change of
// data.
class SteadyRowsListView : public QListView {
    Q_OBJECT

public:
    explicit SteadyRowsListView(QWidget* parent = nullptr);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};
