/*
 * Implements the composer's bookkeeping without making calls. Snippets come from a message's
 * content type or its cut text. Link previews follow a fixed order: onTextChanged on each edit,
 * beginFetch when the debounce ends, then finishFetch with the network's answer. A generation
 * counter rejects waits that were overtaken, and `_lastPreviewUrl` with `_fetchingUrl` rejects
 * stale answers. beginSend bumps the generation and clears the preview addresses, so any step
 * still running for the sent text is refused.
 */
#include "pages/chat/composer_state.h"

#include <QRegularExpression>

#include "l10n/current_localizations.h"
#include "models/message_metadata.h"
#include "util/paste_classifier.h"

namespace {

constexpr int kSnippetUnits = 50;

}  // namespace

QString ComposerState::replySnippet(const Message& message) {
    if (message.contentType == QLatin1String("image")) {
        return l10n().previewPhoto();
    }
    if (message.contentType == QLatin1String("video")) {
        return l10n().previewVideo();
    }
    if (message.contentType == QLatin1String("voice")) {
        return l10n().previewVoice();
    }
    const QString text = message.parsedContent().text;
    if (text.size() <= kSnippetUnits) {
        return text;
    }
    int cut = kSnippetUnits;
    // Example: for a 60-unit text whose unit at index 49 starts a surrogate pair, the cut moves to
    // 49, giving 49 units plus "...".
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("...");
}

// The static member hides the global function of the same name, so the call needs `::` to reach
// the free function.
QString ComposerState::extractFirstUrl(const QString& text) {
    return ::extractFirstUrl(text);
}

void ComposerState::setReply(const Message& target, const QString& quoteText) {
    _replyTarget = target;
    _quoteText = quoteText;
}

void ComposerState::clearReply() {
    _replyTarget.reset();
    _quoteText.clear();
}

QString ComposerState::replyBarSnippet() const {
    if (!_quoteText.isEmpty()) {
        return QStringLiteral("\"") + _quoteText + QStringLiteral("\"");
    }
    return _replyTarget ? replySnippet(*_replyTarget) : QString();
}

ComposerState::PreviewStep ComposerState::onTextChanged(const QString& text, bool previewsEnabled) {
    // Every call makes the previous step's generation stale, so its beginFetch returns false even
    // when previews are off.
    ++_previewGeneration;
    PreviewStep step;
    step.generation = _previewGeneration;
    if (!previewsEnabled) {
        return step;
    }
    const QString url = extractFirstUrl(text);
    // No address left in the text drops the shown card, but keeps the last address and any
    // dismissal.
    if (url.isEmpty()) {
        _linkPreview.reset();
        return step;
    }
    // Example: after a card for an address is shown, typing more words after it yields the same
    // first address and fetches nothing. The same happens while it is still being fetched or after
    // the user dismissed it.
    if (url == _lastPreviewUrl && (_previewDismissed || showsPreview() || url == _fetchingUrl)) {
        return step;
    }
    step.fetchUrl = url;
    return step;
}

bool ComposerState::beginFetch(int generation, const QString& url) {
    if (generation != _previewGeneration) {
        return false;
    }
    // Recorded before the reply arrives so acceptPreview can match the answer against it.
    _lastPreviewUrl = url;
    _fetchingUrl = url;
    _previewDismissed = false;
    return true;
}

bool ComposerState::finishFetch(const QString& fetchedUrl, const std::optional<LinkPreview>& preview,
                                const QString& currentText) {
    // An older fetch answering late leaves the mark of a newer running fetch in place.
    if (fetchedUrl == _fetchingUrl) {
        _fetchingUrl.clear();
    }
    return preview && acceptPreview(fetchedUrl, *preview, currentText);
}

bool ComposerState::acceptPreview(const QString& fetchedUrl, const LinkPreview& preview,
                                  const QString& currentText) {
    // An answer with an empty preview address is refused, since showsPreview would not show it
    // anyway.
    if (fetchedUrl.isEmpty() || fetchedUrl != _lastPreviewUrl || preview.url.isEmpty()) {
        return false;
    }
    // The user may have edited the address away while the fetch ran.
    if (extractFirstUrl(currentText) != _lastPreviewUrl) {
        return false;
    }
    _linkPreview = preview;
    return true;
}

void ComposerState::dismissPreview() {
    _previewDismissed = true;
    _linkPreview.reset();
}

std::optional<CoreApi::Net::TextMessage> ComposerState::beginSend(const QString& chatId,
                                                                  const QString& chatType,
                                                                  const QString& trimmedText,
                                                                  const QString& replySenderName) {
    // The page must call endSend before another message can be built.
    if (_isSending) {
        return std::nullopt;
    }
    _isSending = true;
    CoreApi::Net::TextMessage m;
    m.chatId = chatId;
    m.chatType = chatType;
    m.text = trimmedText;
    if (_replyTarget) {
        MessageMetadata metadata;
        metadata.reply.replyToSenderId = _replyTarget->senderId;
        metadata.reply.replyToClientMessageId = _replyTarget->clientMessageId;
        metadata.reply.replyToSenderName = replySenderName;
        // The snippet is computed again from the target at send time; the reply itself stays set
        // here.
        metadata.reply.replyToContentSnippet = replySnippet(*_replyTarget);
        metadata.reply.replyQuoteText = _quoteText;
        m.replyMetadata = metadata.toJson();
    }
    // A pending wait or fetch must not bring the card back after the send.
    ++_previewGeneration;
    // The card is attached only if the sent text still contains its address.
    if (showsPreview() && trimmedText.contains(_linkPreview->url)) {
        m.linkPreview = *_linkPreview;
    }
    _linkPreview.reset();
    _lastPreviewUrl.clear();
    _fetchingUrl.clear();
    _previewDismissed = false;
    return m;
}
