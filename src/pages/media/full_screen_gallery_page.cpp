/*
 * Shows a list of images full screen and moves between them with a sliding animation.
 * `showCurrent` sets the counter and shows the full decode, or a small preview until that decode
 * arrives. It then calls `decodeAround`, which keeps decodes only for the current index and its
 * two neighbours and requests missing ones from ImageDecoder at window width. `page` grabs the
 * outgoing picture into a LeavingPage still, switches the index, and lets `_slide` drive
 * `placeArea` from 0 to 1. In burn mode a capture-protection token and a burn-event subscription
 * are held until `close`, which also takes the page off its navigator.
 */
#include "pages/media/full_screen_gallery_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include <cmath>

#include "common/event_bus.h"
#include "l10n/current_localizations.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/icon_button.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "widgets/media/image_decoder.h"
#include "widgets/media/media_save.h"
#include "widgets/zoomable_image.h"

namespace {
// Height of the top bar kept clear above the image area, size of the icon controls, and length of
// a page slide.
constexpr int kBarHeight = 56;
constexpr int kControl = 26;
constexpr int kPageMs = 250;

// The picture that leaves during a page change: a still of it, moved aside as the next one comes in.
class LeavingPage : public QWidget {
public:
    explicit LeavingPage(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("galleryLeavingPage"));
        // The still never takes clicks or drags, so they keep reaching the image area underneath
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setStill(QPixmap still) {
        _still = std::move(still);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, 0, _still);
    }

private:
    QPixmap _still;
};

}  // namespace

// A payload that is not a JSON array yields an empty list, and non-string or empty entries are
// skipped: `["a", "", 3]` gives `["a"]`.
QStringList burnedFileIds(const QString& payload) {
    QStringList ids;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8());
    if (doc.isArray()) {
        for (const QJsonValue& v : doc.array()) {
            if (v.isString() && !v.toString().isEmpty()) {
                ids.append(v.toString());
            }
        }
    }
    return ids;
}

FullScreenGalleryPage::FullScreenGalleryPage(QList<GalleryImage> images, int initialIndex, bool isBurn,
                                             QWidget* parent)
    : QWidget(parent),
      _images(std::move(images)),
      _currentIndex(std::clamp(initialIndex, 0, std::max(0, static_cast<int>(_images.size()) - 1))),
      _isBurn(isBurn),
      _area(new ZoomableImage(this)),
      _back(new IconButton(Icon::Back, kControl, this)),
      _save(new IconButton(Icon::Download, kControl, this)),
      _previous(new IconButton(Icon::Back, kControl, this)),
      _next(new IconButton(Icon::Forward, kControl, this)),
      _counter(new QLabel(this)),
      _leaving(new LeavingPage(this)),
      _slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("fullScreenGalleryPage"));
    // The page takes the keyboard for its keys when it opens, but is no Tab stop: Tab goes round its
    // controls only.
    setFocusPolicy(Qt::ClickFocus);
    const ThemeTokens& t = Theme::of(this);
    _back->setObjectName(QStringLiteral("galleryBack"));
    _save->setObjectName(QStringLiteral("gallerySave"));
    _save->setToolTip(l10n().saveImage());
    _back->setColor(t.onMedia);
    _save->setColor(t.onMedia);
    _save->setVisible(!_isBurn);
    _counter->setObjectName(QStringLiteral("galleryCounter"));
    QFont f = font();
    f.setPixelSize(16);
    _counter->setFont(f);
    QPalette pal = _counter->palette();
    QColor counterColor = t.onMedia;
    counterColor.setAlphaF(0.7);
    pal.setColor(QPalette::WindowText, counterColor);
    _counter->setPalette(pal);
    _counter->setAlignment(Qt::AlignCenter);
    connect(_back, &QAbstractButton::clicked, this, &FullScreenGalleryPage::close);
    connect(_save, &QAbstractButton::clicked, this, &FullScreenGalleryPage::saveCurrent);
    connect(_area, &ZoomableImage::tapped, this, &FullScreenGalleryPage::close);
    // Drag and wheel paging are only turned on when there is somewhere to page to.
    _area->setPageable(_images.size() > 1);
    connect(_area, &ZoomableImage::pageRequested, this, [this](int step) { page(step); });
    _previous->setObjectName(QStringLiteral("galleryPrevious"));
    _next->setObjectName(QStringLiteral("galleryNext"));
    _previous->setColor(t.onMedia);
    _next->setColor(t.onMedia);
    connect(_previous, &QAbstractButton::clicked, this, &FullScreenGalleryPage::showPrevious);
    connect(_next, &QAbstractButton::clicked, this, &FullScreenGalleryPage::showNext);
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    _slide->setDuration(kPageMs);
    _slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { placeArea(v.toReal()); });
    // When the slide ends the still is hidden and its pixmap dropped, and the area is set to its
    // final place.
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        _leaving->hide();
        static_cast<LeavingPage*>(_leaving)->setStill(QPixmap());
        placeArea(1.0);
    });
    if (_isBurn) {
        // The token is kept until close() resets it, so capture stays blocked for as long as the
        // gallery is shown.
        _protection = ScreenCaptureProtection::acquire();
        _burnEvents = listenGlobalEvents([this](const GlobalEvent& event) {
            if (event.type != GlobalEventType::assetBurned) {
                return;
            }
            // Any listed id that matches any image closes the page. The return stops the loops
            // right after close().
            for (const QString& id : burnedFileIds(event.text())) {
                for (const GalleryImage& image : _images) {
                    // Pictures without a file id ("") are never closed by a report.
                    if (!image.fileId.isEmpty() && image.fileId == id) {
                        close();
                        return;
                    }
                }
            }
        });
    }
    // Here the page has no window yet, so decodeAround only prunes; the real decodes start in
    // showEvent.
    showCurrent();
    refreshArrows();
}

