#include "widgets/general_avatar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSet>
#include <QtMath>

#include "theme/theme.h"
#include "ui/icons.h"
#include "ui/network_image_cache.h"
#include "ui/spinner.h"
#include "util/graphemes.h"
#include "util/text_hash.h"
#include "widgets/media/image_decoder.h"
#include "widgets/network_image_full_page.h"

namespace {

AvatarSources& sources() {
    return installedAvatarSources();
}

// Decodes of local avatar files that painted rows are waiting for, by file, size and modification
// time, each with the views to repaint when it lands; and those that gave no picture, so a row that
// repaints falls back to the network picture instead of decoding the same broken file again.
struct RowDecodes {
    QHash<QString, QList<QPointer<QWidget>>> waiting;
    QSet<QString> failed;

    enum class Answer { Waiting, Failed };

    Answer ask(const QFileInfo& file, int side, QWidget* repaint) {
        const QString key = QString::number(side) + QLatin1Char(':') +
                            QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char(':') +
                            file.filePath();
        if (failed.contains(key)) {
            return Answer::Failed;
        }
        const bool started = waiting.contains(key);
        QList<QPointer<QWidget>>& views = waiting[key];
        if (repaint != nullptr && !views.contains(repaint)) {
            views.append(repaint);
        }
        if (!started) {
            // Owned by the application, not by a view: a row that goes does not cancel what another
            // row of the same person waits for.
            ImageDecoder::decodeToCover(file.filePath(), QSize(side, side), QCoreApplication::instance(),
                                        [this, key](const QImage& image) {
                                            const QList<QPointer<QWidget>> views = waiting.take(key);
                                            if (image.isNull()) {
                                                failed.insert(key);
                                            }
                                            for (const QPointer<QWidget>& view : views) {
                                                if (view) {
                                                    view->update();
                                                }
                                            }
                                        });
        }
        return Answer::Waiting;
    }
};

// Every avatar view alive (GUI thread only), for the core library's download notices.
QList<GeneralAvatar*>& liveAvatars() {
    static QList<GeneralAvatar*> views;
    return views;
}

// Addresses the network image cache can load; anything else (a relay's file address) only ever shows
// through the file the core library records for it.
bool isNetworkAddress(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

RowDecodes& rowDecodes() {
    static RowDecodes decodes;
    return decodes;
}

// Addresses whose download the painted rows have asked the core library for and whose answer has not
// come yet, each with the file the store recorded for it when it was asked (empty: none): a row that
// paints again meanwhile does not ask again, but a recorded file that has gone since is asked for once
// more. The answer forgets the address, so the next paint that finds no file asks again, after a
// failed download too (started offline, or the server failed once).
QHash<QString, QString>& requestedDownloads() {
    static QHash<QString, QString> asked;
    return asked;
}

// The painted views (a list's viewport) that found no picture of an address while its download was
// asked for: they paint again once the file is recorded, as the avatar views do, instead of showing
// the initial until something else repaints them.
QHash<QString, QList<QPointer<QWidget>>>& downloadWaiters() {
    static QHash<QString, QList<QPointer<QWidget>>> waiting;
    return waiting;
}

// Network addresses the shared image cache failed to load since the rows last asked the core library
// for them: a row repaints on hover, and such an address is not fetched again at every paint, only
// with the next download the rows ask for.
QSet<QString>& failedPictures(NetworkImageCache* cache) {
    static QPointer<NetworkImageCache> watched;
    static QSet<QString> failed;
    if (watched != cache) {
        watched = cache;
        failed.clear();
        QObject::connect(cache, &NetworkImageCache::failed, cache,
                         [](const QString& url) { failed.insert(url); });
    }
    return failed;
}

QPixmap coverSquare(const QImage& image, int side) {
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return QPixmap::fromImage(
        scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
}

void drawCover(QPainter& p, const QImage& image, const QRectF& box) {
    if (image.isNull()) {
        return;
    }
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    p.drawImage(target, image);
}

}  // namespace

QColor avatarColor(const QString& seed) {
    const double hue = textHash(seed) % 360;
    constexpr double kSaturation = 0.6;
    constexpr double kLightness = 0.5;
    const double chroma = (1 - std::abs(2 * kLightness - 1)) * kSaturation;
    const double x = chroma * (1 - std::abs(std::fmod(hue / 60.0, 2.0) - 1));
    const double m = kLightness - chroma / 2;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue / 60)) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        default:
            r = chroma, b = x;
            break;
    }
    return QColor(static_cast<int>(std::lround((r + m) * 255)), static_cast<int>(std::lround((g + m) * 255)),
                  static_cast<int>(std::lround((b + m) * 255)));
}

QString initialLetter(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    return firstGraphemeCluster(name).toUpper();
}

