/*
 * Shows link previews in two places: a card above the composer and a card inside a message bubble,
 * both drawing the picture through PreviewImage. PreviewImage prefers a local copy stored by the
 * core library and decodes it off the GUI thread. Otherwise it shows the picture from the shared
 * network cache while asking once for a copy. PreviewDownloadGate keeps one copy request per
 * address at a time and holds back after a failure, and PreviewCopies tells every image of an
 * address when its copy is stored or has failed. The bubble card paints its own texts and measures
 * its height with the same fonts and line limits it paints with.
 */
#include "pages/chat/bubble/link_preview_cards.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include <chrono>

#include "libso/core_api_system.h"
#include "libso/kv_keys.h"
#include "libso/kvstore_public.h"
#include "pages/chat/bubble/bubble_layout.h"
#include "pages/chat/bubble/bubble_paint.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/icon_button.h"
#include "ui/network_image_cache.h"
#include "ui/styled_label.h"
#include "util/paste_classifier.h"
#include "widgets/media/image_decoder.h"

Q_LOGGING_CATEGORY(lcPreview, "corvane.preview")

// --- PreviewDownloadGate ---------------------------------------------------------------------------

PreviewDownloadGate::PreviewDownloadGate(std::function<qint64()> nowMs) : _now(std::move(nowMs)) {
    // The default clock is the steady clock, so a change of the wall clock neither shortens nor
    // stretches the quiet period after a failure.
    if (!_now) {
        _now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
}

bool PreviewDownloadGate::begin(const QString& url) {
    // Refused: an empty address, one already in flight, or one that failed less than
    // kQuietAfterFailureMs ago. A failure older than that is forgotten and the request goes ahead.
    if (url.isEmpty() || _inFlight.contains(url)) {
        return false;
    }
    if (const auto it = _failedAt.constFind(url); it != _failedAt.constEnd()) {
        if (_now() - *it < kQuietAfterFailureMs) {
            return false;
        }
        _failedAt.erase(it);
    }
    _inFlight.insert(url);
    return true;
}

void PreviewDownloadGate::finished(const QString& url, bool ok) {
    _inFlight.remove(url);
    // A success clears any failure and records the address as copied; a failure is stamped with
    // the current time and starts the quiet period.
    if (ok) {
        _failedAt.remove(url);
        _copied.insert(url);
    } else {
        _failedAt.insert(url, _now());
    }
}

void PreviewDownloadGate::unusable(const QString& url) {
    // Only an address this gate saw copied successfully becomes a failure, so a stored file that
    // will not decode starts the quiet period instead of being asked for again at once.
    if (_copied.remove(url)) {
        _failedAt.insert(url, _now());
    }
}

PreviewDownloadGate& PreviewDownloadGate::shared() {
    // One gate shared by every PreviewImage, so two cards showing the same address never ask
    // twice.
    static PreviewDownloadGate gate;
    return gate;
}

void PreviewDownloadGate::reset() {
    _inFlight.clear();
    _copied.clear();
    _failedAt.clear();
}

PreviewCopies& PreviewCopies::instance() {
    static PreviewCopies copies;
    return copies;
}

// --- PreviewImage ----------------------------------------------------------------------------------

namespace {

// Addresses whose network picture failed to load in this run: their box takes no room.
QSet<QString>& networkFailures() {
    // Filled for the whole run and never cleared here; boxHeight gives these addresses 0.
    static QSet<QString> failed;
    return failed;
}

void paintCover(QPainter& p, const QRect& box, const QImage& image) {
    if (image.isNull() || box.isEmpty()) {
        return;
    }
    // Fills the box while keeping the aspect ratio, centred, with the overflow clipped. A 200x100
    // image in the box (0,0,100,100): the scaled size is 200x100, center() is (49,49), so the
    // target starts at x 49-100+1 = -50 and y 49-50+1 = 0, and 50 px are cut from each side.
    const QSize scaled = image.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(box.center().x() - scaled.width() / 2 + 1, box.center().y() - scaled.height() / 2 + 1,
                       scaled.width(), scaled.height());
    // Saving and restoring keeps the clip and the render hint off the caller's painter.
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

}  // namespace

PreviewImage::PreviewImage(QString url, std::optional<int> width, std::optional<int> height, QWidget* parent)
    : QWidget(parent), _url(std::move(url)), _width(width), _height(height) {
    setObjectName(QStringLiteral("previewImage"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a shared cache no network picture is shown; only local copies are.
    if (NetworkImageCache* cache = NetworkImageCache::shared()) {
        connect(cache, &NetworkImageCache::ready, this, [this](const QString& u, const QImage& image) {
            // The cache's signals reach every image, so only those for this address count, and
            // only while this image shows the network source.
            if (u == _url && _source == Source::network) {
                _image = image;
                update();
            }
        });
        connect(cache, &NetworkImageCache::failed, this, [this](const QString& u, const QString&) {
            if (u == _url && _source == Source::network) {
                // A failed network picture is remembered for the run, and its box collapses:
                // setSource(none) makes sizeHint 0 and emits boxChanged.
                networkFailures().insert(_url);
                _image = QImage();
                setSource(Source::none);
            }
        });
    }
    connect(&PreviewCopies::instance(), &PreviewCopies::stored, this, [this](const QString& u) {
        // A copy stored for this address switches to the local source, unless it already shows
        // one.
        if (u == _url && _source != Source::local) {
            rebuild();
        }
    });
    connect(&PreviewCopies::instance(), &PreviewCopies::failed, this, [this](const QString& u) {
        // No copy coming: the network picture stands in.
        if (u == _url && _source == Source::network && _image.isNull()) {
            fetchNetwork();
        }
    });
    rebuild();
}

std::optional<QString> PreviewImage::localCopy(const QString& url) {
    std::optional<QString> path;
    try {
        // A store read that throws counts as no copy.
        path = KVStorePublic::get<QString>(KvKey::previewImagePathKey(url),
                                           [](const QJsonValue& v) { return v.toString(); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    // Only an ordinary file: never a folder or a device the store was pointed at.
    const QFileInfo info(*path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    return path;
}

int PreviewImage::boxHeight(const QString& url, std::optional<int> height) {
    // With a local copy: the given height or kLocalHeight. After a network failure: 0. Otherwise:
    // the given height or kNetworkHeight. Each call reads the store again.
    if (localCopy(url)) {
        return height.value_or(kLocalHeight);
    }
    if (networkFailures().contains(url)) {
        return 0;
    }
    return height.value_or(kNetworkHeight);
}

void PreviewImage::rebuild() {
    // Each rebuild bumps the generation. A decode result from an older rebuild is dropped, and the
    // QPointer drops one arriving after the widget is deleted.
    const quint64 generation = ++_generation;
    if (const auto path = localCopy(_url)) {
        // Decoded off the GUI thread no larger than the box it covers needs; the box keeps its place
        // meanwhile, empty, so the bubble does not change height when the picture lands.
        const QSize box(2 * _width.value_or(std::max(1, width())), 2 * _height.value_or(kLocalHeight));
        _image = QImage();
        setSource(Source::local);
        update();
        ImageDecoder::decodeToCover(*path, box, this,
                                    [self = QPointer<PreviewImage>(this), generation](const QImage& image) {
                                        if (self.isNull() || self->_generation != generation) {
                                            return;
                                        }
                                        // A local file that fails to decode is reported to the
                                        // gate as unusable, and the network picture takes over.
                                        if (image.isNull()) {
                                            PreviewDownloadGate::shared().unusable(self->_url);
                                            self->showNetwork();
                                            return;
                                        }
                                        self->_image = image;
                                        self->update();
                                    });
        return;
    }
    showNetwork();
}

void PreviewImage::showNetwork() {
    // The copy is asked for first, even when the network picture already failed, so a copy may
    // still arrive. `asked` is true only when a new request started here.
    const bool asked = requestCopy();
    if (networkFailures().contains(_url)) {
        setSource(Source::none);
        return;
    }
    setSource(Source::network);
    _image = QImage();
    if (NetworkImageCache* cache = NetworkImageCache::shared()) {
        if (const auto cached = cache->cached(_url)) {
            // A cached picture shows at once. Otherwise the image fetches it here only when no
            // copy request is under way; while a copy is coming, it waits for
            // PreviewCopies::failed.
            _image = *cached;
        } else if (!asked && !PreviewDownloadGate::shared().inFlight(_url)) {
            // No copy on its way (one failed a moment ago): loaded here instead.
            fetchNetwork();
        }
    }
    update();
}

void PreviewImage::fetchNetwork() {
    if (NetworkImageCache* cache = NetworkImageCache::shared()) {
        if (const auto cached = cache->cached(_url)) {
            _image = *cached;
            update();
        } else {
            // The result comes back through the cache's ready or failed signals connected in the
            // constructor.
            cache->fetch(_url);
        }
    }
}

bool PreviewImage::requestCopy() {
    // When the gate refuses, nothing starts, and the caller learns that no copy is on its way.
    if (!PreviewDownloadGate::shared().begin(_url)) {
        return false;
    }
    const QString url = _url;
    runDetached(
        [](QString address) -> QCoro::Task<> {
            bool ok = false;
            try {
                const RespStatus reply = co_await CoreApi::Public::downloadAndKVStorePreview(address);
                ok = reply.ok();
                if (!ok) {
                    qCDebug(lcPreview) << "preview picture copy refused, code" << reply.code;
                }
            } catch (const std::exception&) {
                ok = false;
            }
            // A reply of 0 that left no usable file counts as a failure, or every rebuild would ask again.
            ok = ok && PreviewImage::localCopy(address).has_value();
            // The gate is told before the signals go out, so a handler that asks again sees the
            // request no longer in flight.
            PreviewDownloadGate::shared().finished(address, ok);
            if (ok) {
                emit PreviewCopies::instance().stored(address);
            } else {
                emit PreviewCopies::instance().failed(address);
            }
        }(url),
        "preview picture copy");
    return true;
}

void PreviewImage::setSource(Source source) {
    // Nothing happens on an unchanged source. A change updates the geometry and emits boxChanged,
    // so the card can measure its height again.
    if (_source == source) {
        return;
    }
    _source = source;
    updateGeometry();
    emit boxChanged();
}

QSize PreviewImage::sizeHint() const {
    // With no source the box takes no room; otherwise its height depends on the source and its
    // width is the given one or the current one.
    if (_source == Source::none) {
        return {0, 0};
    }
    const int h = _height.value_or(_source == Source::local ? kLocalHeight : kNetworkHeight);
    return {_width.value_or(width()), h};
}

void PreviewImage::paintEvent(QPaintEvent*) {
    // Nothing is painted until a picture arrives; the box keeps its room meanwhile.
    if (_source == Source::none || _image.isNull()) {
        return;
    }
    QPainter p(this);
    // A positive corner radius clips the picture to a rounded rectangle.
    if (_radius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.setClipPath(clip);
    }
    paintCover(p, rect(), _image);
}

// --- LinkPreviewInputCard --------------------------------------------------------------------------

namespace {

// Copies the theme style with the colour set; the weight changes only when a positive one is
// passed.
TextStyle styleOf(TextStyle s, QColor color, int weight = -1) {
    s.color = color;
    if (weight > 0) {
        s.weight = weight;
    }
    return s;
}

}  // namespace

LinkPreviewInputCard::LinkPreviewInputCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkPreviewInputCard"));
    auto* row = new QHBoxLayout(this);
    // A row: a 48 by 48 picture host, hidden until a preview has a picture, then the stretching
    // text column and the close button.
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(10);
    _imageHost = new QWidget(this);
    _imageHost->setFixedSize(48, 48);
    _imageHost->hide();
    row->addWidget(_imageHost, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    _title = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return styleOf(t.bodyMedium, t.onSurface, 600); }, this);
    _title->setObjectName(QStringLiteral("linkPreviewTitle"));
    _description = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return styleOf(t.bodySmall, t.onSurfaceVariant); }, this);
    _description->setObjectName(QStringLiteral("linkPreviewDescription"));
    _site = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return styleOf(t.labelSmall, t.outline); }, this);
    _site->setObjectName(QStringLiteral("linkPreviewSite"));
    // All three lines elide on the right instead of wrapping.
    for (QLabel* l : {_title, _description, _site}) {
        static_cast<StyledLabel*>(l)->setElideMode(Qt::ElideRight);
        column->addWidget(l);
    }
    row->addLayout(column, 1);
    auto* close = new IconButton(Icon::Close, 18, this);
    close->setObjectName(QStringLiteral("linkPreviewClose"));
    row->addWidget(close, 0, Qt::AlignVCenter);
    connect(close, &QAbstractButton::clicked, this, &LinkPreviewInputCard::closed);
}

void LinkPreviewInputCard::setPreview(const LinkPreview& preview) {
    // This is compared before _preview is overwritten. A new address replaces the image widget;
    // the same address only rebuilds, which picks up a copy stored in the meantime.
    const bool newImage = preview.imageUrl != _preview.imageUrl;
    _preview = preview;
    if (newImage) {
        delete _image;
        _image = nullptr;
        if (!preview.imageUrl.isEmpty()) {
            _image = new PreviewImage(preview.imageUrl, 48, 48, _imageHost);
            _image->setCornerRadius(8);
            _image->setGeometry(0, 0, 48, 48);
            _image->show();
        }
    } else if (_image) {
        _image->rebuild();
    }
    // The host shows only while a picture widget exists.
    _imageHost->setVisible(_image != nullptr);
    _title->setText(preview.title);
    _description->setText(preview.description);
    _site->setText(preview.siteName);
    _title->setVisible(!preview.title.isEmpty());
    _description->setVisible(!preview.description.isEmpty());
    _site->setVisible(!preview.siteName.isEmpty());
    // Every shown line keeps its full height, whatever room the composer would hand out.
    for (QLabel* l : {_title, _description, _site}) {
        l->setMinimumHeight(QFontMetrics(l->font()).height() + 1);
    }
    // The minimum height is taken from the layout after the lines' visibility and heights are set,
    // so hidden lines take no room.
    setMinimumHeight(layout()->sizeHint().height());
}

void LinkPreviewInputCard::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    QColor fill = t.inputFill;
    // A half-transparent input fill with the theme divider along the top edge.
    fill.setAlphaF(0.5);
    p.fillRect(rect(), fill);
    p.fillRect(QRectF(0, 0, width(), t.divider.thickness), t.divider.color);
}

// --- LinkPreviewBubbleCard -------------------------------------------------------------------------

namespace {

// Accent bar width and paddings, shared by heightFor and paintEvent so the measured and the
// painted heights agree.
constexpr int kBar = 3;
constexpr int kPadX = 8;
constexpr int kPadY = 6;

QFont siteFont(const QFont& base) {
    QFont f = BubbleLayout::font(base, 12, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}
QFont titleFont(const QFont& base) {
    return BubbleLayout::font(base, 14, QFont::Medium);
}
QFont descriptionFont(const QFont& base) {
    return BubbleLayout::font(base, 13);
}

bool hasTexts(const LinkPreview& lp) {
    return !lp.siteName.isEmpty() || !lp.title.isEmpty() || !lp.description.isEmpty();
}

}  // namespace

LinkPreviewBubbleCard::LinkPreviewBubbleCard(const LinkPreview& preview, bool isMe, QWidget* parent)
    : QWidget(parent), _preview(preview), _isMe(isMe) {
    setObjectName(QStringLiteral("linkPreviewBubbleCard"));
    // The bubble takes the taps and opens the trusted address itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The picture widget exists only with a picture address; its boxChanged is forwarded as
    // heightChanged, so the bubble measures again when the box collapses or changes source.
    if (!preview.imageUrl.isEmpty()) {
        _image = new PreviewImage(preview.imageUrl, std::nullopt, std::nullopt, this);
        _image->setCornerRadius(8);
        connect(_image, &PreviewImage::boxChanged, this, &LinkPreviewBubbleCard::heightChanged);
    }
}

std::optional<QString> LinkPreviewBubbleCard::trustedAddress(const QString& text,
                                                             const LinkPreview& preview) {
    if (preview.url.isEmpty()) {
        return std::nullopt;
    }
    // Only an exact match among the addresses found in the text is returned; a preview address
    // that is empty or absent from the text gives nothing.
    for (const QString& match : extractUrls(text)) {
        if (match == preview.url) {
            return match;
        }
    }
    return std::nullopt;
}

bool LinkPreviewBubbleCard::hasContent(const LinkPreview& preview) {
    return !preview.imageUrl.isEmpty() || hasTexts(preview);
}

int LinkPreviewBubbleCard::heightFor(const LinkPreview& lp, int width, const QFont& base) {
    // Picture box, then the top padding, the site line plus 2, up to 2 title lines plus 2, up to 8
    // description lines, and the bottom padding. At width 300 the text room is 300 - 3 - 16 = 281.
    int h = 0;
    if (!lp.imageUrl.isEmpty()) {
        h += PreviewImage::boxHeight(lp.imageUrl, std::nullopt);
    }
    // A preview with only a picture is exactly the box height, with no padding.
    if (!hasTexts(lp)) {
        return h;
    }
    const int textRoom = std::max(1, width - kBar - 2 * kPadX);
    h += kPadY;
    if (!lp.siteName.isEmpty()) {
        h += QFontMetrics(siteFont(base)).height() + 2;
    }
    if (!lp.title.isEmpty()) {
        h += BubbleLayout::wrappedHeight(lp.title, titleFont(base), textRoom, 2) + 2;
    }
    if (!lp.description.isEmpty()) {
        h += BubbleLayout::wrappedHeight(lp.description, descriptionFont(base), textRoom, 8);
    }
    return h + kPadY;
}

QColor LinkPreviewBubbleCard::foreground() const {
    const ThemeTokens& t = Theme::of(this);
    // White on a dark theme or in the user's own bubble, black otherwise; the background is the
    // same colour at 8 % or at 4 %.
    return (t.dark || _isMe) ? QColor(Qt::white) : QColor(Qt::black);
}

QColor LinkPreviewBubbleCard::background() const {
    const ThemeTokens& t = Theme::of(this);
    return withAlpha(foreground(), (t.dark || _isMe) ? 0.08 : 0.04);
}

void LinkPreviewBubbleCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_image) {
        // The picture spans the full width at the same box height that heightFor counts.
        _image->setGeometry(0, 0, width(), PreviewImage::boxHeight(_preview.imageUrl, std::nullopt));
    }
}

