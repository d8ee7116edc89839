/*
 * Previews picked pictures before each goes out as its own image message. The constructor builds
 * the header, a horizontally scrolling strip of thumbnails and a bottom row with the original
 * switch and the send button, then starts one background decode per picture; each finished decode
 * stores its image by path and rebuilds the strip. refresh is the one place that derives the
 * labels, the check mark and the tiles from _items, so every change to the items or the original
 * flag ends in it. The static show opens the sheet, waits for it to close, and only when the send
 * button closed it with "send" hands the chosen items to _sendAll.
 */
#include "pages/chat/image_send_preview_sheet.h"

#include <QAbstractButton>
#include <QFuture>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "l10n/current_localizations.h"
#include "models/start_send_chat_asset_req.h"
#include "pages/media/full_screen_gallery_page.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/file_service.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/modal_route.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "widgets/media/gallery_image.h"

namespace {

// Side of a square tile in pixels; the scroll area is this plus 16 high.
constexpr int kThumb = 96;
// Diameter of the remove badge, placed 4 px in from the tile's top and right edges: at x = 96 - 22
// - 4 = 70.
constexpr int kBadge = 22;

// A small round button with a cross: the close of the header and the remove badge of a thumbnail.
class CrossButton : public QAbstractButton {
public:
    // `filled` picks between a bare cross (the header's close) and a cross on a filled disc (a
    // tile's remove badge).
    CrossButton(int diameter, bool filled, QWidget* parent) : QAbstractButton(parent), _filled(filled) {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor mark = t.onSurfaceVariant;
        if (_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.barrier);
            // The disc is inset by one pixel so its antialiased edge is not cut by the widget's
            // bounds.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            mark = t.onMedia;
        }
        // The cross keeps 22% of the width free on every side: for the 22 px badge that is about
        // 4.8 px, leaving a cross about 12.3 px wide.
        const qreal inset = width() * 0.22;
        Icons::paint(p, Icon::Close, QRectF(rect()).adjusted(inset, inset, -inset, -inset), mark);
        FocusRing::paint(p, this, width() / 2.0);
    }

private:
    bool _filled;
};

// One square thumbnail, cropped to cover its square, with the remove badge at its top-right corner.
class Thumbnail : public QAbstractButton {
public:
    // The badge is a child of the tile, so it takes its own clicks instead of the tile's and is
    // deleted together with the tile.
    Thumbnail(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kThumb, kThumb);
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
        remove = new CrossButton(kBadge, true, this);
        remove->setObjectName(QStringLiteral("removeImage"));
        remove->move(kThumb - kBadge - 4, 4);
    }
    void setImage(const QImage& image) {
        _image = image;
        update();
    }
    CrossButton* remove;

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        p.fillRect(rect(), t.inputFill);
        if (!_image.isNull()) {
            // Cover: the shorter side fills the square, the longer one is cropped in the middle.
            const QSizeF src = _image.size();
            // For a 400×300 picture, side is 300 and the source rect is (50, 0, 300, 300), drawn
            // into the 96 px square.
            const qreal side = std::min(src.width(), src.height());
            const QRectF from((src.width() - side) / 2, (src.height() - side) / 2, side, side);
            p.drawImage(QRectF(rect()), _image, from);
        }
        // Clipping is turned off so the focus ring is not cut by the rounded clip.
        p.setClipping(false);
        FocusRing::paint(p, this, 8);
    }

private:
    QImage _image;
};

}  // namespace

