#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>

class QScrollBar;

// Loads a list page by page: `reset` starts over, the next page is asked for when the attached scroll
// bar comes within 200 px of the end, only one load runs at a time, and a reply that belongs to a list
// that was reset meanwhile is dropped.
class PagedList : public QObject {
    Q_OBJECT

public:
    struct Page {
        QVariantList items;
        bool hasMore = false;
        bool ok = true;
        QString error;
    };
    // Loads the page that starts at `offset` (the number of items already held).
    using Loader = std::function<QCoro::Task<Page>(int offset)>;

    static constexpr int kLoadThreshold = 200;

    explicit PagedList(Loader loader, QObject* parent = nullptr);

    // Watches `bar` (a vertical list's scroll bar) for the end.
    void attach(QScrollBar* bar);

    void reset();
    // Asks for the next page unless one is loading, nothing more exists or the last load failed.
    void loadMore();
    // Clears a failure and asks for the page that failed again.
    void retry();

    const QVariantList& items() const { return _items; }
    bool isLoading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    QString lastError() const { return _error; }

signals:
    void itemsChanged();
    void loadingChanged(bool loading);
    void failed(const QString& message);

private:
    QCoro::Task<> load(quint64 generation, int offset);
    void checkNearEnd();

    Loader _loader;
    QPointer<QScrollBar> _bar;
    QVariantList _items;
    quint64 _generation = 0;
    bool _loading = false;
    bool _hasMore = true;
    QString _error;
};
