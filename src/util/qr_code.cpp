/*
 * Encodes text into a QR matrix with ZXing and paints it into a grayscale square of whole-pixel
 * modules, and decodes barcodes from images directly or on a QtConcurrent worker awaited through
 * QCoro. Encoding exceptions become EncodeError; decoding exceptions become no result. decodeFile
 * compares the picture's reported size with kMaxPicturePixels before reading its pixels.
 */
#include "util/qr_code.h"

#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

namespace QrCode {

QImage render(const QString& text, int sidePx, std::optional<int> marginPx) {
    ZXing::BitMatrix matrix;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        // Without UTF-8 the writer refuses any text outside Latin-1.
        writer.setEncoding(ZXing::CharacterSet::UTF8);
        writer.setEccLevel(1);  // 0..2 select L
        // The matrix carries no quiet zone; the white border comes from unit and offset below.
        writer.setMargin(0);
        // Sizes 0 ask for the smallest matrix, one cell per module, so its width is the module
        // count used below.
        matrix = writer.encode(text.toStdString(), 0, 0);
    } catch (const std::exception& e) {
        throw EncodeError(e.what());
    }
    const int modules = matrix.width();
    if (modules <= 0 || modules != matrix.height()) {
        throw EncodeError("empty QR matrix");
    }
    // Whole-pixel modules: the rest of the division goes to the margin, shared by both sides.
    const int unit = marginPx ? (sidePx - 2 * *marginPx) / modules : sidePx / (modules + 2 * kQuietModules);
    if (unit < 1) {
        throw EncodeError("the code does not fit in the space");
    }
    QImage image(sidePx, sidePx, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    // Continuing the example: 25 modules of 9 px cover 225, so offset is 37, at least four modules
    // of white per side.
    const int offset = (sidePx - modules * unit) / 2;
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (!matrix.get(x, y)) {
                continue;
            }
            for (int dy = 0; dy < unit; ++dy) {
                uchar* row = image.scanLine(offset + y * unit + dy);
                std::fill_n(row + offset + x * unit, unit, uchar(0));
            }
        }
    }
    return image;
}

std::optional<QString> decode(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    // The view below reads one luminance byte per pixel, so any other format is converted first.
    const QImage gray = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    try {
        // Rows are padded to 4 bytes: the stride must be given or odd widths read as sheared.
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid()) {
            return std::nullopt;
        }
        return QString::fromStdString(result.text());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> decodeAsync(QImage image) {
    // A local future: g++ 12 destroys the captures of a lambda that is a temporary of the awaited
    // expression twice.
    QFuture<std::optional<QString>> decoding =
        QtConcurrent::run([image = std::move(image)] { return decode(image); });
    co_return co_await decoding;
}

QCoro::Task<std::optional<QString>> decodeFile(QString path) {
    QFuture<std::optional<QString>> decoding = QtConcurrent::run([path]() -> std::optional<QString> {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The header's size is checked before decoding, and the 64-bit product keeps width times
        // height from overflowing int.
        if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels) {
            return std::nullopt;
        }
        const QImage image = reader.read();
        return decode(image);
    });
    co_return co_await decoding;
}

}  // namespace QrCode
