#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QWidget>
#include <memory>

#include "common/subscription.h"
#include "platform/screen_capture_protection.h"
#include "widgets/media/gallery_image.h"

class IconButton;
class QLabel;
class QVariantAnimation;
class ZoomableImage;

// The full-screen gallery: pictures on black, one at a time, paged by the arrow keys, by dragging or the
// horizontal wheel and by the previous and next controls at its edges, zoomable, with a counter and a
// save control. In burn mode the window is protected from capture while it is open,
// nothing can be saved, and a burn report naming one of its pictures closes it.
class FullScreenGalleryPage : public QWidget {
    Q_OBJECT

public:
    FullScreenGalleryPage(QList<GalleryImage> images, int initialIndex, bool isBurn,
                          QWidget* parent = nullptr);
    ~FullScreenGalleryPage() override;

    int currentIndex() const { return _currentIndex; }
    int count() const { return static_cast<int>(_images.size()); }
    bool isBurn() const { return _isBurn; }
    // "2 / 5", empty with fewer than two pictures.
    QString counterText() const;
    bool offersSave() const;
    // Whether the current picture could not be decoded.
    bool currentFailed() const { return _failed.value(_currentIndex, false); }
    // Whether the current picture is decoded and shown.
    bool currentDecoded() const { return _decoded.contains(_currentIndex); }
    // Whether something of the current picture shows: its decode at screen size, or a smaller copy
    // standing in until that is read.
    bool currentShown() const {
        return currentDecoded() || (_previewIndex == _currentIndex && !_preview.isNull());
    }
    ZoomableImage* imageArea() const { return _area; }

    // Page to the next or previous picture, sliding (250 ms); nothing at either end.
    void showNext();
    void showPrevious();
    // Whether a page change is still sliding.
    bool isPaging() const;
    // Saves the current picture into Downloads.
    void saveCurrent();
    void close();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showCurrent();
    void page(int step);
    void placeArea(qreal progress);
    void refreshArrows();
    void decodeAround();
    // Drops the cached decode of page `index` at `width` unless a page still kept shows the same file.
    void forgetDecode(int index, int width) const;
    void requestPreview();
    int decodeWidth() const;

    QList<GalleryImage> _images;
    int _currentIndex = 0;
    bool _isBurn = false;
    // Decoded pictures of the current page and its neighbours only.
    QMap<int, QImage> _decoded;
    // The width each of them was decoded at.
    QMap<int, int> _decodedWidths;
    QMap<int, bool> _failed;
    // A smaller copy of the picture at `_previewIndex`, shown until its own decode arrives.
    int _previewIndex = -1;
    QImage _preview;
    std::unique_ptr<ScreenCaptureProtection::Token> _protection;
    Subscription _burnEvents;
    ZoomableImage* _area;
    IconButton* _back;
    IconButton* _save;
    IconButton* _previous;
    IconButton* _next;
    QLabel* _counter;
    // The page that leaves while the next one slides in, and the direction it goes.
    QWidget* _leaving;
    QVariantAnimation* _slide;
    int _slideStep = 0;
};

// Opens the gallery over the whole window, fading in; nothing is handed back when it closes.
void openImageGallery(QWidget* context, QList<GalleryImage> images, int initialIndex, bool isBurn = false);

// The burned asset file ids an assetBurned event names (its payload is a JSON list of ids).
QStringList burnedFileIds(const QString& payload);
