// The chat screen's composer: drafts, replies, the emoji panel, link previews, the text send and the
// burn time of what is sent next.
#include "pages/chat/chat_page_base.h"

#include <QPointer>

#include <chrono>

#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/kv_accessors.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "pages/chat/chat_composer.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "ui/ui_clock.h"

void ChatPageBase::_setReply(const Message& target, const QString& quoteText) {
    _composer.setReply(target, quoteText);
    refresh();
    _composerView->field()->setFocus();
}

// Flips the panel and rebuilds. When it opens, the panel takes the keyboard; when it closes, the
// input gets it back.
void ChatPageBase::toggleEmojiPanel() {
    _showEmojiPanel = !_showEmojiPanel;
    refresh();
    if (_showEmojiPanel) {
        // The input lets go of the keyboard, and the panel takes it: its Escape closes it, and typing
        // there goes on in the input.
        _composerView->emojiPanel()->setFocus(Qt::OtherFocusReason);
    } else {
        _composerView->field()->setFocus();
        _showEmojiPanel = false;
        refresh();
    }
}

// The emoji panel returns early because toggleEmojiPanel already rebuilds and refocuses. Clearing
// the reply or leaving multi-select shares the refresh and focus at the end. A reply being written
// wins over the selection: one Escape clears the reply, and a second one leaves multi-select.
bool ChatPageBase::closeInnermost() {
    if (_showEmojiPanel) {
        toggleEmojiPanel();  // the input has the keyboard again
        return true;
    }
    if (_composer.replyTarget()) {
        _composer.clearReply();
    } else if (_selection.isActive()) {
        _selection.exit();
    } else {
        return false;
    }
    refresh();
    _composerView->field()->setFocus();
    return true;
}

void ChatPageBase::onInputChanged(const QString& text) {
    // Text the code sets itself, such as the input cleared after a send inside a ProgramChange
    // scope, neither saves a draft nor touches the link preview.
    if (_composer.isProgramChange()) {
        return;
    }
    // Every edit by the user overwrites the chat's draft with an expiry. The store's answer is
    // dropped.
    runDetached(
        KVStore::set(KvKey::chatDraftKey(_chatId), text, std::chrono::seconds(KvKey::kChatDraftTtlSeconds))
            .then([](const RespStatus&) {}),
        "draft");
    // When the setting cannot be read, previews stay on.
    bool previewsOn = true;
    try {
        previewsOn = getLinkPreviewEnabled();
    } catch (const std::exception&) {
    }
    const bool showed = _composer.showsPreview();
    const ComposerState::PreviewStep step = _composer.onTextChanged(text, previewsOn);
    // Rebuilds only when typing made the preview appear or disappear, not on every keystroke.
    if (showed != _composer.showsPreview()) {
        refresh();
    }
    if (step.fetchUrl) {
        const QString url = *step.fetchUrl;
        const int generation = step.generation;
        // Fetches only after the debounce delay. By then, beginFetch decides from the step's
        // generation and url whether the fetch still goes ahead.
        UiClock::current().singleShot(ComposerState::kPreviewDebounceMs, this, [this, url, generation] {
            if (_composer.beginFetch(generation, url)) {
                runDetached(fetchLinkPreview(generation, url), "link preview");
            }
        });
    }
}

QCoro::Task<> ChatPageBase::fetchLinkPreview(int, QString url) {
    // The page may be destroyed while the request runs. The guard stops the coroutine from
    // touching it afterwards.
    QPointer<ChatPageBase> self(this);
    const auto reply = co_await CoreApi::Http::fetchLinkPreview(url);
    if (!self) {
        co_return;
    }
    // A failed request passes no data. finishFetch gets the input's current text along with it,
    // and the page rebuilds only when finishFetch reports a change.
    if (_composer.finishFetch(url, reply.ok() ? reply.data : std::nullopt, _composerView->text())) {
        refresh();
    }
}

QCoro::Task<> ChatPageBase::_sendMessage() {
    // When paging says so, the window is rebuilt and the first page loaded again before the send
    // goes on.
    if (_paging.beforeSend()) {
        refresh();
        _loadMessages();
    }
    if (!sendPossible()) {
        co_return;
    }
    const QString text = _composerView->trimmedText();

    // An empty text after trimming, a send still in flight, or a refusal by the screen's hook ends
    // the send quietly.
    if (text.isEmpty() || _composer.isSending() || !sendAllowed()) {
        co_return;
    }
    const auto& target = _composer.replyTarget();
    const QString senderName = target ? replySenderName(*target) : QString();
    // beginSend builds the outgoing message and marks the composer as sending. When it yields
    // nothing, the send stops there.
    auto message = _composer.beginSend(_chatId, chatType(), text, senderName);
    if (!message) {
        co_return;
    }
    refresh();
    QPointer<ChatPageBase> self(this);
    RespStatus status;
    try {
        const auto reply = co_await CoreApi::Net::sendPlainTextChat(*message);
        status.code = reply.code;
        status.message = reply.message;
    } catch (const std::exception& e) {
        // A thrown error becomes status -1 with its text, so it takes the same failure path as an
        // error code.
        status.code = -1;
        status.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    // The sending mark is released before the result is checked, so both a failure and a success
    // free the composer for the next send.
    _composer.endSend();
    if (!status.ok()) {
        // On failure the text and the reply stay in place, so the user can send again.
        onSendFailed(status.message);
        refresh();
        co_return;
    }
    {
        // The scope marks the clearing as the program's own change, so onInputChanged neither
        // saves an empty draft nor starts a preview.
        ComposerState::ProgramChange program(_composer);
        _composerView->setText(QString());
    }
    _composer.clearReply();
    // After a successful send the stored draft is deleted. The result is not awaited.
    runDetached(KVStore::del(KvKey::chatDraftKey(_chatId)).then([](const RespStatus&) {}), "draft delete");
    refresh();
    // The screen's own follow-up runs last, after the composer is already cleared.
    co_await afterTextSent();
}

void ChatPageBase::onSendFailed(const QString& message) {
    ShellServices::current().showError(this, message);
}

// The burn time of the chat's next messages, as the composer's button chose it.
QCoro::Task<> ChatPageBase::storeBurnTtl(int seconds) {
    QPointer<ChatPageBase> self(this);
    // 0 is stored too, not deleted: the chat's choice is "off", whatever a default might become.
    RespStatus status;
    try {
        status = co_await KVStore::set(KvKey::chatBurnTtlKey(_chatId), seconds);
    } catch (const std::exception& e) {
        status.code = -1;
        status.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    // A failed store only shows the error; the page rebuilds either way.
    if (!status.ok()) {
        ShellServices::current().showError(this, status.message);
    }
    refresh();
}
