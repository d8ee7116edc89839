#include "pages/media/fullscreen_video_page.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QVideoSink>

#include "l10n/current_localizations.h"
#include "services/service_texts.h"
#include "services/voice_player_service.h"
#include "theme/theme.h"
#include "ui/icon_button.h"
#include "ui/menu_placement.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/ui_text.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/media_save.h"
#include "widgets/media/video_frame_view.h"

Q_LOGGING_CATEGORY(lcVideo, "corvane.video")

namespace {

constexpr int kBarHeight = 56;
constexpr int kControlsHeight = 48;

// A round control drawing one media symbol in the media colour.
class SymbolButton : public QWidget {
public:
    SymbolButton(std::function<MediaGlyph()> glyph, std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), _glyph(std::move(glyph)), _onPress(std::move(onPress)) {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        MediaPaint::glyph(p, _glyph(), QRectF(rect()).adjusted(7, 7, -7, -7), Theme::of(this).onMedia);
    }
    void mouseReleaseEvent(QMouseEvent*) override { _onPress(); }

private:
    std::function<MediaGlyph()> _glyph;
    std::function<void()> _onPress;
};

// Three dots: the options menu.
class MenuDots : public QWidget {
public:
    MenuDots(std::function<void()> onPress, QWidget* parent) : QWidget(parent), _onPress(std::move(onPress)) {
        setObjectName(QStringLiteral("videoMenu"));
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::of(this).onMedia);
        for (int i = -1; i <= 1; ++i) {
            p.drawEllipse(QPointF(width() / 2.0, height() / 2.0 + i * 6), 2, 2);
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { _onPress(); }

private:
    std::function<void()> _onPress;
};

}  // namespace

FullscreenVideoPage::FullscreenVideoPage(const Message& message, QWidget* parent)
    : QWidget(parent),
      _message(message),
      _path(AssetVideoWidget::videoPath(message)),
      _frames(new VideoFrameView(this)),
      _spinner(new Spinner(40, 3, this)),
      _notice(new QLabel(this)),
      _back(new IconButton(Icon::Back, 26, this)),
      _controls(new QWidget(this)) {
    setObjectName(QStringLiteral("fullscreenVideoPage"));
    setFocusPolicy(Qt::StrongFocus);
    const ThemeTokens& t = Theme::of(this);
    _spinner->setColor(t.onMedia);
    _back->setColor(t.onMedia);
    _back->setObjectName(QStringLiteral("videoBack"));
    connect(_back, &QAbstractButton::clicked, this, &FullscreenVideoPage::close);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, t.onMedia);
    _notice->setPalette(pal);
    _notice->setAlignment(Qt::AlignCenter);
    _notice->setWordWrap(true);
    _notice->hide();

    auto* row = new QHBoxLayout(_controls);
    row->setContentsMargins(12, 0, 12, 0);
    _playButton =
        new SymbolButton([this] { return _state == State::Playing ? MediaGlyph::Pause : MediaGlyph::Play; },
                         [this] { togglePlay(); }, _controls);
    _playButton->setObjectName(QStringLiteral("videoPlayPause"));
    _seek = new QSlider(Qt::Horizontal, _controls);
    _seek->setObjectName(QStringLiteral("videoSeek"));
    _times = new QLabel(_controls);
    _times->setPalette(pal);
    _volume = new QSlider(Qt::Horizontal, _controls);
    _volume->setObjectName(QStringLiteral("videoVolume"));
    _volume->setRange(0, 100);
    _volume->setValue(100);
    _volume->setFixedWidth(90);
    _menuButton = new MenuDots([this] { showMenu(); }, _controls);
    row->addWidget(_playButton);
    row->addWidget(_seek, 1);
    row->addWidget(_times);
    row->addWidget(_volume);
    row->addWidget(_menuButton);

