#pragma once

#include <QImage>

// A Gaussian-like blur (three box passes on a reduced copy), cheap enough to run when a capsule appears.
QImage blurImage(const QImage& source, qreal sigma);
