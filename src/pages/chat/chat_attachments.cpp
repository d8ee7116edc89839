/*
 * Handles what the chat page sends besides text: the attachment menu and what each entry opens,
 * drawings saved to a cache file, pictures pasted or inserted by the keyboard, and pasted files.
 * Menu entries close the bottom sheet with their object name, and _showAttachmentMenu dispatches
 * on that name. For pasted and inserted pictures, encoding starts on a worker thread while the
 * confirmation is shown, and both meet in confirmThenSend. The gate from setSlowModeGate is
 * checked before pastes and inserts, and its afterSent callback runs after some successful sends.
 * An application-wide event filter also takes focus from the input when the user presses empty
 * space in the message list.
 */
#include "pages/chat/chat_attachments.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "l10n/current_localizations.h"
#include "libso/core_api_net.h"
#include "models/start_send_chat_asset_req.h"
#include "pages/chat/attachment_icons.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/drawing_board_page.h"
#include "pages/chat/file_drop_target.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "pages/shell/shell_services.h"
#include "platform/private_path.h"
#include "services/detached.h"
#include "services/file_service.h"
#include "ui/bottom_sheet.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "util/clipboard_image.h"

namespace {

// Each entry closes its route with its own object name, so the name doubles as the menu's result.
ListTile* entry(const QString& label, AttachIcon icon, AttachIconView::ColorPick color, const QString& name) {
    auto* tile = new ListTile(label);
    tile->setObjectName(name);
    tile->setLeading(new AttachIconView(icon, 24, std::move(color)));
    QObject::connect(tile, &ListTile::tapped, tile, [tile, name] {
        if (ModalRoute* route = ModalRoute::of(tile)) {
            route->close(name);
        }
    });
    return tile;
}

// The poll entry exists only for groups. The dispatcher checks isGroup() again, so an "attachPoll"
// result outside a group does nothing.
QWidget* buildSheet(bool isGroup) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("attachmentSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(entry(
        l10n().selectPhotosMax6(), AttachIcon::Photos,
        [](const ThemeTokens& t) { return t.attachment.photos; }, QStringLiteral("attachPhotos")));
    column->addWidget(entry(
        l10n().sendVideo(), AttachIcon::Video, [](const ThemeTokens& t) { return t.attachment.video; },
        QStringLiteral("attachVideo")));
    column->addWidget(entry(
        l10n().sendFile(), AttachIcon::File, [](const ThemeTokens& t) { return t.attachment.file; },
        QStringLiteral("attachFile")));
    if (isGroup) {
        column->addWidget(entry(
            l10n().createPoll(), AttachIcon::Poll, [](const ThemeTokens& t) { return t.attachment.poll; },
            QStringLiteral("attachPoll")));
    }
    column->addWidget(entry(
        l10n().contactCard(), AttachIcon::Contact, [](const ThemeTokens& t) { return t.attachment.contact; },
        QStringLiteral("attachContact")));
    column->addWidget(entry(
        l10n().drawing(), AttachIcon::Brush, [](const ThemeTokens& t) { return t.attachment.drawing; },
        QStringLiteral("attachDrawing")));
    column->addWidget(entry(
        l10n().cancel(), AttachIcon::Cancel, [](const ThemeTokens& t) { return t.attachment.cancel; },
        QStringLiteral("attachCancel")));
    return content;
}

}  // namespace

ChatAttachments::ChatAttachments(QWidget* page, QString chatType, QString chatId)
    : QObject(page), _page(page), _chatType(std::move(chatType)), _chatId(std::move(chatId)) {
    setObjectName(QStringLiteral("chatAttachments"));
    _dropTarget = new FileDropTarget(page, _chatType, _chatId);
}

void ChatAttachments::setSlowModeGate(SendCheck sendCheck, AfterSent afterSent) {
    _sendCheck = std::move(sendCheck);
    _afterSent = std::move(afterSent);
}

