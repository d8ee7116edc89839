#pragma once

#include <QFont>
#include <QPoint>
#include <QStringList>

class QPainter;

// Plain text wrapped once for a width and drawn from there: poll titles, descriptions and options are
// never read as markup.
namespace PollText {

struct Lines {
    QStringList lines;
    int lineHeight = 0;
    int height = 0;
};

// `text` wrapped at `width`, at most `maxLines` lines (0: all), the last shown line elided.
Lines wrap(const QString& text, const QFont& font, int width, int maxLines);
// Draws the lines from `topLeft` in the painter's pen.
void draw(QPainter& painter, const Lines& lines, const QFont& font, const QPoint& topLeft);

}  // namespace PollText
