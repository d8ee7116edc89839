/*
 * Draws one voice message as a round control, a thin progress track and a time label. It keeps
 * only the message, its content, which side sent it and one flag; everything about playback is
 * read from the shared VoicePlayerService each time it is needed. The constructor subscribes to
 * the player's change signal and then binds the message through setMessage, which refreshes the
 * spinner and cursor. A left click on the control goes through tapControl, which retries a failed
 * download or hands a downloaded file to handleTap to start, pause or resume it.
 */
#include "widgets/media/asset_voice_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>

#include "services/voice_player_service.h"
#include "theme/theme.h"
#include "ui/spinner.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/media_paths.h"

namespace {

// Side of the round control at the left, which also bounds the click area in mouseReleaseEvent and
// the box the spinner is centred in.
constexpr int kControl = 36;
constexpr int kGap = 8;

// Compares a status with an ASCII literal without building a QString for it.
bool is(const QString& value, const char* text) {
    return value == QLatin1String(text);
}

}  // namespace

AssetVoiceWidget::AssetVoiceWidget(const Message& message, const VoiceContent& content, bool isMe,
                                   QWidget* parent)
    : QWidget(parent), _spinner(new Spinner(16, 2, this)) {
    setObjectName(QStringLiteral("assetVoiceWidget"));
    setFixedSize(kWidth, kHeight);
    // Centres the 16-pixel spinner in the control: (36 - 16) / 2 = 10 pixels from the left and,
    // with kHeight 36, from the top.
    _spinner->move((kControl - 16) / 2, (kHeight - 16) / 2);
    // Every view hears every change of the one player; only the loaded message's view (and the one that
    // just stopped being it) has anything new to show, so a tick repaints one view, not the whole chat.
    connect(&VoicePlayerService::instance(), &VoicePlayerService::changed, this, [this] {
        const bool loaded = isLoaded();
        if (loaded || _wasLoaded) {
            // The view that just lost the player repaints once more to reset its bar and time;
            // after that its flag is false and it stays quiet.
            _wasLoaded = loaded;
            update();
        }
    });
    setMessage(message, content, isMe);
}

void AssetVoiceWidget::setMessage(const Message& message, const VoiceContent& content, bool isMe) {
    _message = message;
    _content = content;
    _isMe = isMe;
    // Rebinding must reset the flag, or the next change would be judged against the message this
    // view showed before.
    _wasLoaded = isLoaded();
    refresh();
}

void AssetVoiceWidget::refresh() {
    const ThemeTokens& t = Theme::of(this);
    _spinner->setColor(_isMe ? t.onPrimary : t.primary);
    _spinner->setVisible(is(_message.assetStatus, "downloading"));
    // The pointer cursor appears in exactly the two states in which tapControl acts: a failed
    // download or a downloaded file with an id.
    setCursor(is(_message.assetStatus, "failed") ||
                      (is(_message.assetStatus, "done") && !_message.assetFileId.isEmpty())
                  ? Qt::PointingHandCursor
                  : Qt::ArrowCursor);
    update();
}

bool AssetVoiceWidget::isLoaded() const {
    // Loaded means the player holds this message's client id, whether it plays or is paused.
    return VoicePlayerService::instance().currentMessageId() == _message.clientMessageId;
}

bool AssetVoiceWidget::isPlaying() const {
    return isLoaded() && VoicePlayerService::instance().isPlaying();
}

double AssetVoiceWidget::progress() const {
    const VoicePlayerService& s = VoicePlayerService::instance();
    // Both times are cut to whole seconds before dividing: 4500 ms of 10900 ms gives 4 / 10 = 0.4;
    // a player duration under one second gives 0.
    const qint64 duration = s.durationMs() / 1000;
    if (!isLoaded() || duration < 1) {
        return 0;
    }
    return std::clamp(static_cast<double>(s.positionMs() / 1000) / static_cast<double>(duration), 0.0, 1.0);
}

QString AssetVoiceWidget::timeText() const {
    if (!isLoaded()) {
        return MediaPaint::formatSeconds(_content.duration);
    }
    const VoicePlayerService& s = VoicePlayerService::instance();
    // Counts down once loaded: 10900 - 4500 ms leaves 6 seconds; the clamp shows 0 when the
    // position passes the end.
    return MediaPaint::formatSeconds(std::clamp<qint64>((s.durationMs() - s.positionMs()) / 1000, 0, 99999));
}