FullScreenGalleryPage::~FullScreenGalleryPage() = default;

QString FullScreenGalleryPage::counterText() const {
    if (_images.size() < 2) {
        return {};
    }
    // Index 1 of 5 images reads "2 / 5".
    return QString::number(_currentIndex + 1) + QStringLiteral(" / ") + QString::number(_images.size());
}

bool FullScreenGalleryPage::offersSave() const {
    return !_isBurn;
}

int FullScreenGalleryPage::decodeWidth() const {
    const QWidget* w = window() != nullptr ? window() : this;
    // Decodes are sized to the window in device pixels, never below 320 logical px. A 1280 px
    // window at ratio 2 decodes at 2560.
    return static_cast<int>(std::max(w->width(), 320) * devicePixelRatioF());
}

void FullScreenGalleryPage::forgetDecode(int index, int width) const {
    // The same file may be another page of the gallery still kept.
    const QString& path = _images[index].path;
    // Only indices within one of the current one are kept, and forgetDecode is only called for
    // indices outside that window. So a match here means the same file is still shown nearby and
    // its cache entry must stay.
    for (int i = _currentIndex - 1; i <= _currentIndex + 1; ++i) {
        if (i >= 0 && i < _images.size() && _images[i].path == path) {
            return;
        }
    }
    ImageDecoder::forget(path, width);
}