void ChatAttachments::setInput(QWidget* input, QWidget* messageList) {
    // The filter is installed only when the first non-null input arrives; later calls just swap
    // the widgets the filter compares against.
    if (_input == nullptr && input != nullptr) {
        qApp->installEventFilter(this);
    }
    _input = input;
    _messageList = messageList;
}

bool ChatAttachments::eventFilter(QObject* watched, QEvent* event) {
    // The filter never consumes an event (every path returns false); it only decides whether to
    // clear focus. It bails out unless this is a press while the input has focus.
    if (event->type() != QEvent::MouseButtonPress || !_input || !_input->hasFocus() || !_messageList ||
        !watched->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    // Presses in another window, or outside the message list's subtree, leave focus alone.
    if (target->window() != _messageList->window() ||
        (target != _messageList && !_messageList->isAncestorOf(target))) {
        return false;
    }
    // A press a message did not take (the secondary button's, which opens its menu) travels on to the
    // list around it: it was still made on the message, and the widget under it says so.
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    // childAt finds the deepest child under the cursor, so a press passed up to the list is traced
    // to what was really under it; null falls back to the target itself.
    QWidget* under = target->childAt(target->mapFromGlobal(global));
    // Only the list's empty space is outside: a press on a message opens its menu, a reaction or a
    // picture, and the keyboard stays where the user types. Controls keep their own press, and
    // whatever takes focus on a click moves it by itself.
    for (QWidget* w = under != nullptr ? under : target; w != nullptr && w != _messageList;
         w = w->parentWidget()) {
        // Walks from that widget up to, but not including, the list. Any bubble, button or
        // click-focusable widget on the way keeps focus where it is.
        if (qobject_cast<MessageBubble*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
            (w->focusPolicy() & Qt::ClickFocus) != 0) {
            return false;
        }
    }
    // Reached only for empty list space, such as the gap below the last message; the press itself
    // still goes on to the list.
    _input->clearFocus();
    return false;
}

QCoro::Task<> ChatAttachments::_showAttachmentMenu() {
    QPointer<ChatAttachments> self(this);
    if (!_page) {
        co_return;
    }
    // A result that matches none of the names falls through every branch and does nothing.
    const QString chosen = (co_await BottomSheet::showMenu(_page, buildSheet(isGroup()))).toString();
    // The sheet may outlive this object or the page, so both are rechecked before anything is
    // used.
    if (!self || !_page) {
        co_return;
    }
    // Copies are taken so the factories and calls below hold their own values instead of reading
    // members.
    const QString chatType = _chatType;
    const QString chatId = _chatId;
    if (chosen == QLatin1String("attachPhotos")) {
        co_await _pickPhotos();
    } else if (chosen == QLatin1String("attachVideo")) {
        co_await FileService().pickAndSendVideo(_page, chatType, chatId);
    } else if (chosen == QLatin1String("attachFile")) {
        co_await FileService().pickAndSendFile(chatType, chatId);
    } else if (chosen == QLatin1String("attachPoll") && isGroup()) {
        // Not awaited: nothing follows the page, and a temporary inside a co_await expression is
        // destroyed twice by this compiler.
        ShellServices::PageFactory make = [chatId] {
            return ShellServices::current().createPollPage(chatId);
        };
        ShellServices::current().pushPage(_page, make);
    } else if (chosen == QLatin1String("attachContact")) {
        ShellServices::PageFactory make = [chatId, chatType] {
            return ShellServices::current().contactCardPage(chatId, chatType);
        };
        ShellServices::current().pushPage(_page, make);
    } else if (chosen == QLatin1String("attachDrawing")) {
        co_await _openDrawing();
    }
}

QCoro::Task<> ChatAttachments::_pickPhotos() {
    QPointer<ChatAttachments> self(this);
    const std::optional<QStringList> picked = co_await FileService().pickImages();
    if (!self || !_page || !picked || picked->isEmpty()) {
        co_return;
    }
    // At most kMaxPickedImages of the picked paths go to the preview; any extra ones are dropped
    // without notice.
    co_await ImageSendPreviewSheet::show(_page, picked->mid(0, FileService::kMaxPickedImages), _chatType,
                                         _chatId, _sendCheck, _afterSent);
}

QString ChatAttachments::drawingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp");
}