// Every path starts as not original; _chosen is shared so show can still read it after the sheet
// is deleted.
ImageSendPreviewSheet::ImageSendPreviewSheet(QStringList files, QString chatType, QString chatId,
                                             SendCheck sendCheck, AfterSent afterSent, QWidget* parent)
    : QWidget(parent),
      _chatType(std::move(chatType)),
      _chatId(std::move(chatId)),
      _sendCheck(std::move(sendCheck)),
      _afterSent(std::move(afterSent)),
      _chosen(std::make_shared<QList<ImageSendItem>>()) {
    setObjectName(QStringLiteral("imageSendPreviewSheet"));
    // A path picked twice becomes two items, but both share one entry in _thumbnails, which is
    // keyed by path.
    for (const QString& path : files) {
        _items.append({path, false});
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    _header = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return t.titleMedium; }, this);
    _header->setObjectName(QStringLiteral("imagesSelectedTitle"));
    header->addWidget(_header, 1);
    _close = new CrossButton(32, false, this);
    _close->setObjectName(QStringLiteral("closePreviewSheet"));
    header->addWidget(_close);
    column->addLayout(header);
    // Closing without an answer means show sees no "send" and sends nothing.
    connect(_close, &QAbstractButton::clicked, this, [this] {
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->close();
        }
    });

    auto* scroll = new QScrollArea(this);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the vertical bar off, the 16 px of height beyond the tiles leaves room for the
    // horizontal bar.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(kThumb + 16);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget reparents the strip under the scroll area.
    _strip = new QWidget();
    _strip->setObjectName(QStringLiteral("thumbnailStrip"));
    _stripRow = new QHBoxLayout(_strip);
    _stripRow->setContentsMargins(0, 0, 0, 0);
    _stripRow->setSpacing(8);
    scroll->setWidget(_strip);
    column->addWidget(scroll);

    auto* bottom = new QHBoxLayout();
    _originalBox = new CheckBox(l10n().originalImage(), this);
    _originalBox->setObjectName(QStringLiteral("originalImage"));
    _originalBox->setRound(true);
    bottom->addWidget(_originalBox);
    bottom->addStretch(1);
    _send = new Button(QString(), Button::Kind::Raised, this);
    _send->setObjectName(QStringLiteral("sendImages"));
    bottom->addWidget(_send);
    column->addLayout(bottom);
    // The check box flips its own mark; the state decides, so one click is one toggle.
    connect(_originalBox, &QAbstractButton::clicked, this, [this] { _toggleAllOriginal(!_allOriginal); });
    // The items are copied into _chosen before the close, because show reads them only after the
    // sheet is gone; the empty check backs up the disabled button.
    connect(_send, &QAbstractButton::clicked, this, [this] {
        if (_items.isEmpty()) {
            return;
        }
        *_chosen = _items;
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->close(QStringLiteral("send"));
        }
    });

    // refresh runs first so the counts and empty tiles show before any decode returns, and again
    // on each language change for the count texts.
    refresh();
    startDecodes();
    followLanguage(this, [this] { refresh(); });
}

ImageSendPreviewSheet::~ImageSendPreviewSheet() = default;

QAbstractButton* ImageSendPreviewSheet::sendButton() const {
    return _send;
}

QAbstractButton* ImageSendPreviewSheet::closeButton() const {
    return _close;
}

// Runs on a worker thread and touches no member. Only pictures wider than kDecodeWidth are scaled,
// keeping the aspect: 4000×3000 becomes 400×300. The qint64 product keeps a tall picture's height
// times 400 from overflowing, and max(1, …) keeps a very wide one from getting zero height:
// 10000×10 would give 0, so 1 is used.
QImage ImageSendPreviewSheet::decodeThumbnail(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > kDecodeWidth) {
        reader.setScaledSize(
            QSize(kDecodeWidth, std::max(1, int(qint64(full.height()) * kDecodeWidth / full.width()))));
    }
    // A picture that cannot be read gives a null image, which Thumbnail shows as the plain fill.
    return reader.read();
}

void ImageSendPreviewSheet::startDecodes() {
    for (const ImageSendItem& item : std::as_const(_items)) {
        const QString path = item.path;
        // Decoded on the worker pool; the answer lands on this sheet's thread, or nowhere once it has
        // closed: the watcher goes with the sheet. (Not QFuture::then with the sheet as context: Qt 6.4
        // asserts when that context is gone before the decode ends.)
        auto* watcher = new QFutureWatcher<QImage>(this);
        // Any earlier tiles are rebuilt by refresh so they pick up the new image;
        // thumbnailsChanged tells observers that the map grew.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
            _thumbnails.insert(path, watcher->result());
            watcher->deleteLater();
            refresh();
            emit thumbnailsChanged();
        });
        watcher->setFuture(QtConcurrent::run([path] { return decodeThumbnail(path); }));
    }
}

// An empty value counts as false; every item takes the same flag, so no per-item choice survives a
// toggle.
void ImageSendPreviewSheet::_toggleAllOriginal(std::optional<bool> value) {
    _allOriginal = value.value_or(false);
    for (ImageSendItem& item : _items) {
        item.original = _allOriginal;
    }
    refresh();
}