void LinkPreviewBubbleCard::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    const bool light = t.dark || _isMe;
    const QColor fg = foreground();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, background());
    p.setClipPath(path);
    // The accent bar runs down the whole left edge and is rounded by the clip path.
    p.fillRect(QRect(0, 0, kBar, height()), withAlpha(fg, light ? 0.24 : 0.26));
    const QFont base = font();
    // The texts start below the picture box, measured by the same boxHeight as heightFor.
    int y = _image ? PreviewImage::boxHeight(_preview.imageUrl, std::nullopt) : 0;
    if (!hasTexts(_preview)) {
        return;
    }
    y += kPadY;
    const int x = kBar + kPadX;
    const int w = std::max(1, width() - kBar - 2 * kPadX);
    if (!_preview.siteName.isEmpty()) {
        const QFont fs = siteFont(base);
        p.setPen(withAlpha(fg, 0.6));
        p.setFont(fs);
        const int h = QFontMetrics(fs).height();
        // The site name stays on one line, elided on the right.
        p.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(fs).elidedText(_preview.siteName, Qt::ElideRight, w));
        y += h + 2;
    }
    if (!_preview.title.isEmpty()) {
        const QFont ft = titleFont(base);
        p.setPen(withAlpha(fg, 0.9));
        // The title keeps the same two-line limit that heightFor counts, and the description keeps
        // its eight lines.
        const int h = BubbleLayout::wrappedHeight(_preview.title, ft, w, 2);
        BubblePaint::drawWrapped(p, QRect(x, y, w, h), _preview.title, ft, 2);
        y += h + 2;
    }
    if (!_preview.description.isEmpty()) {
        const QFont fd = descriptionFont(base);
        p.setPen(withAlpha(fg, 0.75));
        BubblePaint::drawWrapped(p,
                                 QRect(x, y, w, BubbleLayout::wrappedHeight(_preview.description, fd, w, 8)),
                                 _preview.description, fd, 8);
    }
}
