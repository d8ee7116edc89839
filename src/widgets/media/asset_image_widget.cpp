/*
 * Shows a picture message either as its locally decoded file or as a grey box or tile for its
 * transfer state. lookFor turns the asset status, whether the file exists and whether the current
 * user sent it into a Look, and boxSizeFor uses the same inputs to size the bubble before layout.
 * Every message change or resize goes through refresh, which recomputes the Look, spinner and
 * cursor and then asks requestDecode for an image at the shown width in device pixels. Decodes are
 * known by a key of path and pixel width plus a generation counter, so answers for an older
 * message or width are dropped. paintEvent draws from that state and tap acts on the current Look.
 */
#include "widgets/media/asset_image_widget.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "theme/theme.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "widgets/media/gallery_image.h"
#include "widgets/media/image_decoder.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/media_paths.h"

namespace {

constexpr int kTileWidth = 160;
constexpr int kRadius = 12;

bool is(const QString& value, const char* text) {
    return value == QLatin1String(text);
}

}  // namespace

AssetImageWidget::AssetImageWidget(const Message& message, OpenGallery openGallery, QWidget* parent)
    : QWidget(parent), _spinner(new Spinner(24, 2.5, this)) {
    setObjectName(QStringLiteral("assetImageWidget"));
    setMessage(message, std::move(openGallery));
}

QString AssetImageWidget::localPath() const {
    return messageAssetPathWith(_message, _message.parsedContent().image.fileExt);
}

namespace {

// Own only when a sender id is set and equals the signed-in user's id; an empty sender never
// counts as own, even if the current user id is empty too.
bool isOwnMessage(const Message& m) {
    return !m.senderId.isEmpty() && m.senderId == Global::currentUserId;
}

// The three looks drawn as a symbol over a short text: boxSizeFor narrows them to 160 wide and
// paintEvent reaches them last.
bool isTileLook(AssetImageWidget::Look look) {
    using Look = AssetImageWidget::Look;
    return look == Look::LoadFailed || look == Look::Retry || look == Look::TapToDownload;
}

}  // namespace

// Checked in order: uploading shows a bare spinner until a local path is known; done shows the
// picture if the file exists, otherwise own messages fail and others may retry; a failed upload
// still shows the sender's picture when the file is there; none invites a download; any other
// status, empty included, gets the placeholder.
AssetImageWidget::Look AssetImageWidget::lookFor(const Message& m) {
    const QString& status = m.assetStatus;
    const QString path = messageAssetPathWith(m, m.parsedContent().image.fileExt);
    const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    const bool own = isOwnMessage(m);
    if (is(status, "uploading")) {
        return path.isEmpty() ? Look::Spinner : Look::Uploading;
    }
    if (is(status, "done")) {
        return exists ? Look::Picture : (own ? Look::LoadFailed : Look::Retry);
    }
    if (is(status, "downloading")) {
        return Look::Spinner;
    }
    if (is(status, "failed")) {
        return own ? (exists ? Look::Picture : Look::LoadFailed) : Look::Retry;
    }
    if (is(status, "none")) {
        return Look::TapToDownload;
    }
    return Look::PicturePlaceholder;
}

int AssetImageWidget::boxHeightFor(const Message& m, int width, int windowHeight) {
    return boxSizeFor(m, width, windowHeight).height();
}

QSize AssetImageWidget::boxSizeFor(const Message& m, int maxWidth, int windowHeight) {
    const Look look = lookFor(m);
    const ImageContent image = m.parsedContent().image;
    // Tiles are 160 wide; a picture being uploaded has its declared width; pictures and placeholders
    // take the width the bubble allows.
    int width = maxWidth;
    // With maxWidth 240: a tile is 160 wide, an upload declaring 80 becomes 100, one declaring 500
    // is held to 240.
    if (isTileLook(look)) {
        width = std::min(kTileWidth, maxWidth);
    } else if (look == Look::Uploading && image.width > 0) {
        width = std::min(std::max(100, image.width), maxWidth);  // at least 100 wide
    }
    // Only a message with a file id in a state that can lead to a picture is sized to that
    // picture; everything else is 160 high.
    const bool sizedForPicture =
        !m.assetFileId.isEmpty() && (is(m.assetStatus, "done") || is(m.assetStatus, "uploading") ||
                                     (is(m.assetStatus, "failed") && isOwnMessage(m)));
    if (!sizedForPicture) {
        return {width, kTileWidth};
    }
    // The height cap is 45% of the window and at least 1: a 900-high window allows 405.
    const int limit = std::max(1, windowHeight * 45 / 100);
    // A tile in a box sized for a picture (a "done" picture whose file is gone) is as tall as the limit.
    if (isTileLook(look) || image.width <= 0 || image.height <= 0) {
        return {width, limit};
    }
    // Height follows the declared ratio at the chosen width, multiplied in 64 bits so large
    // declared sizes cannot overflow int, then clamped to 1..limit: a 4000x3000 picture at width
    // 240 gets 180; a 1000x4000 one would get 960 and is cut to the limit.
    return {width,
            std::clamp(static_cast<int>(static_cast<qint64>(width) * image.height / image.width), 1, limit)};
}

