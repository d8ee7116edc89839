#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "libso/resp_data.h"
#include "models/message.h"
#include "models/poll_content.h"
#include "widgets/polls/poll_card_model.h"

class Spinner;

// The one view of a group poll: title, description, state, the options with counts and percentages,
// the total and the closing time. A member votes by tapping an option, the creator closes the poll,
// and the title row opens the details. Built two ways:
//   - by the message bubble, from the poll message (setMessage): it never calls the core library but
//     to vote and close, and shows whatever message its parent hands it (the pushed copy after every
//     vote carries the new counts); it never edits the message;
//   - by a group's poll list, from the sender id and poll id: it loads the poll itself and again after
//     each of its own votes and closes.
// One vote or close runs at a time; a refusal shows the core's message. The card repaints at the
// poll's close time, so it turns expired on time.
class PollCard : public QWidget {
    Q_OBJECT

public:
    // A card that shows the message it is given.
    explicit PollCard(QWidget* parent = nullptr);
    // A card that loads the poll of `senderId` and `pollId` (both may be empty) and addresses it
    // without a group.
    PollCard(QString senderId, QString pollId, QWidget* parent = nullptr);
    ~PollCard() override;

    // Shows this version of the poll message; only a changed poll repaints.
    // `mayClose` false (the group was disbanded) offers no "Close Poll", whoever created it.
    void setMessage(const Message& message, bool mayClose = true);
    // The same for a card that loads its own poll (the group's poll list).
    void setMayClose(bool mayClose);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The poll shown, or nothing while waiting for one.
    const std::optional<PollContent>& poll() const { return _poll; }
    PollCardModel model() const;
    QString senderId() const;
    QString pollId() const;
    // The message's chat id; a card from the poll list sends none.
    QString groupId() const;
    // A vote or close is on its way.
    bool isBusy() const { return _busy; }

    // The gestures, as a tap on them makes them (tests call these too).
    void tapOption(int index);
    void tapClose();
    void tapTitle();
    // Where the parts lie at the current width (empty when not shown).
    QRect optionRect(int index) const;
    QRect closeRect() const;
    QRect titleRect() const;

signals:
    // The height for a width changed (a new poll, its state, the clock): a cached height is stale.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout;
    const Layout& layoutFor(int width) const;
    void setPoll(std::optional<PollContent> poll);
    void rebuild();
    void scheduleExpiry();
    QCoro::Task<> loadDetail();
    QCoro::Task<> vote(int index);
    QCoro::Task<> closePoll();
    // One vote or close: busy while it runs, a refusal shown, a card without a message reloaded.
    QCoro::Task<> act(QCoro::Task<RespStatus> request);
    int targetAt(const QPoint& pos) const;

    std::optional<Message> _message;
    QString _senderId;
    QString _pollId;
    std::optional<PollContent> _poll;
    PollCardModel _model;
    bool _busy = false;
    int _pressed = -100;
    quint64 _expiryGeneration = 0;
    quint64 _loadGeneration = 0;
    QPointer<Spinner> _spinner;
    mutable std::unique_ptr<Layout> _layout;
    bool _mayClose = true;
};
