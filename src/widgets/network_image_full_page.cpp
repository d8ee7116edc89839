/*
 * Shows one picture full screen, either decoded from a local file or taken from the shared network
 * image cache, and saves its bytes to the Downloads folder on request. The constructor connects
 * the cache's progress, ready and failed signals. Each is filtered by address and by the Loading
 * state, so only the first outcome counts. A local file skips the cache and is decoded by
 * ImageDecoder instead. Saving runs as a coroutine: it reads the local file or downloads the
 * address again through a process-wide network manager, then keepSaved checks that the bytes are a
 * picture, writes them to a temporary file in the cache folder and copies that file into
 * Downloads. A QPointer guards every report, because the page may close while a save is still
 * running.
 */
#include "widgets/network_image_full_page.h"

#include "platform/private_path.h"

#include <QBuffer>
#include <QImageReader>

#include <qcoro/qcoronetworkreply.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "l10n/current_localizations.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/icon_button.h"
#include "ui/navigator.h"
#include "ui/network_image_cache.h"
#include "ui/spinner.h"
#include "util/toast.h"
#include "widgets/avatar_sources.h"
#include "widgets/media/image_decoder.h"
#include "widgets/zoomable_image.h"

namespace {

constexpr int kControlSize = 30;
constexpr int kSideInset = 10;
// Transfer timeout of a save download in milliseconds, handed to
// QNetworkRequest::setTransferTimeout.
constexpr int kSaveTimeoutMs = 60000;
// Largest body a save accepts, 100 MiB, for a local file and a download alike; a download
// announcing or receiving more is aborted from its progress handler.
constexpr qint64 kMaxSaveBytes = 100LL * 1024 * 1024;

// A function-local static, so setSaveDirectories replaces the very object keepSaved reads; the
// default functions query QStandardPaths each time they are called.
SaveDirectories& directories() {
    static SaveDirectories dirs{
        [] { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); },
        []() -> std::optional<QString> {
            const QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
            // An empty Downloads location becomes nullopt, which keepSaved treats as nowhere to
            // copy to, with no capsule at all.
            if (d.isEmpty()) {
                return std::nullopt;
            }
            return d;
        }};
    return dirs;
}

// Outlives any page, so a save in flight is not cut off when its page closes.
QNetworkAccessManager& network() {
    // Parented to the application, not to any page.
    static auto* nam = new QNetworkAccessManager(qApp);
    return *nam;
}

// The extension of the address's path with its dot, ".jpg" when it has none. The address comes from
// outside, so only a short run of letters and digits is taken.
// The extension of the picture kind the bytes are (".png", ".jpg", ".gif", ".webp") when they decode as
// one within the image cache's limits; otherwise the empty text.
QString pictureExtensionOf(const QByteArray& bytes) {
    // Decoding with the default limits first rejects bytes that are not a picture or exceed the
    // limits, so the format read below belongs to a decodable image.
    if (!NetworkImageCache::decode(bytes, NetworkImageCache::Limits{})) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name, so the format can only come from the content.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    // Example: the reader reports "jpeg", which becomes ".jpg"; "png" becomes ".png".
    return QLatin1Char('.') + QString::fromLatin1(format == "jpeg" ? QByteArrayLiteral("jpg") : format);
}

// Writes the picture's bytes into the Downloads folder under a temporary name and, while its page is
// still there, tells how it went.
void keepSaved(const QByteArray& body, const QPointer<NetworkImageFullPage>& self) {
    // Only a picture is saved, named by what its bytes are: the address's own suffix could say ".sh".
    const QString extension = pictureExtensionOf(body);
    // Bytes that are not a picture are reported as a failed load, and nothing is written.
    if (extension.isEmpty()) {
        if (self) {
            showError(self, l10n().saveError(l10n().imageLoadFailed()));
        }
        return;
    }
    // Two saves in the same millisecond get the same name; NewOnly and the non-overwriting copy
    // then make the second fail instead of replacing the first.
    const QString name =
        QStringLiteral("temp_save_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + extension;
    const QString cacheDir = directories().cache();
    PrivatePath::makeDir(cacheDir);
    const QString tempPath = cacheDir + QLatin1Char('/') + name;
    QString error;
    {
        // The file is closed at the end of this block, before it is copied; a failed open or a
        // short write sets the error to the bare file name.
        QFile temp(tempPath);
        if (!PrivatePath::openForWriting(temp, QIODevice::WriteOnly | QIODevice::NewOnly) ||
            temp.write(body) != body.size()) {
            error = name;
        }
    }
    bool saved = false;
    if (error.isEmpty()) {
        // With no Downloads folder, saved stays false and error stays empty, so neither capsule is
        // shown.
        if (const std::optional<QString> downloads = directories().downloads()) {
            // QFile::copy never overwrites an existing file.
            const QString target = *downloads + QLatin1Char('/') + name;
            QFile source(tempPath);
            if (source.copy(target)) {
                saved = true;
            } else {
                // The failure text combines the cause ServiceTexts finds for the two paths with
                // the file's name.
                error = ServiceTexts::copyFailure(ServiceTexts::copyFaultOf(tempPath, *downloads), name);
            }
        }
    }
    // The temporary file is removed on every path, whether the copy worked or not.
    QFile::remove(tempPath);
    // Only the reporting needs the page; the file work above runs even after it has closed.
    if (!self) {
        return;
    }
    if (!error.isEmpty()) {
        showError(self, l10n().saveError(error));
    } else if (saved) {
        showSuccess(self, l10n().savedToDownloads(name));
    }
}

}  // namespace

