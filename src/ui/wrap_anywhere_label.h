#pragma once

#include <QLabel>

// Plain text that may come from someone else (a name, a message, a link, an error naming a file) and
// so may hold a word wider than the room it is given. It wraps between words and, where one word does
// not fit on a line, inside that word, so that no part of it lies beyond its edge; it asks for no width
// of its own. Its text can be selected with the mouse, which takes no keyboard focus.
class WrapAnywhereLabel : public QLabel {
public:
    explicit WrapAnywhereLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    // Only a label that lays its text out in a document can wrap inside a word, and QLabel puts that
    // document back to wrapping between words alone each time it lays the text out again (a new text,
    // font or size): this lays it out now and then sets the wrap it needs, before anything measures,
    // paints or hit-tests the text.
    void wrapAnywhere() const;
};