// Replaces the message and gallery callback together; a call without a callback leaves taps on the
// picture doing nothing.
void AssetImageWidget::setMessage(const Message& message, OpenGallery openGallery) {
    _message = message;
    _openGallery = std::move(openGallery);
    refresh();
}

void AssetImageWidget::refresh() {
    _look = lookFor(_message);
    // A decode that already failed for the same path and width turns a picture look into
    // LoadFailed, so the broken-image tile shows instead of another attempt; a new width or path
    // changes the key and allows one.
    if ((_look == Look::Picture || _look == Look::Uploading) && _decodeFailed && _decodedKey == decodeKey()) {
        _look = Look::LoadFailed;
    }
    const bool spinning = _look == Look::Spinner || _look == Look::Uploading;
    _spinner->setColor(_look == Look::Uploading ? Theme::of(this).onMedia : Theme::of(this).onSurfaceVariant);
    _spinner->setVisible(spinning);
    // Recentred on every refresh, which also runs on each resize.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    // The pointing hand appears only on the looks that tap acts on.
    setCursor(_look == Look::Picture || _look == Look::Retry || _look == Look::TapToDownload
                  ? Qt::PointingHandCursor
                  : Qt::ArrowCursor);
    requestDecode();
    update();
}

void AssetImageWidget::requestDecode() {
    // Runs only for picture looks once the widget has a width, since the width decides the decode
    // size.
    if ((_look != Look::Picture && _look != Look::Uploading) || width() <= 0) {
        return;
    }
    const QString path = localPath();
    const int pixels = shownPixels();
    const QString key = decodeKey();
    // Nothing to do when the same key is already decoding, decoded or known to fail; this is what
    // stops the refresh made by the decode callback from starting yet another decode.
    if (key == _decodedKey && (_decoding || !_image.isNull() || _decodeFailed)) {
        return;
    }
    _decodedKey = key;
    _decodeFailed = false;
    // Whatever an earlier size still has under way is stale now, even when this size is cached: its
    // late answer must not replace the picture for the size shown.
    const quint64 generation = ++_generation;
    // A cache hit is used at once, with no callback; the generation was still bumped so older
    // pending answers are ignored.
    _image = ImageDecoder::cached(path, pixels);
    if (!_image.isNull()) {
        _decoding = false;
        return;
    }
    _decoding = true;
    // The answer applies only if no other request bumped the generation since; refresh then turns
    // a null image into LoadFailed through _decodeFailed.
    ImageDecoder::decode(path, pixels, this, [this, generation](QImage image) {
        if (generation != _generation) {
            return;  // the view was bound to another message or width since
        }
        _decoding = false;
        _image = std::move(image);
        _decodeFailed = _image.isNull();
        refresh();
    });
}

// Logical width times the device pixel ratio, truncated: 200 pixels at ratio 1.5 decode at 300.
int AssetImageWidget::shownPixels() const {
    return static_cast<int>(width() * devicePixelRatioF());
}

// Changes whenever the file path or the device-pixel width changes, which is what makes
// requestDecode start a new decode.
QString AssetImageWidget::decodeKey() const {
    return localPath() + QLatin1Char('|') + QString::number(shownPixels());
}

// Every resize reruns refresh so the spinner is recentred and the picture is decoded for the new
// width.
void AssetImageWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void AssetImageWidget::tap() {
    // Only Picture, Retry and TapToDownload act, the same looks that get the pointing hand;
    // LoadFailed, spinners and the placeholder ignore taps.
    switch (_look) {
        case Look::Picture: {
            if (!_openGallery) {
                return;
            }
            const int ttl = _message.parsedContent().burnTtl;
            if (ttl > 0) {
                // A burn picture is never shown unprotected, and its own file id lets a burn report
                // close the gallery.
                _openGallery(this, {GalleryImage{localPath(), _message.assetFileId}}, 0, true);
            } else {
                _openGallery(this, {GalleryImage{localPath(), QString()}}, 0, false);
            }
            return;
        }
        case Look::Retry:
        case Look::TapToDownload:
            // Asks for the download again by sender and client message id; the look here stays
            // until the message is set again.
            retryAssetDownload(_message.senderId, _message.clientMessageId);
            return;
        default:
            return;
    }
}

void AssetImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A left release inside the widget counts as a tap; releases outside it and other buttons go
    // on to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AssetImageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ThemeTokens& t = Theme::of(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Clipping to a 12-pixel rounded rect rounds the corners of pictures, fills and tiles alike.
    p.setClipPath(clip);
    const QColor fill = t.dark ? t.inputFill.lighter(125) : t.outlineVariant;

    // The request is queued, so it runs after this paint finishes; until it lands any older image
    // keeps being drawn.
    if ((_look == Look::Picture || _look == Look::Uploading) && _decodedKey != decodeKey()) {
        // Shown at another size than decoded for (a layout switch can resize a view without a resize
        // event reaching it, and a screen can change the pixel ratio): decode for the size now shown.
        QMetaObject::invokeMethod(this, &AssetImageWidget::requestDecode, Qt::QueuedConnection);
    }
    if ((_look == Look::Picture || _look == Look::Uploading) && !_image.isNull()) {
        // Scaled to the full width, a tall picture showing its middle; a picture being uploaded (as wide
        // as it declared) scaled to the height.
        const QSizeF size = _look == Look::Uploading
                                ? QSizeF(_image.size()).scaled(QSizeF(1e9, height()), Qt::KeepAspectRatio)
                                : QSizeF(_image.size()).scaled(QSizeF(width(), 1e9), Qt::KeepAspectRatio);
        // Centred on both axes, so a tall picture loses equal parts top and bottom: a 1000x2000
        // image in a 200x300 box is drawn 200x400 from y -50.
        const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                            size.height());
        p.drawImage(target, _image);
        if (_look == Look::Uploading) {
            // The dark veil keeps the spinner readable over the picture being uploaded.
            p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.26));
        }
        return;
    }
    if (_look == Look::Picture || _look == Look::Uploading || _look == Look::Spinner) {
        p.fillRect(rect(), fill);  // decoding, or the spinner placeholder
        return;
    }
    if (_look == Look::PicturePlaceholder) {
        p.fillRect(rect(), fill);
        MediaPaint::glyph(p, MediaGlyph::Picture, QRectF(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48),
                          t.onSurfaceVariant);
        return;
    }
    // The tiles: a symbol over a short text, the two centred together.
    const QRect tile(0, 0, std::min(width(), kTileWidth), height());
    p.fillRect(rect(), fill);
    QString text;
    // Only the three tile looks reach here, so the default branch is TapToDownload.
    switch (_look) {
        case Look::LoadFailed:
            text = l10n().imageLoadFailed();
            break;
        case Look::Retry:
            text = l10n().downloadFailedTapRetry();
            break;
        default:
            text = l10n().tapToDownload();
            break;
    }
    QFont f = font();
    f.setPixelSize(12);
    const QRect textRoom(tile.left() + 6, 0, tile.width() - 12, 34);
    const int textHeight = std::min(
        34, QFontMetrics(f).boundingRect(textRoom, Qt::AlignHCenter | Qt::TextWordWrap, text).height());
    // Icon 40 high, a 6 gap, then the text, centred as one block: in a 160-high tile with 30
    // pixels of text the icon's top is (160 - 76) / 2 = 42.
    const qreal top = (tile.height() - (40 + 6 + textHeight)) / 2.0;
    const QRectF icon(tile.center().x() + 0.5 - 20, top, 40, 40);
    switch (_look) {
        case Look::LoadFailed:
            Icons::paint(p, Icon::BrokenImage, icon, t.onSurfaceVariant);
            break;
        case Look::Retry:
            MediaPaint::glyph(p, MediaGlyph::Refresh, icon, t.onSurface);
            break;
        default:
            MediaPaint::glyph(p, MediaGlyph::Picture, icon, t.onSurfaceVariant);
            break;
    }
    p.setFont(f);
    p.setPen(_look == Look::Retry ? t.onSurface : t.onSurfaceVariant);
    // Drawn 6 below the icon in a room the same size as the one measured, so text taller than 34
    // pixels is cut off.
    p.drawText(QRect(tile.left() + 6, static_cast<int>(icon.bottom()) + 6, tile.width() - 12, 34),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}
