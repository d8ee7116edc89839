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
// slider with the times; volume; a menu that saves the video unless it burns) over frames painted
// by a plain widget. Escape or the back control closes it. A file that is gone or cannot be played
// says so instead of spinning.
class FullscreenVideoPage : public QWidget {
    Q_OBJECT

public:
    enum class State { Loading, Playing, Paused, Ended, Missing, Broken };

    explicit FullscreenVideoPage(const Message& message, QWidget* parent = nullptr);
    ~FullscreenVideoPage() override;

    State state() const { return _state; }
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

    Message _message;
    QString _path;
    State _state = State::Loading;
    QMediaPlayer* _player = nullptr;
    QAudioOutput* _audio = nullptr;
    VideoFrameView* _frames;
    Spinner* _spinner;
    QLabel* _notice;
    IconButton* _back;
    QWidget* _controls;
    QWidget* _playButton;
    QSlider* _seek;
    QSlider* _volume;
    QLabel* _times;
    QWidget* _menuButton;
};