void AssetVoiceWidget::tapControl() {
    if (is(_message.assetStatus, "done") && !_message.assetFileId.isEmpty()) {
        handleTap();
    } else if (is(_message.assetStatus, "failed")) {
        retryAssetDownload(_message.senderId, _message.clientMessageId);
    }
}

void AssetVoiceWidget::handleTap() {
    // The download checks are repeated here, so this method still does nothing on an asset that is
    // not ready.
    if (!is(_message.assetStatus, "done") || _message.assetFileId.isEmpty()) {
        return;
    }
    if (_message.messageType() != MessageType::voice) {
        // A voice view bound to another kind is a fault of its host; said in every build.
        std::fprintf(stderr, "a tap on a message that is no voice was stopped: %s\n",
                     qPrintable(_message.clientMessageId));
        return;
    }
    VoicePlayerService& s = VoicePlayerService::instance();
    const QString path = messageAssetPathWith(_message, _content.fileExt);
    // A tap on the loaded message toggles pause and resume; any other message replaces what the
    // player held, with the content's seconds passed as milliseconds.
    if (isLoaded()) {
        if (s.isPlaying()) {
            s.pause();
        } else {
            s.resume();
        }
        return;
    }
    s.play(path, _message.clientMessageId, static_cast<qint64>(_content.duration) * 1000);
}

void AssetVoiceWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the control or with another button goes to the base class, so a parent can
    // still handle it.
    if (event->button() == Qt::LeftButton &&
        QRect(0, 0, kControl, kHeight).contains(event->position().toPoint())) {
        tapControl();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AssetVoiceWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens& t = Theme::of(this);
    const QColor symbol = _isMe ? t.onPrimary : t.onSurface;
    const QColor disc = _isMe ? MediaPaint::faded(t.onPrimary, 0.2) : t.inputFill;
    const QColor bar = _isMe ? t.onPrimary : t.primary;
    const QColor track = _isMe ? MediaPaint::faded(t.onPrimary, 0.3) : t.outlineVariant;
    const QColor time = _isMe ? MediaPaint::faded(t.onPrimary, 0.75) : t.onSurfaceVariant;

    const QRectF circle(0, (height() - kControl) / 2.0, kControl, kControl);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(circle);
    const QString& status = _message.assetStatus;
    // While downloading, the spinner fills the disc and no glyph is drawn; any other status
    // without a match shows an 18-pixel hourglass.
    if (!is(status, "downloading")) {
        MediaGlyph g = MediaGlyph::Hourglass;
        int size = 18;
        if (is(status, "failed")) {
            g = MediaGlyph::Refresh;
        } else if (is(status, "done")) {
            g = isPlaying() ? MediaGlyph::Pause : MediaGlyph::Play;
            size = 22;
        }
        MediaPaint::glyph(
            p, g, QRectF(circle.center().x() - size / 2.0, circle.center().y() - size / 2.0, size, size),
            symbol);
    }

    const qreal left = kControl + kGap;
    const qreal room = width() - left;
    QFont f = font();
    f.setPixelSize(11);
    const QFontMetricsF fm(f);
    // The column is a 3-pixel track, a 4-pixel gap and one line of 11-pixel text, centred as a
    // whole; the text starts at top + 7.
    const qreal columnH = 3 + 4 + fm.height();
    const qreal top = (height() - columnH) / 2;
    QPainterPath trackPath;
    trackPath.addRoundedRect(QRectF(left, top, room, 3), 1.5, 1.5);
    p.fillPath(trackPath, track);
    const double value = progress();
    if (value > 0) {
        QPainterPath fill;
        // The fill grows with progress: with room 180 - 44 = 136 pixels, a progress of 0.4 fills
        // 54.4 pixels.
        fill.addRoundedRect(QRectF(left, top, room * value, 3), 1.5, 1.5);
        p.fillPath(fill, bar);
    }
    p.setFont(f);
    p.setPen(time);
    p.drawText(QRectF(left, top + 7, room, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, timeText());
}