// An index out of range is ignored, which covers a queued removal whose index no longer matches
// the items.
void ImageSendPreviewSheet::_removeAt(int index) {
    if (index < 0 || index >= _items.size()) {
        return;
    }
    _items.removeAt(index);
    // Removing the last picture closes the sheet without an answer, so nothing is sent.
    if (_items.isEmpty()) {
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->close();
        }
        return;
    }
    refresh();
}

void ImageSendPreviewSheet::refresh() {
    _header->setText(l10n().imagesSelectedCount(_items.size()));
    _send->setText(l10n().sendCount(_items.size()));
    _send->setEnabled(!_items.isEmpty());
    _originalBox->setChecked(_allOriginal);
    // The strip is rebuilt from the items: six at most, so there is nothing to gain from reuse.
    while (QLayoutItem* old = _stripRow->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // Each tile captures its index i, which stays right because every change to _items rebuilds
    // the strip.
    for (int i = 0; i < _items.size(); ++i) {
        auto* tile = new Thumbnail(_strip);
        tile->setObjectName(QStringLiteral("thumbnail%1").arg(i));
        tile->setImage(_thumbnails.value(_items[i].path));
        _stripRow->addWidget(tile);
        connect(tile->remove, &QAbstractButton::clicked, this, [this, i] {
            // Later in this turn: the tile that was pressed is deleted by the rebuild.
            QMetaObject::invokeMethod(
                this, [this, i] { _removeAt(i); }, Qt::QueuedConnection);
        });
        connect(tile, &QAbstractButton::clicked, this, [this, i] {
            // The gallery gets every current picture, with an empty second field, and opens at the
            // pressed one.
            QList<GalleryImage> images;
            for (const ImageSendItem& item : std::as_const(_items)) {
                images.append({item.path, QString()});
            }
            openImageGallery(this, images, i);
        });
    }
    // The stretch keeps the tiles packed to the left when they do not fill the width.
    _stripRow->addStretch(1);
}

// Static, so it runs on after the sheet is deleted; context is a guarded pointer that becomes null
// when its widget goes.
QCoro::Task<> ImageSendPreviewSheet::_sendAll(QPointer<QWidget> context, QString chatType, QString chatId,
                                              QList<ImageSendItem> items, SendCheck sendCheck,
                                              AfterSent afterSent) {
    // When the gate says no, nothing is sent and afterSent is not called.
    if (sendCheck && !sendCheck()) {
        co_return;
    }
    QList<StartSendChatAssetReq> requests;
    for (const ImageSendItem& item : items) {
        StartSendChatAssetReq request;
        request.chatType = chatType;
        request.chatId = chatId;
        request.filePath = item.path;
        request.contentType = QStringLiteral("image");
        request.original = item.original;
        requests.append(request);
    }
    // One after another, each once the core has taken the one before: the core works on requests side
    // by side, and a large picture started first would otherwise become the later message.
    runDetached(
        [](QPointer<QWidget> context, QList<StartSendChatAssetReq> requests) -> QCoro::Task<> {
            for (const StartSendChatAssetReq& request : requests) {
                const CoreReply reply = co_await FileService().startSendAsset(request);
                if (!reply.ok() && context) {
                    ShellServices::current().showWarning(context, reply.message);
                }
            }
        }(context, std::move(requests)),
        "send picked pictures");
    if (afterSent) {
        co_await afterSent();
    }
}

QCoro::Task<> ImageSendPreviewSheet::show(QWidget* context, QStringList files, QString chatType,
                                          QString chatId, SendCheck sendCheck, AfterSent afterSent) {
    // A null context or no files opens no sheet.
    if (context == nullptr || files.isEmpty()) {
        co_return;
    }
    QPointer<QWidget> guard(context);
    auto* sheet = new ImageSendPreviewSheet(files, chatType, chatId, sendCheck, afterSent);
    // The items as they stand when the sheet closes: the sheet itself is gone by then.
    const std::shared_ptr<QList<ImageSendItem>> chosen = sheet->_chosen;
    const QVariant answer = co_await BottomSheet::show(context, sheet);
    // After the await the guard tells whether context is still alive; a dead context, any answer
    // but "send" or an empty choice sends nothing.
    if (!guard || answer.toString() != QLatin1String("send") || chosen->isEmpty()) {
        co_return;
    }
    // The chosen items are copied out of the shared list and passed by value.
    co_await _sendAll(guard, chatType, chatId, *chosen, sendCheck, afterSent);
}
