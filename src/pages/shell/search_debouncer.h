#pragma once

#include <QObject>
#include <QString>

// Holds a query back until typing pauses: each change restarts a 300 ms wait, and only the wait that
// is still current when it ends asks for a search. An empty (trimmed) query clears at once. Timers run
// on the toolkit's clock, so tests advance them by hand.
class SearchDebouncer : public QObject {
    Q_OBJECT

public:
    static constexpr int kDelayMs = 300;

    explicit SearchDebouncer(QObject* parent = nullptr);

    // The field's raw text; it is trimmed here.
    void textChanged(const QString& text);
    // Forgets any pending wait.
    void cancel();

    QString query() const { return _query; }
    bool isPending() const { return _pending; }

signals:
    // The trimmed, non-empty query whose wait ended.
    void searchRequested(const QString& query);
    // The query became empty: the results are cleared without a search.
    void cleared();

private:
    QString _query;
    quint64 _generation = 0;
    bool _pending = false;
};
