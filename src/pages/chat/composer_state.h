#pragma once

#include <QString>

#include <optional>

#include "libso/core_api_net.h"
#include "models/link_preview.h"
#include "models/message.h"

// What the composer of a chat holds besides the text: the reply being written, the link preview of
// the typed address and whether a send is in flight. It makes no calls; the page asks it what to do
// and tells it what came back, so a late preview or a second Enter cannot do harm.
class ComposerState {
public:
    static constexpr int kPreviewDebounceMs = 800;
    static constexpr int kInputBudget = 6144;

    // The short text of a message in a reply: a word for pictures, videos and voice, else the first
    // 50 UTF-16 units of its text ("..." after a cut, never inside a surrogate pair).
    static QString replySnippet(const Message& message);
    // The first http or https address in the text, or the empty text.
    static QString extractFirstUrl(const QString& text);

    // Draft: the page sets the field's text from the store or clears it after a send; those changes
    // are not the user's edits and must not write a draft or fetch a preview.
    class ProgramChange {
    public:
        explicit ProgramChange(ComposerState& s) : _s(s) { ++_s._programChanges; }
        ~ProgramChange() { --_s._programChanges; }
        ProgramChange(const ProgramChange&) = delete;
        ProgramChange& operator=(const ProgramChange&) = delete;

    private:
        ComposerState& _s;
    };
    bool isProgramChange() const { return _programChanges > 0; }

    // Reply.
    const std::optional<Message>& replyTarget() const { return _replyTarget; }
    const QString& quoteText() const { return _quoteText; }
    void setReply(const Message& target, const QString& quoteText);
    void clearReply();
    // The second line of the reply bar: the quoted part in double quotation marks, else the snippet.
    QString replyBarSnippet() const;

    // Link preview.
    const std::optional<LinkPreview>& linkPreview() const { return _linkPreview; }
    bool showsPreview() const { return _linkPreview && !_linkPreview->url.isEmpty(); }
    // After a text change: the address to fetch after the debounce (with its generation), or none.
    // Every call cancels the pending wait.
    struct PreviewStep {
        std::optional<QString> fetchUrl;
        int generation = 0;
    };
    PreviewStep onTextChanged(const QString& text, bool previewsEnabled);
    // The debounce ran out for `generation`: true when the fetch is still wanted (it then counts as
    // the last fetched address and clears a dismissal).
    bool beginFetch(int generation, const QString& url);
    // A fetch reply for `fetchedUrl`. It is used only while it answers the newest fetch and its address
    // is still the first one in the text.
    bool acceptPreview(const QString& fetchedUrl, const LinkPreview& preview, const QString& currentText);
    // The fetch for `fetchedUrl` has answered, with a preview or without one (a failure): while it
    // ran, more typing with the same first address fetched nothing again. True when the card shows it.
    bool finishFetch(const QString& fetchedUrl, const std::optional<LinkPreview>& preview,
                     const QString& currentText);
    void dismissPreview();
    int previewGeneration() const { return _previewGeneration; }
    const QString& lastPreviewUrl() const { return _lastPreviewUrl; }
    bool previewDismissed() const { return _previewDismissed; }

    // Sending: one at a time, however it was started.
    bool isSending() const { return _isSending; }
    // The message to send for the trimmed text, or none when another send is in flight. Marks the
    // send as running and clears the preview state whether or not the preview was attached.
    std::optional<CoreApi::Net::TextMessage> beginSend(const QString& chatId, const QString& chatType,
                                                       const QString& trimmedText,
                                                       const QString& replySenderName);
    void endSend() { _isSending = false; }

private:
    int _programChanges = 0;
    std::optional<Message> _replyTarget;
    QString _quoteText;
    std::optional<LinkPreview> _linkPreview;
    QString _lastPreviewUrl;
    QString _fetchingUrl;  // the address whose fetch has not answered yet
    bool _previewDismissed = false;
    int _previewGeneration = 0;
    bool _isSending = false;
};
