/*
 * Shows a video message as a thumbnail-backed tile whose look follows the asset status, and opens
 * the full-screen player from the audio and video module on tap. refresh maps the status to a
 * Look, places the spinner and starts an asynchronous thumbnail decode keyed by file path and
 * pixel width; paintEvent draws from that state. Opening the player runs as a detached coroutine
 * that holds capture protection for burn videos while the page is open, asks for a missing
 * thumbnail, and after the page closes reports a burn video read. Two process-wide sets stop a
 * second thumbnail request while one is running for the same message, and a second read report for
 * a burn video in the same run.
 */
#include "widgets/media/asset_video_widget.h"
#include "ui/ui_text.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_net.h"
#include "platform/av_module.h"
#include "platform/screen_capture_protection.h"
#include "services/detached.h"
#include "services/file_service.h"
#include "services/service_host.h"
#include "theme/theme.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "util/local_paths.h"
#include "widgets/media/image_decoder.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/media_paths.h"

namespace {

constexpr int kMaxWidth = 300;
constexpr int kMaxHeight = 480;

bool is(const QString& value, const char* text) {
    return value == QLatin1String(text);
}

// Burn videos, keyed by sender and client message id, already reported read in this run; only
// resetForTest clears it.
QSet<QString>& burnMarkReadDone() {
    static QSet<QString> done;
    return done;
}

// Videos whose thumbnail is being made now: an opening while one is under way does not start another.
QSet<QString>& thumbnailsAsked() {
    static QSet<QString> asked;
    return asked;
}

// Makes a thumbnail from the local video and hands it to the core, only when the message has a
// file id, no thumbnail file is present and the video file exists.
QCoro::Task<void> makeThumbnail(Message m) {
    if (m.assetFileId.isEmpty()) {
        co_return;
    }
    const QString thumb = AssetVideoWidget::thumbnailPath(m);
    if (!thumb.isEmpty() && QFileInfo(thumb).isFile()) {
        co_return;
    }
    const QString video = AssetVideoWidget::videoPath(m);
    if (video.isEmpty() || thumbnailsAsked().contains(m.messageKey())) {
        co_return;
    }
    // Every opening asks while the thumbnail file is missing (the message shown may be older than the
    // core's record of one), one at a time per video.
    const QString key = m.messageKey();
    thumbnailsAsked().insert(key);
    FileService files;
    const QString made = co_await files.getVideoThumbnail(video);
    thumbnailsAsked().remove(key);
    if (made.isEmpty()) {
        co_return;  // nothing was made (the tool failed or was busy): the next opening tries again
    }
    // The request names the message by sender and client message id, so the core attaches the made
    // file to that record.
    UpdateChatVideoThumbReq request;
    request.senderId = m.senderId;
    request.clientMessageId = m.clientMessageId;
    request.filePath = made;
    co_await CoreApi::Net::updateReceivedVideoThumbnail(std::move(request));
    if (m.parsedContent().burnTtl >= 1) {
        // The core library keeps its own copy; a burn video's frame must not outlive it here.
        QFile::remove(made);
        // The stored entry under the video's thumbnail key is removed as well.
        co_await ServiceHost::instance().accountDel(FileService::videoThumbnailKey(video));
    }
}

QCoro::Task<void> openPlayer(QPointer<QWidget> context, Message m) {
    const int ttl = m.parsedContent().burnTtl;
    // Held by the unique_ptr, so protection acquired for a burn video is released on every early
    // return when the coroutine ends.
    std::unique_ptr<ScreenCaptureProtection::Token> protection;
    if (ttl > 0) {
        protection = ScreenCaptureProtection::acquire();
    }
    // Without a navigator above the widget nothing opens and no thumbnail is asked for.
    Navigator* nav = Navigator::rootOf(context);
    if (nav == nullptr) {
        co_return;
    }
    const AvModuleApi* av = AvModule::api();
    if (av == nullptr) {
        // The player lives in the audio and video module (the log has the loader's reason); the
        // bubble's missing frame comes from the video tool, so it is still asked for.
        ServiceHost::instance().showError(context,
                                          l10n().loadFailed(QFileInfo(AvModule::defaultPath()).fileName()));
        runDetached(makeThumbnail(m), "video thumbnail");
        co_return;
    }
    // The awaitable from push completes when the page closes; the thumbnail is asked for right
    // after the page opens, alongside it.
    auto closed = nav->push(av->fullscreenVideoPage(m), RouteOptions{RouteTransition::Fade, false});
    runDetached(makeThumbnail(m), "video thumbnail");
    co_await std::move(closed);
    // Capture protection ends only once the player closed, before the read report.
    protection.reset();
    const QString key = m.senderId + QLatin1Char(':') + m.clientMessageId;
    // Only a burn video not already burned and not reported in this run is marked read, with its
    // burn time in seconds; the key goes in before the report starts, so a second close cannot
    // send it twice.
    if (ttl > 0 && !is(m.status, "burned") && !burnMarkReadDone().contains(key)) {
        burnMarkReadDone().insert(key);
        runDetached(
            [](Message msg, int seconds) -> QCoro::Task<void> {
                co_await CoreApi::Burn::markRead(msg.senderId, msg.clientMessageId, seconds);
            }(m, ttl),
            "burn video read");
    }
}

}  // namespace

