#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "models/message.h"
#include "widgets/media/gallery_image.h"

class Spinner;

// A picture message in its bubble: the decoded local file, or a tile for its transfer state. The
// picture is decoded off the GUI thread at the width shown; a tap on a shown picture opens it alone
// through `openGallery` (protected when it burns); without one the tap opens nothing.
class AssetImageWidget : public QWidget {
    Q_OBJECT

public:
    enum class Look {
        Picture,            // the decoded picture
        Uploading,          // the picture under a veil with a spinner
        Spinner,            // a grey box with a spinner
        LoadFailed,         // "Image load failed", no tap
        Retry,              // "Download failed, tap to retry"
        TapToDownload,      // "Tap to download"
        PicturePlaceholder  // a grey box with a picture symbol
    };

    explicit AssetImageWidget(const Message& message, OpenGallery openGallery = {},
                              QWidget* parent = nullptr);

    void setMessage(const Message& message, OpenGallery openGallery = {});
    Look look() const { return _look; }
    // The decoded picture now shown (null while decoding or failed).
    const QImage& picture() const { return _image; }
    bool isDecoding() const { return _decoding; }

    // What the view shows for the message by its transfer state and its file, before any decoding.
    static Look lookFor(const Message& message);
    // The box for a picture message when the bubble allows `maxWidth`, in a window `windowHeight`
    // high: tiles 160 wide, a picture being uploaded as wide as it declared, else the width allowed.
    static QSize boxSizeFor(const Message& message, int maxWidth, int windowHeight);
    // The height of that box.
    static int boxHeightFor(const Message& message, int width, int windowHeight);

    // A tap on the view, as the user makes it.
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void requestDecode();
    QString localPath() const;
    // The width shown, in device pixels, and what a decode for it is known by.
    int shownPixels() const;
    QString decodeKey() const;

    Message _message;
    OpenGallery _openGallery;
    Look _look = Look::PicturePlaceholder;
    QImage _image;
    bool _decodeFailed = false;
    bool _decoding = false;
    QString _decodedKey;
    quint64 _generation = 0;
    Spinner* _spinner;
};
