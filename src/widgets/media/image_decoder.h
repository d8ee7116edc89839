#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

// Decodes local pictures off the GUI thread at the size they are shown, and keeps the results in a
// cache shared by every view, held to a byte budget (the least recently used go first). A file that
// cannot be decoded (a format without a decoder, a broken file, or a header claiming more pixels than
// the reader's allocation limit allows) comes back as a null image.
class ImageDecoder {
public:
    // What the cache may hold, in bytes of decoded pixels.
    static constexpr qint64 kCacheBudgetBytes = 64LL * 1024 * 1024;

    enum class Urgency { Normal, Now };
    // Decodes `path` scaled to `width` device pixels (keeping its aspect; 0: its own size), turned by
    // its orientation tag. `done` runs on `context`'s thread, unless `context` is gone by then; a
    // request whose context went before it started is not decoded at all. `Now` goes ahead of the
    // waiting ones (the picture on screen before its neighbours).
    static void decode(const QString& path, int width, QObject* context, std::function<void(QImage)> done,
                       Urgency urgency = Urgency::Normal);
    // Something to show at once while `decode` reads the wanted size: the largest cached decode of the
    // file (a bubble's, say), else, where the format reads scaled down cheaply (JPEG), a small decode
    // ahead of the others, which only stands in and is not cached; a null image when there is nothing
    // quick.
    static constexpr int kPreviewWidth = 320;
    static void decodePreview(const QString& path, QObject* context, std::function<void(QImage)> done);
    // The cached result, or a null image when there is none yet.
    static QImage cached(const QString& path, int width);
    // The largest cached decode of the file at any width (a bubble's, say), or a null image: something
    // to show at once while the wanted size is decoded.
    static QImage cachedAnySize(const QString& path);
    // The same decoding, on the calling thread.
    static QImage decodeNow(const QString& path, int width);
    // Decodes `path` just large enough to cover `box` (device pixels) when cropped to it, keeping its
    // aspect: what a disc or a card that cuts its picture to a box needs. Never larger than the file's
    // own size. `done` and the cache behave as with `decode`; a cached result is answered at once.
    static void decodeToCover(const QString& path, QSize box, QObject* context,
                              std::function<void(QImage)> done);
    static QImage cachedCover(const QString& path, QSize box);
    static QImage decodeToCoverNow(const QString& path, QSize box);
    // The picture's pixel size from its header (oriented), or an empty size.
    static QSize pixelSize(const QString& path);
    // Drops the cached decode of `path` at `width`: a view whose large decode nobody shows any more
    // (a gallery's page left behind) frees it at once instead of pushing smaller ones out.
    static void forget(const QString& path, int width);
    static void clearCache();
    // Bytes of decoded pixels the cache holds now.
    static qint64 cachedBytes();
};
