#pragma once

#include <QWidget>

class ActionButton;
class StyledLabel;

// The app bar of a chat while messages are being chosen: a close button, "{0} Selected", the red bin
// and, only when every chosen message may travel on, "Forward". Both actions are disabled while
// nothing is chosen. It shows what the chat screen tells it and reports the taps.
class MultiSelectBar : public QWidget {
    Q_OBJECT

public:
    explicit MultiSelectBar(QWidget* parent = nullptr);

    void setSelection(int count, bool forwardable);

    ActionButton* closeButton() const { return _close; }
    ActionButton* deleteButton() const { return _delete; }
    ActionButton* forwardButton() const { return _forward; }
    QString title() const;

signals:
    void closeRequested();
    void deleteRequested();
    void forwardRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ActionButton* _close;
    StyledLabel* _title;
    ActionButton* _delete;
    ActionButton* _forward;
    int _count = 0;
};
