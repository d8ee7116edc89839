#pragma once

#include <QObject>
#include <QString>

class MessageListView;

// The keyboard in a chat's message list. Once Tab brings the keyboard there, one message is current
// and marked (at first the newest wholly on screen); the up and down arrows move to the older and the
// newer message and bring it into view, and the menu key or Shift+F10 opens the current message's menu,
// the one a secondary click on it opens. That is the way to reply, react or forward without a mouse.
class MessageListKeys : public QObject {
    Q_OBJECT

public:
    explicit MessageListKeys(MessageListView* view);

    // The current message's row, or -1 while there is none.
    int currentIndex() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The newest message wholly on screen (else the newest partly on it), or -1.
    int newestOnScreen() const;
    void makeCurrent(int index);
    void bringIntoView(int index);
    bool openMenu();

    MessageListView* _view;
    // The current message by its identity, which rows inserted above or below do not change.
    QString _current;
};
