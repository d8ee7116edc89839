/*
 * Carries out what the user picks for one message: reacting, forwarding, replying, quoting,
 * copying, saving, recalling, editing, viewing details, and handling a failed send. The public
 * entry points start detached coroutines. Each coroutine takes the bubble's parameters by value,
 * so the frame keeps its own copy of the message for the whole wait. After every awaited sheet or
 * dialog, a QPointer tells whether the bubble or widget still exists before anything else is
 * shown. The sheet and dialog widgets come from bubble_dialogs. They report the user's choice by
 * closing their route with a value, which these tasks read back from the awaited show call.
 */
#include "pages/chat/bubble/bubble_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_storage.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_rules.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/bubble/message_detail.h"
#include "platform/file_opener.h"
#include "services/detached.h"
#include "ui/bottom_sheet.h"
#include "ui/modal_dialog.h"
#include "util/toast.h"

using namespace BubbleRules;

namespace BubbleActions {

namespace {

// Gives the label for each menu row; menuTask builds its row texts in the same order as its rows,
// so a chosen index maps back to the row it names.
QString rowText(MenuRow row, const Message& m) {
    const AppLocalizations& l = l10n();
    switch (row) {
        case MenuRow::Forward:
            return l.forward();
        case MenuRow::MultiSelect:
            return l.multiSelect();
        case MenuRow::Reply:
            return l.reply();
        case MenuRow::QuoteReply:
            return l.quoteReply();
        case MenuRow::CopyText:
            return l.copyText();
        case MenuRow::CopyImage:
            return l.copyImage();
        case MenuRow::Save:
            // Save names what is saved: an image or video message gets its own wording, and any
            // other kind says it saves to downloads.
            return kindOf(m) == Kind::Image   ? l.saveImage()
                   : kindOf(m) == Kind::Video ? l.saveVideo()
                                              : l.saveToDownloads();
        case MenuRow::Recall:
            return l.recall();
        case MenuRow::Edit:
            return l.editMessage();
        case MenuRow::Details:
            return l.viewMessageDetails();
        case MenuRow::Cancel:
            return l.cancel();
    }
    return {};
}

QCoro::Task<void> reactTask(Message m, QString emoji, bool add) {
    // The changed reactions come back with the message; the reply is not read.
    co_await CoreApi::Chat::react(m.chatId, m.chatType, m.senderId, m.clientMessageId, emoji, add);
}

QCoro::Task<void> recallTask(QPointer<QWidget> context, Message m) {
    // The time limit is checked locally first, so a recall the rules already refuse sends no
    // request.
    if (!recallAllowed(m, BubbleServices::current().now())) {
        showError(context, l10n().recallTimeLimit());
        co_return;
    }
    const RespStatus reply = co_await CoreApi::Chat::recallMessage(m.chatId, m.clientMessageId);
    if (context && !reply.ok()) {
        showError(context, reply.message);
    }
}

QCoro::Task<void> editTask(QPointer<QWidget> context, Message m) {
    if (!editAllowed(m, BubbleServices::current().now())) {
        showError(context, l10n().editTimeLimit());
        co_return;
    }
    const QString before = m.parsedContent().text;
    const QVariant result =
        co_await ModalDialog::show(context, new EditMessageDialog(before, kMessageBudget));
    // Cancel closes the dialog with an empty QVariant, which is invalid, so nothing is sent; the
    // same happens when the bubble is gone.
    if (!context || !result.isValid()) {
        co_return;
    }
    const QString trimmed = result.toString().trimmed();
    // Only a real change is sent. With "hi" as the old text, a confirmed "hi " trims to "hi",
    // equals the old text and sends nothing.
    if (trimmed.isEmpty() || trimmed == before) {
        co_return;
    }
    const RespStatus reply = co_await CoreApi::Chat::editMessage(m.chatId, m.clientMessageId, trimmed);
    if (context && !reply.ok()) {
        showError(context, reply.message);
    }
}

QCoro::Task<void> quoteTask(QPointer<QWidget> context, MessageBubbleParams params) {
    const QVariant chosen =
        co_await ModalDialog::show(context, new QuoteSelectorDialog(quoteSourceText(params.message)));
    // The dialog returns the selected passage; an empty selection or a cancel leaves the reply
    // untouched.
    if (!context || !chosen.isValid() || chosen.toString().isEmpty()) {
        co_return;
    }
    if (params.onReply) {
        // A non-empty argument makes this a quoted reply; the plain Reply row passes an empty
        // string instead.
        params.onReply(chosen.toString());
    }
}

void copyImage(QWidget* context, const Message& m) {
    const QString path = existingAssetPath(m);
    QFile file(path);
    // An empty path means the message has no stored asset; a path that will not open means the
    // file is gone from disk. Each case gets its own message.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // The file system's words are English; the catalogue says what failed.
        showError(context,
                  l10n().loadFailed(path.isEmpty() ? l10n().imageLoadFailed() : l10n().localFileNotFound()));
        return;
    }
    // QImage detects the format from the bytes, so an unreadable or non-image file yields a null
    // image.
    const QImage image = QImage::fromData(file.readAll());
    if (image.isNull()) {
        showError(context, l10n().imageLoadFailed());
        return;
    }
    QApplication::clipboard()->setImage(image);
    showSuccess(context, l10n().imageCopied());
}

QCoro::Task<void> openFileTask(QPointer<QWidget> context, Message m) {
    const QString path = existingAssetPath(m);
    if (path.isEmpty()) {
        if (context) {
            showError(context, l10n().localFileNotFound());
        }
        co_return;
    }
    const bool taken = co_await FileOpener::instance().open(path);
    if (!taken && context) {
        // The name the user knows the file by; the stored one is only its id.
        QString name = m.parsedContent().file.fileName;
        // Falls back to the stored file's own name when the message content carries none.
        if (name.isEmpty()) {
            name = QFileInfo(path).fileName();
        }
        // The desktop's opener had no program for it (or none is installed at all).
        showError(context, l10n().noProgramOpensFileType(name));
    }
}

void saveAsset(QWidget* context, const Message& m) {
    // A burn message's file is never saved, whatever asks.
    if (!maySave(m)) {
        return;
    }
    const QString ext = m.assetExtension();
    // An extension holding ".." or "/" is refused before it is passed on to saveToDownloads, where
    // it would become part of a file name.
    if (ext.contains(QLatin1String("..")) || ext.contains(QLatin1Char('/'))) {
        showError(context, QStringLiteral("error extension: ") + ext);
        return;
    }
    std::optional<QString> name;
    if (kindOf(m) == Kind::File) {
        // Only file messages pass a display name, read from content.file.file_name; other kinds
        // leave it unset.
        name = m.contentMap()
                   .value(QStringLiteral("file"))
                   .toObject()
                   .value(QStringLiteral("file_name"))
                   .toString();
    }
    BubbleServices::current().saveToDownloads(context, ext, m.assetFileId, name);
}

QCoro::Task<void> menuTask(QPointer<MessageBubble> bubble, MessageBubbleParams params) {
    // This reference points into the coroutine's own copy of params, so it stays valid across the
    // awaits below.
    const Message& m = params.message;
    MenuContext ctx;
    ctx.isMe = params.isMe;
    // The multi-select row is a choice only when the bubble was given a callback to enter that
    // mode.
    ctx.canEnterMultiSelect = static_cast<bool>(params.onEnterMultiSelect);
    ctx.now = BubbleServices::current().now();
    ctx.fileExists = BubbleServices::current().fileExists;
    const QList<MenuRow> rows = menuRows(m, ctx);
    QStringList texts;
    for (MenuRow row : rows) {
        texts.append(rowText(row, m));
    }
    const QVariant chosen = co_await BottomSheet::show(bubble, new MessageMenu(reactionEmoji(), texts));
    if (!bubble || !chosen.isValid()) {
        co_return;
    }
    // The sheet closes with a string for a reaction ("emoji:" plus the emoji) and with an int for
    // a row. Dropping the six characters of "emoji:" leaves the emoji, so "emoji:X" becomes "X".
    if (chosen.typeId() == QMetaType::QString) {
        const QString emoji = chosen.toString().mid(6);
        toggleReaction(m, emoji);
        co_return;
    }
    const int index = chosen.toInt();
    // Guards against any index that does not name one of the rows offered.
    if (index < 0 || index >= rows.size()) {
        co_return;
    }
    QWidget* context = bubble;
    switch (rows[index]) {
        case MenuRow::Forward:
            if (BubbleServices::current().openForward) {
                BubbleServices::current().openForward(context, {m});
            }
            break;
        case MenuRow::MultiSelect:
            params.onEnterMultiSelect();
            break;
        case MenuRow::Reply:
            if (params.onReply) {
                params.onReply(QString());
            }
            break;
        case MenuRow::QuoteReply:
            // The quote, recall and edit flows open more dialogs, so they are awaited here and get
            // the bubble as a QPointer-guarded context.
            co_await quoteTask(bubble.data(), params);
            break;
        case MenuRow::CopyText:
            QApplication::clipboard()->setText(m.parsedContent().text);
            break;
        case MenuRow::CopyImage:
            copyImage(context, m);
            break;
        case MenuRow::Save:
            saveAsset(context, m);
            break;
        case MenuRow::Recall:
            co_await recallTask(bubble.data(), m);
            break;
        case MenuRow::Edit:
            co_await editTask(bubble.data(), m);
            break;
        case MenuRow::Details:
            showMessageDetail(context, m, params.isMe);
            break;
        case MenuRow::Cancel:
            break;
    }
}

QCoro::Task<void> errorDetailsTask(QPointer<QWidget> context, MessageBubbleParams params) {
    // Resend is offered in the dialog only when canResend allows it; the dialog shows the retry
    // button only then.
    const bool retry = canResend(params.message, BubbleServices::current().fileExists);
    if (!context) {
        co_return;
    }
    const QVariant chosen =
        co_await ModalDialog::show(context, new ErrorDetailsDialog(failureText(params.message), retry));
    // The dialog closes with true only from its retry button; Close gives false and an invalid
    // value reads as false, so neither resends.
    if (context && chosen.toBool() && params.onResend) {
        params.onResend();
    }
}

// The keyboard stays where it is: the sheet takes it while it is open and gives it back when it
// closes, and a sheet that never opens has nothing to give back.
QCoro::Task<void> failureTask(QPointer<MessageBubble> bubble, MessageBubbleParams params) {
    // Whether the sheet itself offers Resend depends both on whether the message can be resent and
    // on the current time.
    const bool resend =
        resendOfferedInSheet(params.message, canResend(params.message, BubbleServices::current().fileExists),
                             BubbleServices::current().now());
    if (!bubble) {
        co_return;
    }
    const AppLocalizations& l = l10n();
    // Row order sets the indices the sheet returns: 0 is view details, 1 is Resend when offered,
    // and the last is Cancel. Without Resend, Cancel becomes index 1.
    QStringList rows{l.viewErrorDetails()};
    if (resend) {
        rows.append(l.resend());
    }
    rows.append(l.cancel());
    auto* content = new FailureSheetContent(rows);
    // The error details open above the sheet, which stays open under them.
    QPointer<QWidget> contentGuard = content;
    // disconnect() drops every connection from the row's signals, including the one sheetRows made
    // to close the route with 0. The new connection then opens the details over the sheet instead
    // of closing it.
    content->rowWidgets().first()->disconnect();
    QObject::connect(content->rowWidgets().first(), &SheetRow::activated, content, [contentGuard, params] {
        if (contentGuard) {
            // The guard is taken on the sheet content, so the details dialog opens only while the
            // sheet still exists.
            runDetached(errorDetailsTask(contentGuard.data(), params), "error details");
        }
    });
    const QVariant chosen = co_await BottomSheet::show(bubble, content);
    if (!bubble || !chosen.isValid()) {
        co_return;
    }
    // Index 1 means Resend only when Resend was offered; otherwise it is Cancel. An example: with
    // Resend absent, the rows are details and Cancel, so choosing Cancel returns 1 and the resend
    // flag keeps it from resending.
    if (resend && chosen.toInt() == 1 && params.onResend) {
        params.onResend();
    }
}

}  // namespace

