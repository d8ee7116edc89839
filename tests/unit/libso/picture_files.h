#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace testing_support {

// `count` JPEG pictures of `size`, each of its own colour, saved in `dir` as prefix + index + ".jpg";
// their paths in order. Benchmarks use them as files no cache has seen.
inline QStringList writeJpegs(const QString& dir, const QString& prefix, int count, QSize size) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 190, 210));
        const QString path = QDir(dir).filePath(prefix + QString::number(i) + QStringLiteral(".jpg"));
        image.save(path, "JPEG", 90);
        paths.append(path);
    }
    return paths;
}

}  // namespace testing_support
