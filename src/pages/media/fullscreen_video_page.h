#pragma once

#include <QWidget>

#include "models/message.h"

class IconButton;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class Spinner;
class VideoFrameView;

// A video message full screen on black: our own controls (play and pause, also by Space; a seek
// slider with the times, which a press on the track, a drag or the arrow keys move; volume; a menu
// that saves the video unless it burns) over frames painted by a plain widget. Escape or the back
// control closes it. A file that is gone or cannot be played says so instead of spinning; one whose
// sound cannot be played plays without it and says so.
class FullscreenVideoPage : public QWidget {
    Q_OBJECT

public:
    enum class State { Loading, Playing, Paused, Ended, Missing, Broken };

    explicit FullscreenVideoPage(const Message& message, QWidget* parent = nullptr);
    ~FullscreenVideoPage() override;

    State state() const { return _state; }
    // The sound could not be played: the picture plays alone.
    bool silent() const { return _silent; }
    VideoFrameView* frameView() const { return _frames; }
    QMediaPlayer* player() const { return _player; }
    bool offersSave() const;
    // "00:03 / 00:10".
    QString timesText() const;

    void togglePlay();
    void saveVideo();
    void close();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showMenu();
    void failed();
    void playWithoutSound();
    void seekBy(qint64 ms);

    Message _message;
    QString _path;
    State _state = State::Loading;
    bool _silent = false;
    bool _retrying = false;
    QMediaPlayer* _player = nullptr;
    QAudioOutput* _audio = nullptr;
    VideoFrameView* _frames;
    Spinner* _spinner;
    QLabel* _notice;
    QLabel* _soundNotice;
    IconButton* _back;
    QWidget* _controls;
    QWidget* _playButton;
    QSlider* _seek;
    QSlider* _volume;
    QLabel* _times;
    QWidget* _menuButton;
};