void FullScreenGalleryPage::decodeAround() {
    const int width = decodeWidth();
    // Only the current picture and its neighbours stay decoded, so a long gallery holds three; a
    // screen-sized decode left behind leaves the shared cache too, where it would only push out the
    // small ones of the chat's bubbles.
    for (auto it = _decoded.begin(); it != _decoded.end();) {
        // With current index 5, entries 3 and 7 are dropped and 4, 5 and 6 kept. `take` removes
        // the width in step with the erased decode.
        if (std::abs(it.key() - _currentIndex) > 1) {
            forgetDecode(it.key(), _decodedWidths.take(it.key()));
            it = _decoded.erase(it);
        } else {
            it = std::next(it);
        }
    }
    // Not before the page is in its window: until then its width is not the one it is shown at.
    if (window() == this) {
        return;
    }
    for (int i = _currentIndex - 1; i <= _currentIndex + 1; ++i) {
        if (i < 0 || i >= _images.size() || _decoded.contains(i) || _failed.contains(i)) {
            continue;
        }
        // The current picture is asked for with Now urgency, its neighbours with Normal. The width
        // is captured so a later forget targets the same cache entry.
        ImageDecoder::decode(
            _images[i].path, width, this,
            [this, i, width](QImage image) {
                // A result for an index outside the window is neither stored nor shown.
                if (std::abs(i - _currentIndex) > 1) {
                    // Paged past while it was read.
                    forgetDecode(i, width);
                    return;
                }
                if (image.isNull()) {
                    // A failure is remembered, so the check above never asks for this index again.
                    _failed.insert(i, true);
                } else {
                    _decoded.insert(i, image);
                    _decodedWidths.insert(i, width);
                }
                // Only the current page's result redraws. The preview is dropped because the full
                // decode now replaces it.
                if (i == _currentIndex) {
                    _preview = QImage();
                    _previewIndex = -1;
                    showCurrent();
                }
            },
            i == _currentIndex ? ImageDecoder::Urgency::Now : ImageDecoder::Urgency::Normal);
    }
}

void FullScreenGalleryPage::requestPreview() {
    const int i = _currentIndex;
    // A preview is asked for at most once per index, and not at all once a full decode or a
    // failure is known.
    if (_decoded.contains(i) || _failed.contains(i) || _previewIndex == i) {
        return;
    }
    _previewIndex = i;
    _preview = QImage();
    // May answer at once from the cache: it only sets the picture, never re-enters showCurrent().
    ImageDecoder::decodePreview(_images[i].path, this, [this, i](QImage image) {
        // A late preview is ignored if the user has paged away, a newer request has taken
        // `_previewIndex`, the full decode already arrived, or the preview came back empty.
        if (i != _currentIndex || _previewIndex != i || _decoded.contains(i) || image.isNull()) {
            return;
        }
        _preview = std::move(image);
        _area->setImage(_preview);
    });
}

void FullScreenGalleryPage::showCurrent() {
    _counter->setText(counterText());
    // With no images the counter is cleared and the area shows its broken state.
    if (_images.isEmpty()) {
        _area->setBroken(true);
        return;
    }
    if (_failed.value(_currentIndex, false)) {
        _area->setBroken(true);
    } else {
        _area->setBroken(false);
        // The preview is used only while a preview request for this index is pending and no full
        // decode exists. Otherwise the decode is shown, or an empty image until it is read.
        _area->setImage(_decoded.contains(_currentIndex) || _previewIndex != _currentIndex
                            ? _decoded.value(_currentIndex)
                            : _preview);
        // This runs after setImage, so a preview answered at once is not overwritten by the image
        // set just above.
        requestPreview();
    }
    decodeAround();
    update();
}

void FullScreenGalleryPage::showNext() {
    page(1);
}

void FullScreenGalleryPage::showPrevious() {
    page(-1);
}

bool FullScreenGalleryPage::isPaging() const {
    return _slide->state() == QAbstractAnimation::Running;
}

void FullScreenGalleryPage::page(int step) {
    const int target = _currentIndex + step;
    // A zero step or a target past either end does nothing; paging never wraps around.
    if (step == 0 || target < 0 || target >= _images.size()) {
        return;
    }
    // The picture on screen now leaves to the side it is pushed to while the next one comes in.
    _slide->stop();
    if (isVisible() && _area->width() > 0) {
        // The still takes the area's size with x set to 0, because placeArea positions it with
        // move.
        _leaving->setGeometry(_area->geometry().translated(-_area->x(), 0));
        static_cast<LeavingPage*>(_leaving)->setStill(_area->grab());
        _leaving->show();
        _leaving->raise();
    }
    _currentIndex = target;
    _slideStep = step;
    // Zoom and pan are reset for the new picture.
    _area->reset();
    showCurrent();
    refreshArrows();
    // The new picture starts a full width off to the side of the step.
    placeArea(0.0);
    Motion::start(_slide);
}

