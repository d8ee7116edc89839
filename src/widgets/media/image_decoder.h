#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

// Decodes local pictures off the GUI thread at the size they are shown, and keeps the results in a
// bounded cache shared by every view. A file that cannot be decoded (a format without a decoder, a
// broken file, or a header claiming more pixels than the reader's allocation limit allows) comes
// back as a null image.
class ImageDecoder {
public:
    // Decodes `path` scaled to `width` device pixels (keeping its aspect; 0: its own size), turned by
    // its orientation tag. `done` runs on `context`'s thread, unless `context` is gone by then.
    static void decode(const QString& path, int width, QObject* context, std::function<void(QImage)> done);
    // The cached result, or a null image when there is none yet.
    static QImage cached(const QString& path, int width);
    // The same decoding, on the calling thread.
    static QImage decodeNow(const QString& path, int width);
    // The picture's pixel size from its header (oriented), or an empty size.
    static QSize pixelSize(const QString& path);
    static void clearCache();
};