QString ChatAttachments::writeDrawing(const QByteArray& png, QString* why) {
    const QString folder = drawingFolder();
    // If the folder cannot be made, the result is empty and why stays unset, so the caller shows
    // the generic failure text.
    if (!PrivatePath::makeDir(folder)) {
        return {};
    }
    const auto failed = [why](const QFile& file) {
        if (why != nullptr) {
            *why = file.errorString();
        }
        return QString();
    };
    // A new name each time; one that exists already (two drawings in one millisecond) is not reused.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Up to 100 names are tried: drawing_<ms>.png, then drawing_<ms>_1.png through
    // drawing_<ms>_99.png. NewOnly makes an existing name fail to open, which moves on to the next
    // one. After 100 taken names the result is empty and why is untouched.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = attempt == 0 ? QStringLiteral("drawing_%1.png").arg(ms)
                                          : QStringLiteral("drawing_%1_%2.png").arg(ms).arg(attempt);
        QFile file(folder + QLatin1Char('/') + name);
        if (!PrivatePath::openForWriting(file, QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a failure caused by an existing file retries; any other open failure ends at
            // once with why set.
            if (file.exists()) {
                continue;
            }
            return failed(file);
        }
        // A short write or failed flush records the error before closing, then removes the partial
        // file so no truncated PNG is left.
        if (file.write(png) != png.size() || !file.flush()) {
            failed(file);
            file.close();
            file.remove();
            return {};
        }
        file.close();
        return file.fileName();
    }
    return {};
}

QCoro::Task<> ChatAttachments::_openDrawing() {
    QPointer<ChatAttachments> self(this);
    Navigator* navigator = _page ? Navigator::of(_page) : nullptr;
    if (navigator == nullptr) {
        co_return;
    }
    // The board's result is the PNG bytes; an empty result, from a board closed without sending,
    // ends here.
    const QVariant result = co_await navigator->push(new DrawingBoardPage());
    const QByteArray png = result.toByteArray();
    if (!self || png.isEmpty()) {
        co_return;
    }
    QString why;
    const QString path = writeDrawing(png, &why);
    if (path.isEmpty()) {
        // The board has closed as if it sent: the user must learn that nothing went.
        if (_page) {
            ShellServices::current().showWarning(
                _page, why.isEmpty() ? l10n().sendFailed() : l10n().sendFailedWithError(why));
        }
        co_return;
    }
    StartSendChatAssetReq request;
    request.chatType = _chatType;
    request.chatId = _chatId;
    request.filePath = path;
    request.contentType = QStringLiteral("image");
    request.original = false;
    // The outcome shows on the message the core pushes.
    co_await FileService().startSendAsset(request);
}

QCoro::Task<> ChatAttachments::sendPastedPicture(PastedPicture picture) {
    // Encoding starts before the confirmation is shown, so it runs while the user decides. The
    // lambda holds its own copy of picture because the original is moved on the next line.
    QFuture<std::optional<ClipboardImage>> encoding =
        QtConcurrent::run([picture] { return pastedPictureForSend(picture); });
    co_await confirmThenSend(std::move(picture), std::move(encoding));
}

QCoro::Task<> ChatAttachments::confirmThenSend(PastedPicture picture,
                                               QFuture<std::optional<ClipboardImage>> encoding) {
    QPointer<ChatAttachments> self(this);
    const bool send = co_await confirmPasteImage(_page, std::move(picture));
    if (!self || !_page || !send) {
        co_return;
    }
    // If the user declined, the future was dropped above without being awaited. Otherwise this
    // waits for an encoding that may already be finished.
    std::optional<ClipboardImage> image = co_await encoding;
    if (!self || !_page) {
        co_return;
    }
    // An empty optional means encoding failed, so the user is warned and nothing is sent.
    if (!image) {
        ShellServices::current().showWarning(_page, l10n().imageLoadFailed());
        co_return;
    }
    co_await sendImageBytes(std::move(image->bytes), image->ext);
}