// Replaces the directories for every later keepSaved call, including saves still waiting on their
// download.
void NetworkImageFullPage::setSaveDirectories(SaveDirectories d) {
    directories() = std::move(d);
}

NetworkImageFullPage::NetworkImageFullPage(const QString& url, QWidget* parent)
    : NetworkImageFullPage(url, QString(), parent) {}

NetworkImageFullPage::NetworkImageFullPage(const QString& url, const QString& localFile, QWidget* parent)
    : QWidget(parent),
      _url(url),
      _localFile(localFile),
      _area(new ZoomableImage(this)),
      _progress(new Spinner(40, 3, this)),
      _close(new IconButton(Icon::Close, kControlSize, this)),
      _download(new IconButton(Icon::Download, kControlSize, this)) {
    setObjectName(QStringLiteral("networkImageFullPage"));
    const ThemeTokens& t = Theme::of(this);
    _close->setObjectName(QStringLiteral("fullImageClose"));
    _download->setObjectName(QStringLiteral("fullImageDownload"));
    _close->setColor(t.onMedia);
    _download->setColor(t.onMedia);
    _progress->setColor(t.onMedia);
    // Both the close button and a single tap on the picture go through close, which pops only when
    // this page is on top.
    connect(_close, &QAbstractButton::clicked, this, &NetworkImageFullPage::close);
    // The save task is started and not kept; it guards itself with QPointer.
    connect(_download, &QAbstractButton::clicked, this, [this] { save(); });
    connect(_area, &ZoomableImage::tapped, this, &NetworkImageFullPage::close);
    // Placed at the current size here; resizeEvent places the controls again on every resize.
    layoutControls();
    // A local file never touches the cache, so none of the cache connections below are made.
    if (!_localFile.isEmpty()) {
        loadLocal();
        return;
    }

    NetworkImageCache* cache = NetworkImageCache::shared();
    // The cache reports for every address; the address and Loading checks ignore other pictures
    // and anything after the first ready or failed.
    connect(cache, &NetworkImageCache::progress, this, [this](const QString& u, qint64 got, qint64 total) {
        if (u == _url && _state == State::Loading) {
            // A total of 0 or less means an unknown size, and the spinner gets nullopt; example:
            // got 300 of total 1200 gives 0.25.
            _progress->setProgress(total > 0 ? std::optional<qreal>(qreal(got) / total) : std::nullopt);
        }
    });
    connect(cache, &NetworkImageCache::ready, this, [this](const QString& u, const QImage& image) {
        if (u == _url && _state == State::Loading) {
            _state = State::Loaded;
            _progress->hide();
            _area->setImage(image);
        }
    });
    connect(cache, &NetworkImageCache::failed, this, [this](const QString& u) {
        if (u == _url && _state == State::Loading) {
            _state = State::Failed;
            _progress->hide();
            _area->setBroken(true, 64, 1.0);
        }
    });
    // The connections come first, so a ready or failed signal emitted from inside fetch still
    // reaches this page.
    cache->fetch(_url);
}

NetworkImageFullPage::~NetworkImageFullPage() = default;

void NetworkImageFullPage::loadLocal() {
    // Decoded off the GUI thread, at most as large as the network pictures are.
    const int maxSide = NetworkImageCache::Limits{}.maxDecodeSide;
    const QSize size = ImageDecoder::pixelSize(_localFile);
    const int longer = std::max(size.width(), size.height());
    // Width 0 keeps the natural size; only a longer side above the limit is scaled, through qint64
    // so the product cannot overflow. Example with a limit of 4096: 8000x4000 gives width
    // 8000*4096/8000 = 4096.
    const int width = longer > maxSide ? int(qint64(size.width()) * maxSide / longer) : 0;
    ImageDecoder::decode(_localFile, width, this, [this](const QImage& image) {
        if (_state != State::Loading) {
            return;
        }
        _progress->hide();
        if (image.isNull()) {
            _state = State::Failed;
            _area->setBroken(true);
            return;
        }
        _state = State::Loaded;
        _area->setImage(image);
    });
}