    if (_path.isEmpty()) {
        _state = State::Missing;
        refresh();
        return;
    }
    // One thing sounds at a time.
    VoicePlayerService::instance().yieldToOtherSound();
    _player = new QMediaPlayer(this);
    _audio = new QAudioOutput(this);
    _player->setAudioOutput(_audio);
    _player->setVideoOutput(_frames->sink());
    connect(_volume, &QSlider::valueChanged, this, [this](int v) { _audio->setVolume(v / 100.0f); });
    connect(_seek, &QSlider::sliderMoved, this, [this](int ms) { _player->setPosition(ms); });
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        _seek->setRange(0, static_cast<int>(ms));
        refresh();
    });
    connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!_seek->isSliderDown()) {
            _seek->setValue(static_cast<int>(ms));
        }
        refresh();
    });
    connect(_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        if (_state == State::Broken) {
            return;
        }
        _state = s == QMediaPlayer::PlayingState                      ? State::Playing
                 : _player->mediaStatus() == QMediaPlayer::EndOfMedia ? State::Ended
                 : s == QMediaPlayer::PausedState                     ? State::Paused
                                                                      : _state;
        refresh();
    });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::InvalidMedia) {
            _state = State::Broken;
        } else if (s == QMediaPlayer::EndOfMedia) {
            _state = State::Ended;
        }
        refresh();
    });
    connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        qCDebug(lcVideo) << "video not playable:" << text;
        _state = State::Broken;
        refresh();
    });
    _player->setSource(QUrl::fromLocalFile(_path));
    _player->play();
    refresh();
    followLanguage(this, [this] { refresh(); });
}

FullscreenVideoPage::~FullscreenVideoPage() {
    if (_player != nullptr) {
        _player->stop();
        _player->setVideoOutput(static_cast<QObject*>(nullptr));
    }
}

bool FullscreenVideoPage::offersSave() const {
    // A burn video stays in the chat: nothing of it is written anywhere else.
    return _message.parsedContent().burnTtl < 1;
}

QString FullscreenVideoPage::timesText() const {
    const qint64 position = _player != nullptr ? _player->position() : 0;
    const qint64 duration = _player != nullptr ? _player->duration() : 0;
    return MediaPaint::formatSeconds(position / 1000) + QStringLiteral(" / ") +
           MediaPaint::formatSeconds(duration / 1000);
}

void FullscreenVideoPage::refresh() {
    const bool failed = _state == State::Missing || _state == State::Broken;
    _spinner->setVisible(_state == State::Loading);
    _frames->setBroken(_state == State::Broken);
    _notice->setVisible(_state == State::Missing);
    _notice->setText(_state == State::Missing ? ServiceTexts::localFileNotFound() : QString());
    _controls->setVisible(!failed);
    _menuButton->setVisible(offersSave());
    _times->setText(timesText());
    _playButton->update();
}

void FullscreenVideoPage::togglePlay() {
    if (_player == nullptr || _state == State::Broken) {
        return;
    }
    if (_player->playbackState() == QMediaPlayer::PlayingState) {
        _player->pause();
    } else {
        VoicePlayerService::instance().yieldToOtherSound();
        _player->play();
    }
}

void FullscreenVideoPage::showMenu() {
    if (!offersSave()) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(l10n().saveVideo(), this, &FullscreenVideoPage::saveVideo);
    menu->popup(menuPositionAbove(_menuButton, menu->sizeHint()));
}

void FullscreenVideoPage::saveVideo() {
    if (!offersSave()) {
        return;
    }
    startMediaSave(this, _path, QStringLiteral(".mp4"));
}

void FullscreenVideoPage::close() {
    if (_player != nullptr) {
        _player->stop();
    }
    if (Navigator* nav = Navigator::of(this); nav != nullptr && nav->top() == this) {
        nav->pop();
    }
}

void FullscreenVideoPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        togglePlay();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullscreenVideoPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void FullscreenVideoPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::of(this).mediaBackground);
}

void FullscreenVideoPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize back = _back->sizeHint();
    _back->setGeometry(8, (kBarHeight - back.height()) / 2, back.width(), back.height());
    const int bottom = 16;
    _controls->setGeometry(0, height() - bottom - kControlsHeight, width(), kControlsHeight);
    _frames->setGeometry(0, kBarHeight, width(), height() - kBarHeight - bottom - kControlsHeight);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _notice->setGeometry(24, height() / 2 - 30, width() - 48, 60);
}
