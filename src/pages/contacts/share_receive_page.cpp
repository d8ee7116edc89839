/*
 * Builds the screen for items another program shared. It has an app bar with a Send button and a
 * spinner, a card previewing each shared text, and a friend-and-group selector whose picks are
 * stored and counted on the Send button. Sending walks the SharePlan order and skips keys already
 * in the ledger. Each text's link preview is fetched once and reused for every target. Successes
 * are recorded, so a later Send retries only the failures. When nothing fails, the page shows
 * success and removes itself from its navigator.
 */
#include "pages/contacts/share_receive_page.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/kv_accessors.h"
#include "pages/shell/screen_parts.h"
#include "services/file_service.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "widgets/contacts/contact_selector_widget.h"

#ifndef QT_NO_DEBUG_OUTPUT
Q_LOGGING_CATEGORY(lcShare, "corvane.share")
#endif

ShareReceivePage::ShareReceivePage(QList<SharedItem> sharedItems, QWidget* parent)
    : QWidget(parent),
      _fileItems(SharePlan::fileItems(sharedItems)),
      _textItems(SharePlan::textItems(sharedItems)) {
    setObjectName(QStringLiteral("shareReceivePage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(title(), this);
    _spinner = new Spinner(18, 2, bar);
    _send = new Button(QString(), Button::Kind::Text, bar);
    _send->setObjectName(QStringLiteral("shareSend"));
    bar->addAction(_spinner);
    bar->addAction(_send);
    // The click starts the send task and leaves it running. The _sending flag inside _doSend keeps
    // a second click from starting a parallel run.
    connect(_send, &QAbstractButton::clicked, this, [this] { _doSend(); });
    column->addWidget(bar);
    if (!_textItems.isEmpty()) {
        auto* box = new ScreenParts::Card(this);
        box->setObjectName(QStringLiteral("shareTexts"));
        auto* bc = new QVBoxLayout(box);
        bc->setContentsMargins(16, 10, 16, 10);
        for (const QString& text : _textItems) {
            auto* label = ScreenParts::text(QString(), box, [](const ThemeTokens& t) {
                TextStyle s = t.bodyMedium;
                s.color = t.onSurface;
                return s;
            });
            label->setWordWrap(true);
            // At most three lines of each text.
            const QStringList lines = text.split(QLatin1Char('\n'));
            // Worked cases: a 5-line text shows its first three lines plus "…". A single
            // 400-character line is cut to 300 characters plus "…". A 2-line, 50-character text is
            // shown whole.
            QString shown = lines.mid(0, 3).join(QLatin1Char('\n'));
            if (lines.size() > 3 || shown.size() > 300) {
                shown = shown.left(300) + QStringLiteral("\u2026");
            }
            label->setText(shown);
            bc->addWidget(label);
        }
        auto* margin = new QVBoxLayout();
        margin->setContentsMargins(12, 8, 12, 8);
        margin->addWidget(box);
        column->addLayout(margin);
    }
    _selector = new ContactSelectorWidget(
        true, true, {},
        [this](const QStringList& users, const QStringList& groups) {
            // The selector reports the full current picks each time. Storing them and refreshing
            // keeps the button's count and enabled state in step.
            _userIds = users;
            _groupIds = groups;
            refresh();
        },
        this);
    column->addWidget(_selector, 1);
    refresh();
    // Rebuilds the button label when the language changes.
    followLanguage(this, [this] { refresh(); });
}

QString ShareReceivePage::title() const {
    // Counts both kinds together; for example, 2 files and 1 text give a count of 3.
    return l10n().shareItemsCount(_fileItems.size() + _textItems.size());
}

QCoro::Task<bool> ShareReceivePage::sendFile(const SharedItem& item, const SharePlan::Target& target) {
    FileService files;
    // A video goes through the file service's own video path. Every other file starts an asset
    // send typed "image" for images and "file" for everything else.
    if (item.kind == SharedItem::Kind::Video) {
        co_return co_await files.sendVideo(this, target.chatType, target.chatId, item.path);
    }
    StartSendChatAssetReq request;
    request.chatType = target.chatType;
    request.chatId = target.chatId;
    request.filePath = item.path;
    request.contentType =
        item.kind == SharedItem::Kind::Image ? QStringLiteral("image") : QStringLiteral("file");
    const CoreReply reply = co_await files.startSendAsset(request);
    co_return reply.ok();
}

QCoro::Task<> ShareReceivePage::_doSend() {
    // Returns at once with nothing picked, or while a run is in flight. Without this guard, two
    // runs could send the same unsent keys twice.
    if ((_userIds.isEmpty() && _groupIds.isEmpty()) || _sending) {
        co_return;
    }
    // The page can be closed while a send is awaited. The pointer lets each resume check for that
    // before any member is touched.
    QPointer<ShareReceivePage> self(this);
    _sending = true;
    refresh();
    const QList<SharePlan::Target> targets = SharePlan::targets(_userIds, _groupIds);
    const QList<SharePlan::Send> plan = SharePlan::shareOrder(static_cast<int>(_fileItems.size()),
                                                              static_cast<int>(_textItems.size()), targets);
    // The preview setting is read once per run, so every target of a text gets the same treatment.
    const bool previews = getLinkPreviewEnabled();
    // Holds one fetch result per text index, shared by all that text's targets. A failed or empty
    // fetch is cached as no preview, so it is not retried for the next target.
    QHash<int, std::optional<LinkPreview>> previewOf;
    int failed = 0;
    for (const SharePlan::Send& send : plan) {
        const QString key = send.key();
        if (_sent.done(key)) {
            continue;
        }
        bool ok = false;
        try {
            if (send.file) {
                ok = co_await sendFile(_fileItems[send.item], send.target);
            } else {
                const QString& text = _textItems[send.item];
                if (!previewOf.contains(send.item)) {
                    std::optional<LinkPreview> preview;
                    const QString address = previews ? SharePlan::firstWebAddress(text) : QString();
                    if (!address.isEmpty()) {
                        try {
                            const auto reply = co_await CoreApi::Http::fetchLinkPreview(address);
                            // A preview is used only when the reply is ok, has data and carries a
                            // non-empty url.
                            if (reply.ok() && reply.data && !reply.data->url.isEmpty()) {
                                preview = reply.data;
                            }
                        } catch (const std::exception&) {
                            // Sent without a preview.
                        }
                    }
                    // The fetch may have outlived the page; it stops here before writing to the
                    // cache.
                    if (self.isNull()) {
                        co_return;
                    }
                    previewOf.insert(send.item, preview);
                }
                CoreApi::Net::TextMessage message;
                message.chatId = send.target.chatId;
                message.chatType = send.target.chatType;
                message.text = text;
                message.linkPreview = previewOf.value(send.item);
                const auto reply = co_await CoreApi::Net::sendPlainTextChat(message);
                ok = reply.ok();
            }
        } catch (const std::exception& e) {
#ifndef QT_NO_DEBUG_OUTPUT
            qCDebug(lcShare) << "Share send failed:" << e.what();
#endif
            ok = false;
        }
        // Checked after every awaited send, so a closed page is never marked or refreshed.
        if (self.isNull()) {
            co_return;
        }
        if (ok) {
            // Only successes enter the ledger. The ledger outlives the run, so pressing Send again
            // after a failure resends just the failed keys.
            _sent.markDone(key);
        } else {
            ++failed;
        }
    }
    _sending = false;
    refresh();
    // Any failure leaves the page open with an error, so the user can retry.
    if (failed > 0) {
        ScreenParts::error(this, l10n().failedToSend());
        co_return;
    }
    ScreenParts::success(this, l10n().sentSuccessfully());
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this, true);
    }
}

void ShareReceivePage::refresh() {
    // Example: 2 users and 1 group label the button "Send (3)". With nothing picked it stays
    // disabled.
    const int count = static_cast<int>(_userIds.size() + _groupIds.size());
    _spinner->setVisible(_sending);
    _send->setVisible(!_sending);
    _send->setText(l10n().send() + QStringLiteral(" (%1)").arg(count));
    _send->setEnabled(count > 0);
}