// The spinner colour is set once here; followLanguage reruns refresh so the veil text follows a
// language change.
AssetVideoWidget::AssetVideoWidget(const Message& message, QWidget* parent)
    : QWidget(parent), _spinner(new Spinner(20, 2, this)) {
    setObjectName(QStringLiteral("assetVideoWidget"));
    _spinner->setColor(Theme::of(this).onMedia);
    setMessage(message);
    followLanguage(this, [this] { refresh(); });
}

// Clears both sets so each test starts as if nothing had been reported or asked.
void AssetVideoWidget::resetForTest() {
    burnMarkReadDone().clear();
    thumbnailsAsked().clear();
}

// Missing sizes default to 160x90. The ratio is short side over long side, so a landscape video is
// boxed upright: 1920x1080 with maxWidth 240 gives ratio 0.5625 and 240 x 427; with maxWidth 300
// the height 533 exceeds 480, so it becomes 270 x 480.
QSize AssetVideoWidget::boxSize(const VideoContent& video, int maxWidth) {
    const double w = video.width >= 1 ? video.width : 160;
    const double h = video.height >= 1 ? video.height : 90;
    const double ratio = std::min(w, h) / std::max(w, h);  // width over height, never above 1
    double width = std::min(kMaxWidth, std::max(1, maxWidth));
    double height = width / ratio;
    if (height > kMaxHeight) {
        height = kMaxHeight;
        width = height * ratio;
    }
    return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

// The thumbnail file is the local path for the thumbnail id with ".jpg" added; empty when the id
// or that path is empty.
QString AssetVideoWidget::thumbnailPath(const Message& m) {
    if (m.thumbnailFileId.isEmpty()) {
        return {};
    }
    const QString base = localFilePath(m.thumbnailFileId);
    return base.isEmpty() ? QString() : base + QStringLiteral(".jpg");
}

QString AssetVideoWidget::videoPath(const Message& m) {
    return existingAssetPath(m);
}

bool AssetVideoWidget::isOwn() const {
    return !_message.senderId.isEmpty() && _message.senderId == Global::currentUserId;
}

void AssetVideoWidget::setMessage(const Message& message) {
    _message = message;
    refresh();
}

void AssetVideoWidget::refresh() {
    const QString& s = _message.assetStatus;
    _veilText.clear();
    // done without a file id still offers a download; failed shows an own video playable when its
    // file is present and plain otherwise, and another's video the failure tile; unknown statuses
    // show plain.
    if (is(s, "done")) {
        _look = _message.assetFileId.isEmpty() ? Look::TapToDownload : Look::Playable;
    } else if (is(s, "compressing")) {
        _look = Look::Veil;
        _veilText = l10n().compressing();
    } else if (is(s, "uploading")) {
        _look = Look::Veil;
        _veilText = l10n().uploading();
    } else if (is(s, "downloading")) {
        _look = Look::Veil;
        _veilText = l10n().downloading();
    } else if (is(s, "failed")) {
        _look = isOwn() ? (videoPath(_message).isEmpty() ? Look::Plain : Look::Playable) : Look::Failure;
    } else if (is(s, "none")) {
        _look = Look::TapToDownload;
    } else {
        _look = Look::Plain;
    }
    _spinner->setVisible(_look == Look::Veil);
    // The spinner's bottom sits at the middle of the box, leaving room for the veil text drawn 8
    // below it.
    _spinner->move((width() - _spinner->width()) / 2, height() / 2 - _spinner->height());
    setCursor(_look == Look::Playable || _look == Look::TapToDownload || _look == Look::Failure
                  ? Qt::PointingHandCursor
                  : Qt::ArrowCursor);
    const QString thumb = thumbnailPath(_message);
    // The thumbnail covers the box, so it is decoded wide enough to fill its height too.
    int pixels = static_cast<int>(std::max(width(), 1) * devicePixelRatioF());
    // A 400x300 thumbnail in a 200x300 box needs 300 * 400 / 300 = 400 to cover the height, so at
    // ratio 2 it decodes 800 wide instead of 400.
    if (const QSize own = thumb.isEmpty() ? QSize() : ImageDecoder::pixelSize(thumb);
        own.height() > 0 && width() > 0) {
        const double coverWidth = static_cast<double>(height()) * own.width() / own.height();
        pixels = static_cast<int>(std::max<double>(width(), coverWidth) * devicePixelRatioF());
    }
    const QString key = thumb + QString::number(pixels);
    // A thumbnail file that is missing clears both image and key, so when it appears later a fresh
    // decode starts.
    if (thumb.isEmpty() || !QFileInfo(thumb).isFile()) {
        _thumbnail = QImage();
        _thumbnailKey.clear();
    } else if (key != _thumbnailKey && width() > 0) {
        _thumbnailKey = key;
        // A reply is used only while its key is still current, so a decode for an older width or
        // thumbnail is dropped.
        ImageDecoder::decode(thumb, pixels, this, [this, key](QImage image) {
            if (key == _thumbnailKey) {
                _thumbnail = std::move(image);
                update();
            }
        });
    }
    update();
}

void AssetVideoWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void AssetVideoWidget::tap() {
    // Playable opens the player in a detached coroutine; TapToDownload and Failure ask for the
    // download again; Veil and Plain ignore taps.
    switch (_look) {
        case Look::Playable:
            runDetached(openPlayer(this, _message), "video player");
            return;
        case Look::TapToDownload:
        case Look::Failure:
            retryAssetDownload(_message.senderId, _message.clientMessageId);
            return;
        default:
            return;
    }
}

void AssetVideoWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AssetVideoWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens& t = Theme::of(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(clip);
    // The media background at 0.87, the fill used wherever no thumbnail is drawn.
    const QColor black87 = MediaPaint::faded(t.mediaBackground, 0.87);
    const QColor white = t.onMedia;
    auto thumbnailLayer = [&] {
        if (_thumbnail.isNull()) {
            p.fillRect(rect(), black87);
            return;
        }
        // Covers the box, cut at the sides as needed.
        const QSizeF size =
            QSizeF(_thumbnail.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                    _thumbnail);
    };
    QFont small = font();
    small.setPixelSize(12);
    p.setFont(small);
    const QPointF centre = QRectF(rect()).center();
    switch (_look) {
        case Look::Playable: {
            thumbnailLayer();
            p.setPen(Qt::NoPen);
            p.setBrush(MediaPaint::faded(t.mediaBackground, 0.45));
            // A translucent disc of radius 30 behind a 36-pixel play glyph at the centre.
            p.drawEllipse(centre, 30, 30);
            MediaPaint::glyph(p, MediaGlyph::Play, QRectF(centre.x() - 18, centre.y() - 18, 36, 36), white);
            break;
        }
        case Look::Veil:
            thumbnailLayer();
            p.fillRect(rect(), MediaPaint::faded(t.mediaBackground, 0.45));
            p.setPen(MediaPaint::faded(white, 0.7));
            p.drawText(QRectF(0, centre.y() + 8, width(), 20), Qt::AlignHCenter | Qt::AlignTop, _veilText);
            break;
        case Look::TapToDownload:
            p.fillRect(rect(), black87);
            MediaPaint::glyph(p, MediaGlyph::VideoCamera, QRectF(centre.x() - 22, centre.y() - 34, 44, 44),
                              MediaPaint::faded(white, 0.54));
            p.setPen(MediaPaint::faded(white, 0.54));
            p.drawText(QRectF(0, centre.y() + 16, width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                       l10n().tapToDownload());
            break;
        case Look::Failure: {
            p.fillRect(rect(), black87);
            QString error;
            try {
                const std::optional<MessageMetadata> meta = _message.parsedMetadata();
                error = meta ? meta->asset.failedErr : QString();
            } catch (const std::exception&) {
                // Unreadable metadata shows the tile without an error text.
            }
            // The error text fills the box above y - 16, elided to four times the box width so the
            // wrapped text runs to about four lines.
            qreal y = centre.y() - 40;
            if (!error.isEmpty()) {
                p.setPen(MediaPaint::faded(white, 0.6));
                const QRectF box(12, 12, width() - 24, y - 16);
                p.drawText(
                    box, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                    QFontMetrics(small).elidedText(error, Qt::ElideRight, static_cast<int>(box.width()) * 4));
            }
            // The retry symbol and text are drawn only when the video content has a file URL.
            if (!_message.parsedContent().video.fileUrl.isEmpty()) {
                MediaPaint::glyph(p, MediaGlyph::Refresh, QRectF(centre.x() - 20, y, 40, 40),
                                  MediaPaint::faded(white, 0.54));
                p.setPen(MediaPaint::faded(white, 0.7));
                p.drawText(QRectF(8, y + 46, width() - 16, 40),
                           Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                           l10n().downloadFailedTapRetry());
            }
            break;
        }
        case Look::Plain:
            p.fillRect(rect(), black87);
            MediaPaint::glyph(p, MediaGlyph::VideoCamera, QRectF(centre.x() - 24, centre.y() - 24, 48, 48),
                              MediaPaint::faded(white, 0.54));
            break;
    }
}
