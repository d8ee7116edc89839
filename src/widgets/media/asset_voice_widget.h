#pragma once

#include <QWidget>

#include "models/message.h"
#include "models/voice_content.h"

class Spinner;

// A voice message in its bubble: a round control, a thin progress bar and a time. It keeps nothing
// of its own: what it shows comes from the message and from the application's voice player, and it
// repaints whenever the player changes.
class AssetVoiceWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 36;

    AssetVoiceWidget(const Message& message, const VoiceContent& content, bool isMe,
                     QWidget* parent = nullptr);

    void setMessage(const Message& message, const VoiceContent& content, bool isMe);

    // What the view shows now (for tests and the gallery).
    bool isLoaded() const;
    bool isPlaying() const;
    // 0..1, in whole-second steps.
    double progress() const;
    QString timeText() const;

    // The control as the user taps it.
    void tapControl();

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void handleTap();
    void refresh();

    Message _message;
    VoiceContent _content;
    bool _isMe = false;
    bool _wasLoaded = false;  // loaded when last told of a change
    Spinner* _spinner;
};
