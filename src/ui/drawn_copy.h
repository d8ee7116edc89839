#pragma once

#include <QPixmap>
#include <QSize>

#include <functional>

class QPainter;

// A shape drawn once into a transparent picture of `size` logical pixels at `dpr`, with antialiasing
// and no outline, for rows that paint the same discs and pills on every frame: filling an
// antialiased shape costs far more than copying its picture.
QPixmap drawnCopy(QSize size, qreal dpr, const std::function<void(QPainter&)>& draw);
