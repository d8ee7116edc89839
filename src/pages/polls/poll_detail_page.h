#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QWidget>

#include "pages/polls/poll_detail_state.h"

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class StateView;

// One poll in full: a summary with a bar per option, one chip per option, and, for the option the
// user expands, who voted for it, page by page. Read-only; voters are never asked for in an
// anonymous poll. A failed voter page shows the core's message at once and can be retried. A poll the
// core refuses with its reason says that reason in place of the indicator.
class PollDetailPage : public QWidget {
    Q_OBJECT

public:
    PollDetailPage(QString senderId, QString pollId, QWidget* parent = nullptr);

    const PollDetailState& state() const { return _state; }
    // Why the core would not show the poll, when it said; empty while loading or after a failure
    // without words.
    QString refusal() const { return _refusal; }
    QCoro::Task<> loadDetail();
    void toggleOption(int option);
    QCoro::Task<> loadVoters(int option, int offset = 0);
    // The name shown for a voter: asked of the core library once per voter for the life of the page.
    QString voterName(const QString& voterId);

private:
    void refresh();
    QWidget* buildSummary(QWidget* parent);
    QWidget* buildChips(QWidget* parent);
    QWidget* buildVoters(QWidget* parent, int option);

    QString _senderId;
    QString _pollId;
    PollDetailState _state;
    QHash<QString, QString> _names;
    QStackedLayout* _stack;
    QScrollArea* _scroll;
    StateView* _refusalView;
    QString _refusal;
};