void NetworkImageFullPage::close() {
    // Popping only when this page is on top means a close after it has left the top pops no other
    // page.
    if (Navigator* nav = Navigator::of(this); nav != nullptr && nav->top() == this) {
        nav->pop();
    }
}

void NetworkImageFullPage::layoutControls() {
    _area->setGeometry(rect());
    _progress->setGeometry(
        QRect(QPoint(0, 0), _progress->sizeHint()).translated(rect().center() - QPoint(20, 20)));
    const QSize control = _close->sizeHint();
    _close->setGeometry(QRect(QPoint(kSideInset, kSideInset), control));
    _download->setGeometry(QRect(QPoint(width() - kSideInset - control.width(), kSideInset), control));
    // Raised above the image area, which fills the whole page and would otherwise cover them.
    _close->raise();
    _download->raise();
}

void NetworkImageFullPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void NetworkImageFullPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::of(this).mediaBackground);
}

QCoro::Task<> NetworkImageFullPage::save() {
    // Copied before the first suspension: the page may be deleted while the coroutine waits, and
    // nothing may be read through it afterwards.
    const QPointer<NetworkImageFullPage> self = this;
    const QString url = _url;
    showSuccess(this, l10n().startingDownload());
    QByteArray body;
    if (!_localFile.isEmpty()) {
        // The core library's own copy: read as it is, within the same bound as a download.
        QFile local(_localFile);
        // A file that opened but exceeds the bound reports a load failure; one that did not open
        // reports not found.
        if (!local.open(QIODevice::ReadOnly) || local.size() > kMaxSaveBytes) {
            showError(this, l10n().saveError(local.isOpen() ? l10n().imageLoadFailed()
                                                            : l10n().localFileNotFound()));
            co_return;
        }
        body = local.readAll();
    } else {
        const std::optional<QByteArray> fetched = co_await download(url);
        // download has already shown the failure when it returns nothing.
        if (!fetched) {
            co_return;
        }
        body = *fetched;
    }
    // keepSaved runs even if the page has closed in the meantime; it only skips the capsules.
    keepSaved(body, self);
}

QCoro::Task<std::optional<QByteArray>> NetworkImageFullPage::download(QString url) {
    const QPointer<NetworkImageFullPage> self = this;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kSaveTimeoutMs);
    QNetworkReply* reply = network().get(request);
    // The handler is owned by the reply's context, so it goes away with the reply; either an
    // announced or a received size over the bound aborts the transfer.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64 total) {
        if (got > kMaxSaveBytes || total > kMaxSaveBytes) {
            reply->abort();
        }
    });
    // Awaiting the reply resumes when it finishes, whether it succeeded or not.
    co_await reply;
    // deleteLater still lets the reply be read below; it is freed once control returns to the
    // event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error with no HTTP status at all gets the generic text; any reply carrying a status goes
    // on to the status check.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        if (self) {
            // The network layer's words are English; the catalogue says what failed.
            showError(self, l10n().saveError(l10n().imageLoadFailed()));
        }
        co_return std::nullopt;
    }
    // Every status other than 200, other 2xx codes included, is shown with its number.
    if (status != 200) {
        if (self) {
            showError(self, l10n().downloadFailedHttpStatus(status));
        }
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

void viewFullImage(QWidget* context, const QString& url) {
    // An avatar the core library keeps on this machine is shown from the file it recorded; every
    // other scheme stays refused.
    const std::optional<QString> local = recordedLocalAvatar(url);
    // A recorded local avatar is accepted whatever its scheme; otherwise only an address starting
    // with "http", which covers "https", passes.
    if (!local && (url.isEmpty() || !url.startsWith(QLatin1String("http")))) {
        showError(context, l10n().invalidImageUrl());
        return;
    }
    Navigator* nav = Navigator::of(context);
    // Without a navigator above the context, nothing opens and nothing is shown.
    if (nav == nullptr) {
        return;
    }
    // The page gets the recorded path or an empty one, and the empty one makes it fetch url
    // through the cache.
    nav->push(new NetworkImageFullPage(url, local.value_or(QString())),
              RouteOptions{RouteTransition::Fade, false});
}
