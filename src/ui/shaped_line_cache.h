#pragma once

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStaticText>
#include <QString>

class QPainter;

// One-line texts of painted rows, shaped once and drawn from then on: a list repaints the same few
// dozen names, times and previews on every frame, and laying them out anew each time was most of a
// frame's cost. A line is cut at the right with an ellipsis to the room it is given. The cache holds a
// bounded number of lines and starts afresh when it is full.
class ShapedLineCache {
public:
    struct Line {
        QStaticText text;
        qreal width = 0;
        qreal height = 0;
    };

    // `text` in `font`, elided at the right to `room` pixels; a negative room never elides.
    // A copy (the text is shared): a later call may drop or move what the cache holds.
    Line line(const QString& text, const QFont& font, int room = -1);
    // Draws the line in `box` as QPainter::drawText would with the same alignment (left, right or
    // centred, always centred vertically), in `font`.
    static void draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QFont& font,
                     const Line& line);

    qsizetype size() const { return _lines.size(); }

private:
    static constexpr qsizetype kMaxLines = 2048;
    // Looked up several times per row on every frame: compared as they are, never spelt out as text.
    struct Key {
        QString text;
        QFont font;
        int room = -1;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept {
        return qHashMulti(seed, key.text, key.font, key.room);
    }
    QHash<Key, Line> _lines;
};
