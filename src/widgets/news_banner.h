#pragma once

#include <QWidget>

class StyledLabel;
class IconButton;

// One announcement above the conversations: an icon, the text (wrapping), an outside-link mark when
// it has a link, and a close button. The text part reacts to taps only when there is a link.
class NewsBanner : public QWidget {
    Q_OBJECT

public:
    NewsBanner(const QString& text, bool hasLink, QWidget* parent = nullptr);

    QString text() const;
    bool hasLink() const { return _hasLink; }

signals:
    void opened();
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StyledLabel* _text;
    IconButton* _close;
    bool _hasLink;
};