QPixmap avatarPicture(const QString& address, int side, QWidget* repaint) {
    if (address.isEmpty() || side <= 0) {
        return {};
    }
    std::optional<QString> path;
    if (sources().readPublicText) {
        path = sources().readPublicText(userAvatarPathKey(address));
    }
    const QFileInfo file(path.value_or(QString()));
    QString key;
    QImage source;
    if (path && !path->isEmpty() && file.isFile()) {
        key = QStringLiteral("avatarDisc:%1:%2:%3")
                  .arg(side)
                  .arg(file.lastModified().toMSecsSinceEpoch())
                  .arg(file.filePath());
        QPixmap done;
        if (QPixmapCache::find(key, &done)) {
            return done;
        }
        source = ImageDecoder::cachedCover(file.filePath(), QSize(side, side));
        if (source.isNull() && rowDecodes().ask(file, side, repaint) == RowDecodes::Answer::Waiting) {
            return {};
        }
    }
    if (source.isNull()) {
        NetworkImageCache* cache = NetworkImageCache::shared();
        QSet<QString>& failed = failedPictures(cache);
        const QString recorded = path.value_or(QString());
        const auto asked = requestedDownloads().constFind(address);
        if (asked == requestedDownloads().constEnd() || *asked != recorded) {
            requestedDownloads().insert(address, recorded);
            // A new attempt: the network picture is tried again with it.
            failed.remove(address);
            if (sources().requestDownload) {
                sources().requestDownload(address);
            }
        }
        key = QStringLiteral("avatarDisc:%1:net:%2").arg(side).arg(address);
        QPixmap done;
        if (QPixmapCache::find(key, &done)) {
            return done;
        }
        std::optional<QImage> image = cache->cached(address);
        if (!image && !failed.contains(address)) {
            if (!cache->isDownloading(address)) {
                // From disk at once when it is there; otherwise its download starts (or is joined).
                cache->fetch(address);
            }
            image = cache->cached(address);
        }
        if (!image) {
            if (repaint != nullptr) {
                QList<QPointer<QWidget>>& views = downloadWaiters()[address];
                if (!views.contains(repaint)) {
                    views.append(repaint);
                }
            }
            return {};
        }
        source = *image;
    }
    if (source.isNull()) {
        return {};
    }
    QPixmap disc = coverSquare(source, side);
    QPixmapCache::insert(key, disc);
    return disc;
}

void GeneralAvatar::setSources(AvatarSources s) {
    sources() = std::move(s);
}

void GeneralAvatar::downloadFinished(const QString& address, bool recorded) {
    requestedDownloads().remove(address);
    const QList<QPointer<QWidget>> painted = downloadWaiters().take(address);
    if (recorded) {
        // Not after a failure: their next paint would ask again at once, and again after that.
        for (const QPointer<QWidget>& view : painted) {
            if (view) {
                view->update();
            }
        }
    }
    // A copy: a rebuild may end up creating or deleting views.
    const QList<GeneralAvatar*> views = liveAvatars();
    for (GeneralAvatar* view : views) {
        if (!liveAvatars().contains(view) || view->_address != address) {
            continue;
        }
        const bool waiting =
            view->_shown == Shown::NetworkLoading || (view->_shown == Shown::Initial && view->_loadFailed);
        if (!waiting) {
            continue;
        }
        if (const std::optional<QString> file = view->recordedFile(); recorded && file) {
            ++view->_generation;
            view->_loadFailed = false;
            view->showLocal(*file);
        } else if (!isNetworkAddress(address) && view->_shown == Shown::NetworkLoading) {
            view->onNetworkFailed(address);
        }
    }
}

GeneralAvatar::GeneralAvatar(const QString& address, const QString& seed, const QString& name,
                             AvatarOptions options, QWidget* parent)
    : QWidget(parent),
      _address(address),
      _seed(seed),
      _name(name),
      _options(std::move(options)),
      _color(avatarColor(seed)),
      _initial(initialLetter(name)),
      _progress(new Spinner(20, 2, this)) {
    setObjectName(QStringLiteral("generalAvatar"));
    _progress->setColor(Theme::of(this).avatarProgress);
    _progress->hide();
    setFixedSize(sizeHint());
    if (isTappable()) {
        setCursor(Qt::PointingHandCursor);
    }
    liveAvatars().append(this);
    rebuild();
}

GeneralAvatar::~GeneralAvatar() {
    liveAvatars().removeOne(this);
}

int GeneralAvatar::radius() const {
    return _options.radius.value_or(kDefaultRadius);
}

int GeneralAvatar::discRadius() const {
    // The fallback after a failed load is drawn at the default size.
    return _shown == Shown::Initial && _loadFailed ? kDefaultRadius : radius();
}

int GeneralAvatar::badgeIconSize() const {
    return qRound(0.6 * radius());
}

QSize GeneralAvatar::sizeHint() const {
    return QSize(2 * radius(), 2 * radius());
}

bool GeneralAvatar::isTappable() const {
    return static_cast<bool>(_options.onTap) || (_options.viewAvatar && !_address.isEmpty());
}

QSize GeneralAvatar::pictureBox() const {
    const int side = qCeil(2 * radius() * devicePixelRatioF());
    return {side, side};
}

