#include "util/clipboard_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "l10n/current_localizations.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/plain_text.h"

namespace {

constexpr qreal kMaxShare = 0.6;
constexpr qreal kCornerRadius = 8;

QByteArray encode(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) {
        return {};
    }
    return out;
}

// `image` at most `box` in both directions, aspect kept.
QSize shownSize(const QSize& image, const QSize& box) {
    return image.scaled(image.boundedTo(box), Qt::KeepAspectRatio);
}

// An empty rounded card of the picture's shown size: the dialog opens at its final size at once.
QPixmap placeholder(const QSize& shown, qreal dpr, const QColor& fill) {
    QPixmap out(shown * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(shown)), kCornerRadius, kCornerRadius);
    return out;
}

// The picture scaled to `shown` with its corners rounded. Decodes a PNG file in full: for a worker.
QImage roundedPreview(const PastedPicture& picture, const QSize& shown, qreal dpr) {
    QImage source = picture.image;
    if (source.isNull() && !picture.png.isEmpty()) {
        source = QImage::fromData(picture.png, "PNG");
    }
    if (source.isNull() || shown.isEmpty()) {
        return {};
    }
    const QImage scaled = source.scaled(shown * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(out.rect()), kCornerRadius * dpr, kCornerRadius * dpr);
        p.setClipPath(clip);
        p.drawImage(0, 0, scaled);
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

// The PNG file's picture size from its header, or an empty size when `bytes` is no readable PNG.
QSize pngSize(const QByteArray& bytes) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature)) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.canRead() ? reader.size() : QSize();
}

// Cancel and a filled send button at the end of `column`, closing the dialog with false or true.
void addAnswerButtons(QWidget* content, QVBoxLayout* column, const QString& sendLabel, const QString& names) {
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new Button(l10n().cancel(), Button::Kind::Text, content);
    cancel->setObjectName(names + QStringLiteral("Cancel"));
    auto* send = new Button(sendLabel, Button::Kind::Raised, content);
    send->setObjectName(names + QStringLiteral("Send"));
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] {
        if (ModalRoute* route = ModalRoute::of(content)) {
            route->close(false);
        }
    });
    QObject::connect(send, &QAbstractButton::clicked, content, [content] {
        if (ModalRoute* route = ModalRoute::of(content)) {
            route->close(true);
        }
    });
}

bool answeredSend(const QVariant& answer) {
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

}  // namespace

QSize PastedPicture::size() const {
    return png.isEmpty() ? image.size() : pngSize(png);
}

std::optional<PastedPicture> takeClipboardPicture(const QMimeData* data) {
    if (data == nullptr) {
        data = QGuiApplication::clipboard()->mimeData();
    }
    if (data == nullptr || !data->hasImage()) {
        return std::nullopt;
    }
    // A picture copied from a file or another program usually comes as its PNG file too: taken as it
    // is, nothing needs decoding now nor encoding again before it is sent.
    if (data->hasFormat(QStringLiteral("image/png"))) {
        QByteArray png = data->data(QStringLiteral("image/png"));
        if (pngSize(png).isValid()) {
            return PastedPicture{std::move(png), {}};
        }
    }
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        return std::nullopt;
    }
    return PastedPicture{{}, std::move(image)};
}

std::optional<ClipboardImage> pastedPictureForSend(const PastedPicture& picture) {
    QByteArray png = picture.png.isEmpty() ? encode(picture.image, "PNG") : picture.png;
    if (png.isEmpty()) {
        return std::nullopt;
    }
    return ClipboardImage{std::move(png), QStringLiteral(".png")};
}

std::optional<PastedPicture> insertedPicture(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    // Decoding keeps the reader's allocation limit: a forged header cannot ask for gigabytes.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return PastedPicture{{}, std::move(image)};
}

