#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

class QMimeData;
class QWidget;

// A picture ready for the core's byte-buffer send: its bytes and the extension they truly have.
struct ClipboardImage {
    QByteArray bytes;
    QString ext;  // with the dot: ".png"
};

// A picture as the clipboard holds it. Taking it decodes and encodes nothing (a large picture takes
// seconds to encode), so it is cheap on the UI thread; the preview and the bytes to send are made
// from it on workers.
struct PastedPicture {
    QByteArray png;  // the source's own PNG file, when it offered a readable one
    QImage image;    // otherwise the picture itself
    // Its size in pixels (a PNG's from its header).
    QSize size() const;
};

// The picture `data` holds (the clipboard's when null). None when there is no picture.
std::optional<PastedPicture> takeClipboardPicture(const QMimeData* data = nullptr);

// The picture ready to send as PNG: a PNG file as copied, byte for byte, else the picture encoded as
// PNG here, so the ".png" it is sent with is true. None when it cannot be encoded. Slow for a large
// picture: call it on a worker.
std::optional<ClipboardImage> pastedPictureForSend(const PastedPicture& picture);

// Asks whether to send the pasted picture: the picture, scaled to fit 60 % of the window both ways,
// with Cancel and Send. True only for Send; Escape, a press outside and Cancel answer false. The dialog
// opens at once at its final size; the scaled picture is drawn on a worker and fills it when ready.
QCoro::Task<bool> confirmPasteImage(QWidget* context, PastedPicture picture);

// Asks whether to send the pasted files: their names, with Cancel and "Send (n)". True only for Send.
QCoro::Task<bool> confirmPasteFiles(QWidget* context, QStringList paths);

// The picture behind image bytes inserted without text, decoded to be shown before they may leave;
// none when Qt cannot decode them (a type without its plugin, bytes that are no picture).
std::optional<PastedPicture> insertedPicture(const QByteArray& bytes);

// Image bytes inserted without text (`mimeType` as the source named them) made ready to send: PNG,
// GIF, WebP and JPEG keep their bytes and extension; any other type is decoded and re-encoded as
// JPEG, so the ".jpg" it is sent with is true. None when Qt cannot decode it (HEIC on this platform).
std::optional<ClipboardImage> insertedImageForSend(const QString& mimeType, const QByteArray& bytes);
