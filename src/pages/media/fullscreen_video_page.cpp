#include "pages/media/fullscreen_video_page.h"

#include <QApplication>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <QVideoSink>
#include <algorithm>

#include "l10n/current_localizations.h"
#include "services/service_texts.h"
#include "services/voice_player_service.h"
#include "theme/theme.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/menu_placement.h"
#include "ui/navigator.h"
#include "ui/popup_menu_marks.h"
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
// What one arrow key moves the position by.
constexpr int kStepMs = 5000;

// A round control of the bar: pressed by a click, or by Return or Space once Tab has brought the
// keyboard to it (a click leaves the keyboard with the page, whose keys seek and pause).
class BarControl : public QWidget {
public:
    BarControl(std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), _onPress(std::move(onPress)) {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        FocusRing::track(this);
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { _onPress(); }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            _onPress();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> _onPress;
};

// A round control drawing one media symbol in the media colour.
class SymbolButton : public BarControl {
public:
    SymbolButton(std::function<MediaGlyph()> glyph, std::function<void()> onPress, QWidget* parent)
        : BarControl(std::move(onPress), parent), _glyph(std::move(glyph)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        MediaPaint::glyph(p, _glyph(), QRectF(rect()).adjusted(7, 7, -7, -7), Theme::of(this).onMedia);
        FocusRing::paint(p, this, width() / 2.0);
    }

private:
    std::function<MediaGlyph()> _glyph;
};

// The seek track: a press on the track moves the position there (and a drag goes on from it), as on
// every media player, instead of stepping a page towards the press.
class SeekSlider : public QSlider {
public:
    explicit SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect handle =
                style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            if (!handle.contains(event->position().toPoint())) {
                const QRect groove =
                    style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
                const int span = std::max(1, groove.width() - handle.width());
                const int x = qRound(event->position().x()) - groove.x() - handle.width() / 2;
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x, 0, span), span,
                                                         opt.upsideDown));
            }
        }
        // The handle is under the pointer now: the press goes on as the start of a drag.
        QSlider::mousePressEvent(event);
    }
};

// Three dots: the options menu.
class MenuDots : public BarControl {
public:
    MenuDots(std::function<void()> onPress, QWidget* parent) : BarControl(std::move(onPress), parent) {
        setObjectName(QStringLiteral("videoMenu"));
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
        FocusRing::paint(p, this, width() / 2.0);
    }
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
    // The page takes the keyboard for its keys when it opens, but is no Tab stop: Tab goes round its
    // controls only.
    setFocusPolicy(Qt::ClickFocus);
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
    _soundNotice = new QLabel(this);
    _soundNotice->setObjectName(QStringLiteral("videoNoSound"));
    _soundNotice->setPalette(pal);
    _soundNotice->setAlignment(Qt::AlignCenter);
    _soundNotice->hide();

    auto* row = new QHBoxLayout(_controls);
    row->setContentsMargins(12, 0, 12, 0);
    _playButton =
        new SymbolButton([this] { return _state == State::Playing ? MediaGlyph::Pause : MediaGlyph::Play; },
                         [this] { togglePlay(); }, _controls);
    _playButton->setObjectName(QStringLiteral("videoPlayPause"));
    _seek = new SeekSlider(_controls);
    // Tab reaches it; a click or a drag leaves the keyboard with the page, whose keys seek and pause.
    _seek->setFocusPolicy(Qt::TabFocus);
    FocusRing::trackOver(_seek);
    _seek->setObjectName(QStringLiteral("videoSeek"));
    _seek->setSingleStep(kStepMs);
    _seek->setPageStep(kStepMs * 2);
    _times = new QLabel(_controls);
    _times->setPalette(pal);
    _volume = new QSlider(Qt::Horizontal, _controls);
    _volume->setFocusPolicy(Qt::TabFocus);
    FocusRing::trackOver(_volume);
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
    // Every change the user makes (a press on the track, a drag, the keys, the wheel) seeks; the
    // player's own progress moves the slider with its signals blocked.
    connect(_seek, &QSlider::valueChanged, this, [this](int ms) { _player->setPosition(ms); });
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        // A range that clamps the value is no seek of the user's.
        const QSignalBlocker quiet(_seek);
        _seek->setRange(0, static_cast<int>(ms));
        refresh();
    });
    connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!_seek->isSliderDown()) {
            const QSignalBlocker quiet(_seek);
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
            failed();
            return;
        }
        if (s == QMediaPlayer::EndOfMedia) {
            _state = State::Ended;
        }
        refresh();
    });
    connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        qCDebug(lcVideo) << "video not playable:" << text;
        failed();
    });
    _player->setSource(QUrl::fromLocalFile(_path));
    _player->play();
    refresh();
    followLanguage(this, [this] { refresh(); });
}

void FullscreenVideoPage::failed() {
    if (_state == State::Broken || _retrying) {
        return;
    }
    // The fault may be the sound's alone (no sound device, a busy one): the picture is tried once more
    // without sound before the video counts as broken.
    if (!_silent) {
        playWithoutSound();
        return;
    }
    _state = State::Broken;
    refresh();
}

void FullscreenVideoPage::playWithoutSound() {
    _silent = true;
    _state = State::Loading;
    // Resetting the source reports the old one's end: nothing of that is a fault of the new try.
    _retrying = true;
    _player->stop();
    _player->setAudioOutput(nullptr);
    _player->setSource(QUrl());
    _retrying = false;
    _player->setSource(QUrl::fromLocalFile(_path));
    _player->play();
    refresh();
}

void FullscreenVideoPage::seekBy(qint64 ms) {
    if (_player == nullptr || _state == State::Broken || _player->duration() <= 0) {
        return;
    }
    _player->setPosition(std::clamp<qint64>(_player->position() + ms, 0, _player->duration()));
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
    _soundNotice->setVisible(_silent && !failed);
    _soundNotice->setText(_silent ? l10n().videoWithoutSound() : QString());
    // A control that had the keyboard hands it to the page before it goes: hidden, it would pass it
    // on to whatever comes next, and the first Escape would go there instead of closing the page.
    if (failed && _controls->isAncestorOf(QApplication::focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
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
    PopupMenuMarks::track(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(literalLabel(l10n().saveVideo()), this, &FullscreenVideoPage::saveVideo);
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
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        seekBy(event->key() == Qt::Key_Left ? -kStepMs : kStepMs);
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
    _soundNotice->setGeometry(56, 0, std::max(0, width() - 112), kBarHeight);
}
