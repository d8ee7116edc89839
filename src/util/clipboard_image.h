#pragma once

#include <QByteArray>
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

// The picture `data` holds (the clipboard's when null), encoded as PNG here whatever the source held,
// so the ".png" it is sent with is true. None when there is no picture or it cannot be encoded.
std::optional<ClipboardImage> readClipboardImage(const QMimeData* data = nullptr);

// Asks whether to send the pasted picture: the picture, scaled to fit 60 % of the window both ways,
// with Cancel and Send. True only for Send; Escape, a press outside and Cancel answer false.
QCoro::Task<bool> confirmPasteImage(QWidget* context, QByteArray bytes);

// Asks whether to send the pasted files: their names, with Cancel and "Send (n)". True only for Send.
QCoro::Task<bool> confirmPasteFiles(QWidget* context, QStringList paths);

// Image bytes inserted without text (`mimeType` as the source named them) made ready to send: PNG,
// GIF, WebP and JPEG keep their bytes and extension; any other type is decoded and re-encoded as
// JPEG, so the ".jpg" it is sent with is true. None when Qt cannot decode it (HEIC on this platform).
std::optional<ClipboardImage> insertedImageForSend(const QString& mimeType, const QByteArray& bytes);