void toggleReaction(const Message& message, const QString& emoji) {
    // Presence of the current user's reaction decides the direction. Already reacted means remove;
    // otherwise add.
    const bool add = !hasReacted(message, emoji, Global::currentUserId);
    runDetached(reactTask(message, emoji, add), "reaction");
}

void openFile(QWidget* context, const Message& message) {
    runDetached(openFileTask(QPointer<QWidget>(context), message), "open file");
}

void showMessageMenu(MessageBubble* bubble) {
    // The parameters are copied now, when the menu opens, so the task works on this message even
    // if the bubble is later bound to another.
    runDetached(menuTask(bubble, bubble->params()), "message menu");
}

void showFailureSheet(MessageBubble* bubble) {
    runDetached(failureTask(bubble, bubble->params()), "failure sheet");
}

void showMessageDetail(QWidget* context, const Message& m, bool isMe) {
    std::optional<MessageDetail> detail;
    // The detail is read synchronously before any sheet opens; a reply without data or a parse
    // that throws ends here with no sheet.
    try {
        const RespData<QJsonObject> reply =
            CoreApi::Storage::getMessageDetail(m.senderId, m.chatId, m.clientMessageId);
        if (!reply.data) {
            return;
        }
        detail = MessageDetail::fromJson(*reply.data);
    } catch (const std::exception&) {
        // An unreadable detail shows no sheet.
        return;
    }
    // The sheet is sized from the window that holds the bubble.
    const QWidget* window = context->window() != nullptr ? context->window() : context;
    BottomSheetOptions options;
    runDetached(
        [](QPointer<QWidget> ctx, QWidget* sheet, BottomSheetOptions o) -> QCoro::Task<void> {
            co_await BottomSheet::show(ctx, sheet, o);
        }(context, new MessageDetailSheet(*detail, isMe, window->width(), window->height()), options),
        "message details");
}

void openSelectableText(QWidget* context, const QString& text) {
    // An empty text opens no page.
    if (text.isEmpty()) {
        return;
    }
    BubbleServices::current().pushPage(context, new SelectableTextPage(text));
}

}  // namespace BubbleActions