void GeneralAvatar::rebuild() {
    ++_generation;
    _loadFailed = false;
    _image = QImage();
    if (_address.isEmpty()) {
        _shown = Shown::Initial;
        _progress->hide();
        update();
        return;
    }
    if (const std::optional<QString> file = recordedFile()) {
        showLocal(*file);
        return;
    }
    showRemote();
}

std::optional<QString> GeneralAvatar::recordedFile() const {
    std::optional<QString> path;
    if (sources().readPublicText) {
        path = sources().readPublicText(userAvatarPathKey(_address));
    }
    const QFileInfo file(path.value_or(QString()));
    if (path && !path->isEmpty() && file.isFile()) {
        return file.filePath();
    }
    return std::nullopt;
}

void GeneralAvatar::showLocal(const QString& path) {
    _shown = Shown::LocalLoading;
    _progress->hide();
    update();
    // Answered at once when the decoded picture is cached, so a rebuilt list shows it without a blink.
    const quint64 generation = _generation;
    ImageDecoder::decodeToCover(path, pictureBox(), this,
                                [self = QPointer<GeneralAvatar>(this), generation](const QImage& image) {
                                    if (self.isNull() || self->_generation != generation) {
                                        return;
                                    }
                                    if (image.isNull()) {
                                        self->showRemote();
                                        return;
                                    }
                                    self->_image = image;
                                    self->_shown = Shown::LocalFile;
                                    self->update();
                                });
}

void GeneralAvatar::showRemote() {
    // No usable local copy: ask the core library to fetch one for next time, and show the network
    // picture meanwhile.
    if (sources().requestDownload) {
        sources().requestDownload(_address);
    }
    if (!isNetworkAddress(_address)) {
        // Only the core library can fetch it: the spinner stays until its download ends.
        _shown = Shown::NetworkLoading;
        placeSpinner();
        update();
        return;
    }
    showNetwork();
}

void GeneralAvatar::placeSpinner() {
    _progress->setGeometry(
        QRect(QPoint(0, 0), QSize(radius(), radius())).translated(radius() / 2, radius() / 2));
    _progress->show();
}

void GeneralAvatar::showNetwork() {
    NetworkImageCache* cache = NetworkImageCache::shared();
    if (std::optional<QImage> image = cache->cached(_address)) {
        _image = *image;
        _shown = Shown::NetworkImage;
        _progress->hide();
        update();
        return;
    }
    _shown = Shown::NetworkLoading;
    placeSpinner();
    connect(cache, &NetworkImageCache::ready, this, &GeneralAvatar::onNetworkReady, Qt::UniqueConnection);
    connect(cache, &NetworkImageCache::failed, this, &GeneralAvatar::onNetworkFailed, Qt::UniqueConnection);
    cache->fetch(_address);
    update();
}

void GeneralAvatar::onNetworkReady(const QString& url, const QImage& image) {
    if (url != _address || _shown != Shown::NetworkLoading) {
        return;
    }
    _image = image;
    _shown = Shown::NetworkImage;
    _progress->hide();
    update();
}

void GeneralAvatar::onNetworkFailed(const QString& url) {
    if (url != _address || _shown != Shown::NetworkLoading) {
        return;
    }
    _shown = Shown::Initial;
    _loadFailed = true;
    _progress->hide();
    update();
}

void GeneralAvatar::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int r = discRadius();
    const QRectF disc(width() / 2.0 - r, height() / 2.0 - r, 2.0 * r, 2.0 * r);
    QPainterPath circle;
    circle.addEllipse(disc);
    p.fillPath(circle, _color);
    if (_shown == Shown::LocalFile || _shown == Shown::NetworkImage) {
        p.save();
        p.setClipPath(circle);
        drawCover(p, _image, disc);
        p.restore();
    } else if (_shown == Shown::Initial) {
        QFont f = font();
        f.setPixelSize(_options.fontSize);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(t.onAvatar);
        p.drawText(disc, Qt::AlignCenter, _initial);
    }
    if (_options.isGroup) {
        // On the disc's bottom-right corner, the smaller fallback disc's too.
        const int icon = badgeIconSize();
        const QRectF badge(disc.right() - icon - 4, disc.bottom() - icon - 4, icon + 4, icon + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(t.surface);
        p.drawEllipse(badge);
        Icons::paint(p, Icon::Group, badge.adjusted(2, 2, -2, -2), t.secondary);
    }
}

void GeneralAvatar::mouseReleaseEvent(QMouseEvent* event) {
    if (!isTappable()) {
        // An avatar with nothing of its own to open is part of what holds it: the row or card it
        // sits on takes the click, as a click beside it would.
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return;
    }
    if (_options.onTap) {
        _options.onTap();
        return;
    }
    if (_options.viewAvatar && !_address.isEmpty()) {
        viewFullImage(this, _address);
    }
}

QWidget* generalAvatar(QWidget* parent, const QString& address, const QString& seed, const QString& name,
                       AvatarOptions options) {
    return new GeneralAvatar(address, seed, name, std::move(options), parent);
}
