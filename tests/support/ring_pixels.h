#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace testing_support {

// Whether a pixel is the focus ring's colour, allowing for the blending of its anti-aliased edge.
inline bool isRingPixel(QRgb pixel, const QColor& ring) {
    const QColor c = QColor::fromRgb(pixel);
    return std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
               std::abs(c.blue() - ring.blue()) <
           60;
}

// Whether the ring's colour shows in `image` within `box` (in the image's coordinates).
inline bool ringIn(const QImage& image, const QRect& box, const QColor& ring) {
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (isRingPixel(image.pixel(x, y), ring)) {
                return true;
            }
        }
    }
    return false;
}

// The sides of `box` the ring's colour crosses, each looked for in a band `depth` pixels deep along the
// middle half of that side: a whole ring crosses all four.
struct RingSides {
    bool top = false, bottom = false, left = false, right = false;
    bool whole() const { return top && bottom && left && right; }
};
inline RingSides ringSides(const QImage& image, const QRect& box, const QColor& ring, int depth = 5) {
    const int qx = box.width() / 4;
    const int qy = box.height() / 4;
    RingSides s;
    s.top = ringIn(image, QRect(box.left() + qx, box.top(), box.width() - 2 * qx, depth), ring);
    s.bottom =
        ringIn(image, QRect(box.left() + qx, box.bottom() - depth + 1, box.width() - 2 * qx, depth), ring);
    s.left = ringIn(image, QRect(box.left(), box.top() + qy, depth, box.height() - 2 * qy), ring);
    s.right =
        ringIn(image, QRect(box.right() - depth + 1, box.top() + qy, depth, box.height() - 2 * qy), ring);
    return s;
}

// Whether the ring's colour in `image` goes round `centre` as a circle: it shows in each eighth of the
// turn, and all of it lies at one distance from the centre, within the width of the ring's line and its
// soft edge. A ring squared off at the corners lies further out there.
inline bool ringIsRound(const QImage& image, QPointF centre, const QColor& ring) {
    qreal nearest = 1e9, furthest = 0;
    bool octants[8] = {};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isRingPixel(image.pixel(x, y), ring)) {
                continue;
            }
            const QPointF d = QPointF(x + 0.5, y + 0.5) - centre;
            const qreal r = std::hypot(d.x(), d.y());
            nearest = std::min(nearest, r);
            furthest = std::max(furthest, r);
            const qreal turn = std::atan2(d.y(), d.x()) + M_PI;
            octants[std::min(7, static_cast<int>(turn / (M_PI / 4)))] = true;
        }
    }
    for (const bool seen : octants) {
        if (!seen) {
            return false;
        }
    }
    return furthest - nearest <= 4;
}

// How many pixels of a control's face the mark changed: `plain` and `marked` are the control unmarked
// and marked. Its face is what `plain` shows other than the backdrop at its corner (the circle, the
// symbol, the label) together with the air between them: each row between its first and last pixel of
// the face, each column likewise. A mark that keeps clear of what it goes round changes none.
inline int faceCrossed(const QImage& plain, const QImage& marked) {
    const QRgb backdrop = plain.pixel(0, 0);
    const auto isFace = [&](int x, int y) { return plain.pixel(x, y) != backdrop; };
    const auto span = [](int count, const auto& at) {
        int first = -1, last = -2;
        for (int i = 0; i < count; ++i) {
            if (at(i)) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        return std::pair{first, last};
    };
    int crossed = 0;
    for (int y = 0; y < plain.height(); ++y) {
        const auto [left, right] = span(plain.width(), [&](int x) { return isFace(x, y); });
        for (int x = 0; x < plain.width(); ++x) {
            if (marked.pixel(x, y) == plain.pixel(x, y)) {
                continue;
            }
            const auto [top, bottom] = span(plain.height(), [&](int row) { return isFace(x, row); });
            crossed += (x >= left && x <= right) || (y >= top && y <= bottom);
        }
    }
    return crossed;
}

}  // namespace testing_support
