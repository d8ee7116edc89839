/*
 * Watches a chat's body widget through an event filter: an outside drag carrying local file paths
 * is accepted as a copy and shows a tinted overlay over the body, and a drop hides it and starts a
 * detached coroutine that sends the files. Drags started inside the application are refused.
 * sendFiles checks the count once, then each path's metadata and size, picks picture, video or
 * other by extension and awaits each send before the next. It works from copies of the chat type
 * and id and a guarded widget pointer, so it can carry on after the page is gone.
 */
#include "pages/chat/file_drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QWidget>

#include <sys/stat.h>

#include "l10n/current_localizations.h"
#include "models/start_send_chat_asset_req.h"
#include "pages/chat/attachment_icons.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/file_service.h"
#include "theme/theme.h"
#include "util/internal_drag_tracker.h"
#include "util/paste_classifier.h"

Q_LOGGING_CATEGORY(lcDrop, "corvane.drop")

namespace {

// The invitation over the whole chat while an outside drag hovers: a light tint of the primary
// colour, the upload mark and "Drop file to send".
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("fileDropOverlay"));
        // Mouse events pass through to the chat beneath; drag events are handled by the filter on
        // the body, not by the overlay.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        QColor tint = t.primary;
        tint.setAlphaF(0.1);
        p.fillRect(rect(), tint);
        // A 64x64 icon centred horizontally with its top 48 above the middle, and the text 12
        // below it: in a 600-high body the icon spans 252 to 316 and the text starts at 328.
        const QRectF icon(width() / 2.0 - 32, height() / 2.0 - 48, 64, 64);
        AttachIcons::paint(p, AttachIcon::Upload, icon, t.primary);
        TextStyle style = t.titleMedium;
        style.color = t.primary;
        p.setFont(style.font());
        p.setPen(t.primary);
        p.drawText(QRectF(0, icon.bottom() + 12, width(), 32), Qt::AlignHCenter | Qt::AlignTop,
                   l10n().dropFileToSend());
    }
};

bool isInternal(const QDropEvent* event) {
    // Either flag means the drag came from this application: the tracker's own state, or a source
    // widget, which Qt sets only for drags begun in this process.
    return InternalDragTracker::isDragging() || event->source() != nullptr;
}

// A regular file once links are resolved, and its size; a folder, a FIFO, a device or nothing at all
// is none. Only the file's metadata is read.
std::optional<qint64> regularFileSize(const QString& path) {
    // stat follows symbolic links, so a link to a regular file counts with its target's size;
    // S_ISREG turns away folders, FIFOs and devices, and a failed stat turns away missing paths.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return qint64(st.st_size);
}

}  // namespace

FileDropTarget::FileDropTarget(QWidget* body, QString chatType, QString chatId)
    : QObject(body), _body(body), _chatType(std::move(chatType)), _chatId(std::move(chatId)) {
    setObjectName(QStringLiteral("fileDropTarget"));
    _overlay = new DropOverlay(body);
    body->setAcceptDrops(true);
    body->installEventFilter(this);
}

FileDropTarget::FileClass FileDropTarget::classify(const QString& path) {
    // The extension comes from the file name only, so dots in folder names never count:
    // "/a.b/notes" is Other, "photo.JPG" gives ".jpg" and is a Picture, "archive.tar.gz" gives
    // ".gz" and is Other.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return FileClass::Other;
    }
    const QString ext = name.mid(dot).toLower();
    static const QStringList pictures = {".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic"};
    static const QStringList videos = {".mp4", ".mov", ".avi", ".mkv", ".webm"};
    if (pictures.contains(ext)) {
        return FileClass::Picture;
    }
    if (videos.contains(ext)) {
        return FileClass::Video;
    }
    return FileClass::Other;
}

QCoro::Task<> FileDropTarget::sendFiles(QPointer<QWidget> context, QString chatType, QString chatId,
                                        QStringList paths) {
    // Checked before any file is looked at, so a drop of 7 sends none of them.
    if (paths.size() > kMaxFilesPerDrop) {
        if (context) {
            ShellServices::current().showError(context, l10n().maxFilesPerDrop6());
        }
        co_return;
    }
    FileService files;
    for (const QString& path : paths) {
        const std::optional<qint64> size = regularFileSize(path);
        if (!size) {
            continue;
        }
        // The limit is 100 x 1024 x 1024 bytes; a file of exactly that size still goes, only
        // larger ones are skipped.
        if (*size > kMaxFileBytes) {
            if (context) {
                ShellServices::current().showError(context, l10n().fileSizeLimit100Mb());
            }
            continue;
        }
        const FileClass kind = classify(path);
        // One file that fails to go (a placeholder reply that cannot be read, a bridge gone) does not
        // keep the files after it from being sent.
        try {
            // Videos go through their own send call; every other file becomes an asset request
            // typed "image" for pictures and "file" otherwise.
            if (kind == FileClass::Video) {
                co_await files.sendVideo(context, chatType, chatId, path);
                continue;
            }
            StartSendChatAssetReq request;
            request.chatType = chatType;
            request.chatId = chatId;
            request.filePath = path;
            request.contentType =
                kind == FileClass::Picture ? QStringLiteral("image") : QStringLiteral("file");
            request.original = false;
            co_await files.startSendAsset(request);
        } catch (const std::exception&) {
            qCDebug(lcDrop) << "a dropped file was not sent";
        }
    }
}

void FileDropTarget::_handleDrop(const QStringList& paths) {
    // The body is held through a QPointer so capsules are skipped once it is destroyed; chat type
    // and id are passed by value for the same reason.
    runDetached(sendFiles(QPointer<QWidget>(_body), _chatType, _chatId, paths), "send dropped files");
}

void FileDropTarget::setDragging(bool dragging) {
    // Repeated calls with the same state do nothing, so the many DragMove events cost nothing
    // after the first.
    if (_dragging == dragging) {
        return;
    }
    _dragging = dragging;
    if (dragging) {
        // Geometry and raise are set on showing, so the overlay covers the body and sits above
        // children added since.
        _overlay->setGeometry(_body->rect());
        _overlay->raise();
    }
    _overlay->setVisible(dragging);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _body) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Resize:
            _overlay->setGeometry(_body->rect());
            // Returning false lets the body still handle its own resize.
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both; refusing on
            // every move keeps the refusal in force, and returning true keeps the body from
            // handling the drag itself.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (isInternal(drag) || localFilePaths(drag->mimeData()).isEmpty()) {
                drag->ignore();
                return true;
            }
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            setDragging(true);
            return true;
        }
        case QEvent::DragLeave:
            setDragging(false);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The overlay is hidden before any check, so it never lingers after a refused drop.
            setDragging(false);
            if (isInternal(drop)) {
                drop->ignore();
                return true;
            }
            const QStringList paths = localFilePaths(drop->mimeData());
            if (paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            _handleDrop(paths);
            return true;
        }
        default:
            return false;
    }
}