std::optional<ClipboardImage> insertedImageForSend(const QString& mimeType, const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    const QString type = mimeType.trimmed().toLower();
    if (type == QLatin1String("image/png")) {
        return ClipboardImage{bytes, QStringLiteral(".png")};
    }
    if (type == QLatin1String("image/gif")) {
        return ClipboardImage{bytes, QStringLiteral(".gif")};
    }
    if (type == QLatin1String("image/webp")) {
        return ClipboardImage{bytes, QStringLiteral(".webp")};
    }
    if (type == QLatin1String("image/jpeg") || type == QLatin1String("image/jpg")) {
        return ClipboardImage{bytes, QStringLiteral(".jpg")};
    }
    // Decoding keeps the reader's allocation limit: a forged header cannot ask for gigabytes.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // JPEG has no transparency: what was see-through lands on white, as it looked on most pages.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    QByteArray jpeg = encode(flat, "JPEG");
    if (jpeg.isEmpty()) {
        return std::nullopt;
    }
    return ClipboardImage{std::move(jpeg), QStringLiteral(".jpg")};
}

QCoro::Task<bool> confirmPasteImage(QWidget* context, PastedPicture picture) {
    if (context == nullptr) {
        co_return false;
    }
    const QSize size = picture.size();
    QWidget* window = context->window();

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("pasteImageDialog"));
    auto* column = new QVBoxLayout(content);
    constexpr int kSide = 16;
    column->setContentsMargins(kSide, 16, kSide, 8);
    column->setSpacing(12);
    auto* shownPicture = new QLabel(content);
    shownPicture->setObjectName(QStringLiteral("pasteImagePicture"));
    shownPicture->setAlignment(Qt::AlignCenter);
    column->addWidget(shownPicture, 0, Qt::AlignCenter);
    addAnswerButtons(content, column, l10n().send(), QStringLiteral("pasteImage"));
    if (size.isValid()) {
        // At most 60 % of the window each way, and never more than the dialog can hold beside its
        // margins and buttons: the dialog widens for the picture, so nothing of it is cut.
        const QSize room = ModalDialog::room(window->size());
        const int chrome = column->sizeHint().height();
        const QSize box(std::min(int(window->width() * kMaxShare), room.width() - 2 * kSide),
                        std::min(int(window->height() * kMaxShare), room.height() - chrome));
        const QSize shown = shownSize(size, box.expandedTo({1, 1}));
        const qreal dpr = window->devicePixelRatioF();
        shownPicture->setPixmap(placeholder(shown, dpr, Theme::of(window).inputFill));
        content->setMinimumWidth(shown.width() + 2 * kSide);
        // The label owns the watcher: a dialog closed before the preview is drawn never hears of it.
        auto* drawn = new QFutureWatcher<QImage>(shownPicture);
        QObject::connect(drawn, &QFutureWatcherBase::finished, shownPicture, [shownPicture, drawn] {
            const QImage preview = drawn->result();
            if (!preview.isNull()) {
                shownPicture->setPixmap(QPixmap::fromImage(preview));
            }
        });
        drawn->setFuture(QtConcurrent::run(
            [picture = std::move(picture), shown, dpr] { return roundedPreview(picture, shown, dpr); }));
    }
    co_return answeredSend(co_await ModalDialog::show(context, content, true));
}

QCoro::Task<bool> confirmPasteFiles(QWidget* context, QStringList paths) {
    if (context == nullptr || paths.isEmpty()) {
        co_return false;
    }
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("pasteFilesDialog"));
    content->setMinimumWidth(280);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(6);
    const int nameWidth = std::max(200, int(context->window()->width() * kMaxShare) - 32);
    for (const QString& path : paths) {
        auto* name = new QLabel(content);
        name->setObjectName(QStringLiteral("pasteFileName"));
        name->setTextFormat(Qt::PlainText);
        name->setText(name->fontMetrics().elidedText(PlainText::cut(QFileInfo(path).fileName()),
                                                     Qt::ElideMiddle, nameWidth));
        column->addWidget(name);
    }
    column->addSpacing(6);
    addAnswerButtons(content, column, l10n().sendCount(int(paths.size())), QStringLiteral("pasteFiles"));
    co_return answeredSend(co_await ModalDialog::show(context, content, true));
}