QCoro::Task<> ChatAttachments::sendImageBytes(QByteArray bytes, QString ext) {
    QPointer<ChatAttachments> self(this);
    QString type = ext;
    // A leading dot is stripped: ".png" becomes "png", while "jpg" stays as it is.
    if (type.startsWith(QLatin1Char('.'))) {
        type.remove(0, 1);
    }
    const RespStatus reply =
        co_await CoreApi::Net::startSendAssetImageRawBytes(type, _chatId, _chatType, bytes);
    if (!self || !_page) {
        co_return;
    }
    // A non-zero code is a failure: its message is shown as it stands, and afterSent does not run.
    if (reply.code != 0) {
        ShellServices::current().showWarning(_page, reply.message);
        co_return;
    }
    if (_afterSent) {
        co_await _afterSent();
    }
}

void ChatAttachments::_onDesktopPasteImage(const QMimeData* data) {
    // When the gate refuses, the paste stops here, before the clipboard is read.
    if (_sendCheck && !_sendCheck()) {
        return;
    }
    std::optional<PastedPicture> picture = takeClipboardPicture(data);
    if (!picture) {
        return;
    }
    runDetached(sendPastedPicture(std::move(*picture)), "paste image");
}

void ChatAttachments::_onKeyboardImageInserted(const QString& mimeType, const QByteArray& bytes) {
    if (_sendCheck && !_sendCheck()) {
        return;
    }
    // Empty bytes are ignored silently; bytes that do not make a picture warn below.
    if (bytes.isEmpty()) {
        return;
    }
    std::optional<PastedPicture> picture = insertedPicture(bytes);
    if (!picture) {
        if (_page) {
            ShellServices::current().showWarning(_page, l10n().imageLoadFailed());
        }
        return;
    }
    runDetached(sendInsertedPicture(mimeType, bytes, std::move(*picture)), "inserted image");
}

QCoro::Task<> ChatAttachments::sendInsertedPicture(QString mimeType, QByteArray bytes,
                                                   PastedPicture picture) {
    QFuture<std::optional<ClipboardImage>> encoding =
        QtConcurrent::run([mimeType, bytes] { return insertedImageForSend(mimeType, bytes); });
    co_await confirmThenSend(std::move(picture), std::move(encoding));
}

void ChatAttachments::_onFilesPasted(const QStringList& paths) {
    // The work runs detached so the slot returns at once; every check happens inside
    // sendPastedFiles.
    runDetached(sendPastedFiles(paths), "pasted files");
}

QCoro::Task<> ChatAttachments::sendPastedFiles(QStringList paths) {
    // A paste is easy to do by accident, unlike a drop: nothing leaves before the user confirmed it, and
    // a member held back by slow mode is told to wait before being asked.
    QPointer<ChatAttachments> self(this);
    if (!_page || (_sendCheck && !_sendCheck())) {
        co_return;
    }
    // More than kMaxFilesPerDrop paths refuses the whole paste rather than trimming it.
    if (paths.size() > FileDropTarget::kMaxFilesPerDrop) {
        ShellServices::current().showError(_page, l10n().maxFilesPerDrop6());
        co_return;
    }
    const bool send = co_await confirmPasteFiles(_page, paths);
    if (!self || !_page || !send) {
        co_return;
    }
    // The callback is taken before the send, so the one in force when the user confirmed is the
    // one that runs, even if the gate is replaced meanwhile.
    const AfterSent afterSent = _afterSent;
    co_await FileDropTarget::sendFiles(QPointer<QWidget>(_page), _chatType, _chatId, paths);
    if (self && afterSent) {
        co_await afterSent();
    }
}
