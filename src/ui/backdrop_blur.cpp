#include "ui/backdrop_blur.h"

#include <cmath>
#include <vector>

namespace {

// One horizontal box pass of radius r over every row of a premultiplied ARGB image.
void boxPassRows(QImage& img, int r) {
    const int w = img.width();
    std::vector<QRgb> line(static_cast<size_t>(w));
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::copy(row, row + w, line.begin());
        int sa = 0, sr = 0, sg = 0, sb = 0;
        auto at = [&](int x) { return line[static_cast<size_t>(std::clamp(x, 0, w - 1))]; };
        for (int x = -r; x <= r; ++x) {
            const QRgb c = at(x);
            sa += qAlpha(c), sr += qRed(c), sg += qGreen(c), sb += qBlue(c);
        }
        const int n = 2 * r + 1;
        for (int x = 0; x < w; ++x) {
            row[x] = qRgba(sr / n, sg / n, sb / n, sa / n);
            const QRgb out = at(x - r), in = at(x + r + 1);
            sa += qAlpha(in) - qAlpha(out), sr += qRed(in) - qRed(out);
            sg += qGreen(in) - qGreen(out), sb += qBlue(in) - qBlue(out);
        }
    }
}

}  // namespace

QImage blurImage(const QImage& source, qreal sigma) {
    if (source.isNull() || sigma <= 0) {
        return source;
    }
    // Blur a quarter-size copy: the result is soft anyway, and it is 16 times less work.
    constexpr int kScale = 4;
    QImage small = source
                       .scaled(std::max(1, source.width() / kScale), std::max(1, source.height() / kScale),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w approximate a Gaussian of sigma^2 = (w^2 - 1) / 4.
    const qreal s = sigma / kScale;
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * s * s + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPassRows(small, r);
        small = small.transformed(QTransform().rotate(90));
        boxPassRows(small, r);
        small = small.transformed(QTransform().rotate(-90));
    }
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
