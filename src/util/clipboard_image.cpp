#include "util/clipboard_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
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
#include <QtMath>

#include <algorithm>

#include "l10n/current_localizations.h"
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

// The picture with its corners rounded, at most `box` in both directions, aspect kept.
QPixmap rounded(const QImage& image, const QSize& box, qreal dpr) {
    const QSize shown = image.size().scaled(image.size().boundedTo(box), Qt::KeepAspectRatio);
    QPixmap out(shown * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(shown)), kCornerRadius, kCornerRadius);
    p.setClipPath(clip);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(shown)), image);
    return out;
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

std::optional<ClipboardImage> readClipboardImage(const QMimeData* data) {
    if (data == nullptr) {
        data = QGuiApplication::clipboard()->mimeData();
    }
    if (data == nullptr || !data->hasImage()) {
        return std::nullopt;
    }
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png = encode(image, "PNG");
    if (png.isEmpty()) {
        return std::nullopt;
    }
    return ClipboardImage{std::move(png), QStringLiteral(".png")};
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

QCoro::Task<bool> confirmPasteImage(QWidget* context, QByteArray bytes) {
    if (context == nullptr) {
        co_return false;
    }
    const QImage image = QImage::fromData(bytes);
    QWidget* window = context->window();

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("pasteImageDialog"));
    auto* column = new QVBoxLayout(content);
    constexpr int kSide = 16;
    column->setContentsMargins(kSide, 16, kSide, 8);
    column->setSpacing(12);
    auto* picture = new QLabel(content);
    picture->setObjectName(QStringLiteral("pasteImagePicture"));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture, 0, Qt::AlignCenter);
    addAnswerButtons(content, column, l10n().send(), QStringLiteral("pasteImage"));
    if (!image.isNull()) {
        // At most 60 % of the window each way, and never more than the dialog can hold beside its
        // margins and buttons: the dialog widens for the picture, so nothing of it is cut.
        const QSize room = ModalDialog::room(window->size());
        const int chrome = column->sizeHint().height();
        const QSize box(std::min(int(window->width() * kMaxShare), room.width() - 2 * kSide),
                        std::min(int(window->height() * kMaxShare), room.height() - chrome));
        const QPixmap shown = rounded(image, box.expandedTo({1, 1}), window->devicePixelRatioF());
        picture->setPixmap(shown);
        content->setMinimumWidth(qCeil(shown.deviceIndependentSize().width()) + 2 * kSide);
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
