#pragma once

#include <QImage>
#include <QSet>
#include <QSize>
#include <QWidget>

#include "models/message.h"
#include "models/video_content.h"

class Spinner;

// A video message in its bubble: its thumbnail with a play symbol once the file is on the device, or
// its transfer state. A tap opens the full-screen player; a burn video is protected from capture
// while the player is open and reported read once, after the player closed. A video without a
// thumbnail gets one made when it is first opened.
class AssetVideoWidget : public QWidget {
    Q_OBJECT

public:
    enum class Look { Playable, Veil, TapToDownload, Failure, Plain };

    explicit AssetVideoWidget(const Message& message, QWidget* parent = nullptr);
    void setMessage(const Message& message);

    Look look() const { return _look; }
    // The veil's text ("Compressing...", "Uploading", "Downloading").
    QString veilText() const { return _veilText; }

    // The box for a video of the declared size when the bubble allows `maxWidth`: never wider than
    // tall, at most 300 x 480.
    static QSize boxSize(const VideoContent& video, int maxWidth);
    // The thumbnail file of the message ("" when it has no thumbnail file id) and its video file
    // ("" when neither the path with nor the one without the extension holds a file).
    static QString thumbnailPath(const Message& message);
    static QString videoPath(const Message& message);

    // A tap, as the user makes it.
    void tap();

    // Burn videos already reported read in this run (tests only).
    static void resetForTest();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    bool isOwn() const;

    Message _message;
    Look _look = Look::Plain;
    QString _veilText;
    QImage _thumbnail;
    QString _thumbnailKey;
    Spinner* _spinner;
};