void FullScreenGalleryPage::placeArea(qreal progress) {
    const int w = width();
    // With width 400 and step 1: at progress 0 the area sits at x = 400 and the still at 0; at 0.5
    // they sit at 200 and -200; at 1 they sit at 0 and -400. A step of -1 mirrors this.
    const int shift = static_cast<int>(std::lround((1.0 - progress) * _slideStep * w));
    _area->setGeometry(shift, kBarHeight, w, height() - kBarHeight);
    if (_leaving->isVisible()) {
        _leaving->move(shift - _slideStep * w, kBarHeight);
    }
    // The controls stay above the sliding pictures.
    _back->raise();
    _save->raise();
    _previous->raise();
    _next->raise();
}

void FullScreenGalleryPage::refreshArrows() {
    _previous->setVisible(_currentIndex > 0);
    _next->setVisible(_currentIndex < _images.size() - 1);
}

void FullScreenGalleryPage::saveCurrent() {
    if (_isBurn || _images.isEmpty()) {
        return;
    }
    // The file is offered for saving with a .jpg suffix whatever its source format.
    startMediaSave(this, _images[_currentIndex].path, QStringLiteral(".jpg"));
}

void FullScreenGalleryPage::close() {
    // Protection ends the moment the gallery leaves the screen, not when its widget is deleted.
    _protection.reset();
    // Cancelling the subscription means a later burn report cannot reach close() again.
    _burnEvents.cancel();
    // A burn report may come while another page (the lock, a call) covers the gallery: it leaves the
    // stack all the same, so nothing shows the picture again when the cover goes.
    if (Navigator* nav = Navigator::of(this); nav != nullptr) {
        nav->remove(this);
    }
}

void FullScreenGalleryPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
            showNext();
            return;
        case Qt::Key_Left:
            showPrevious();
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void FullScreenGalleryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Decoded at the window's width, known now.
    decodeAround();
    // Taking focus on show lets the arrow keys and Escape reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

void FullScreenGalleryPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::of(this).mediaBackground);
}

void FullScreenGalleryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While sliding, the animation's next frame places the area at the new width, so it is not
    // snapped to its final place here.
    if (!isPaging()) {
        placeArea(1.0);
    }
    const QSize arrow = _previous->sizeHint();
    const int arrowTop = kBarHeight + (height() - kBarHeight - arrow.height()) / 2;
    _previous->setGeometry(8, arrowTop, arrow.width(), arrow.height());
    _next->setGeometry(width() - 8 - arrow.width(), arrowTop, arrow.width(), arrow.height());
    const QSize control = _back->sizeHint();
    _back->setGeometry(8, (kBarHeight - control.height()) / 2, control.width(), control.height());
    _save->setGeometry(width() - 8 - control.width(), (kBarHeight - control.height()) / 2, control.width(),
                       control.height());
    _counter->setGeometry(0, 0, width(), kBarHeight);
    // The counter spans the whole bar, so it is lowered behind the back and save controls that sit
    // on top of it.
    _counter->lower();
}

void openImageGallery(QWidget* context, QList<GalleryImage> images, int initialIndex, bool isBurn) {
    // The root navigator is tried first so the gallery covers the whole window; the nearest
    // navigator is the fallback. An empty list opens nothing.
    Navigator* nav = Navigator::rootOf(context);
    if (nav == nullptr) {
        nav = Navigator::of(context);
    }
    if (nav == nullptr || images.isEmpty()) {
        return;
    }
    nav->push(new FullScreenGalleryPage(std::move(images), initialIndex, isBurn),
              RouteOptions{RouteTransition::Fade, false});
}
