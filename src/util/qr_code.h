#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// QR codes of the user and invitation cards: drawn so that every module covers whole device pixels
// with a white quiet zone of at least four modules, and read back from camera frames and pictures.
namespace QrCode {

// The text does not fit in a QR code (or cannot be encoded at all).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The smallest quiet zone readers rely on, in modules.
inline constexpr int kQuietModules = 4;

// The code of `text` (UTF-8, error correction L, smallest version) as a white square image of
// `sidePx` device pixels: black modules of an equal whole number of pixels, centred, with at least
// kQuietModules white modules around them, or, when `marginPx` is given, a white margin of that many
// pixels and the rest of dividing the space into whole-pixel modules (under half a pixel a module).
// Throws EncodeError.
QImage render(const QString& text, int sidePx, std::optional<int> marginPx = std::nullopt);

// The text of the first readable barcode in the image, or none. Any format and any row stride.
std::optional<QString> decode(const QImage& image);

// decode() on a worker thread.
QCoro::Task<std::optional<QString>> decodeAsync(QImage image);

// Pictures above this many pixels are not decoded (they would cost more memory than a photo should).
inline constexpr qint64 kMaxPicturePixels = 48LL * 1000 * 1000;

// Reads the picture at `path` (orientation applied, within the allocation limit) and decodes it on a
// worker; none when it cannot be read or holds no code.
QCoro::Task<std::optional<QString>> decodeFile(QString path);

}  // namespace QrCode
