// The methods of private messaging: the local message store ("storage."), sending and files
// ("net."), changes to messages ("chat.") and burn-after-reading ("burn.").
#include <algorithm>
#include <memory>

#include "messaging/burn_timer.h"
#include "messaging/messenger.h"
#include "relay/envelope_registry.h"
#include "system/account.h"
#include "system/after_commit.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

// Wakes the burn timer once the change now being made is committed (at once outside a transaction),
// so that a countdown it started is never missed by a timer that went to sleep on none.
void wakeAfterCommit(const std::shared_ptr<BurnTimer>& timer, Context& context) {
    // The timer is copied into the closure so it stays alive until the hook runs, but the context
    // is captured by reference, so that context must outlive the commit that triggers the hook.
    AfterCommit::later([timer, &context] { timer->watch(context); });
}

// Bounds a page size to 1..1000, and the fallback goes through the same clamp. For example, 0 or a
// negative value gives 1, 5000 gives 1000, and a missing key gives `fallback`.
int limitOf(const nlohmann::json& body, const char* key, int fallback) {
    return static_cast<int>(std::clamp<int64_t>(optionalInt(body, key, fallback), 1, 1000));
}

// Keeps the store's order (newest first) and uses each message's client record, not `detailJson`.
// No messages gives an empty JSON array.
nlohmann::json listOf(const std::vector<StoredMessage>& messages) {
    auto out = nlohmann::json::array();
    for (const auto& m : messages) {
        out.push_back(m.toJson());
    }
    return out;
}

// The sender of a page cursor when the caller gave one (older clients do not).
std::optional<std::string> cursorSender(const nlohmann::json& body, const char* key) {
    // A value that is present but not a string (null, a number) counts as absent. The cursor then
    // has no sender and skips every message sharing its (timestamp, client message id).
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The bare chat id of the methods that take one as plain text.
std::string plainId(const Call& call) {
    // These methods take the raw argument text, not a JSON object. Only lengths 1 to 256 pass, so
    // both an empty id and a 257-character id are rejected as a bad request.
    const auto& text = call.request().args;
    if (text.empty() || text.size() > 256) {
        throw MethodError(kCodeBadRequest, "a chat id is needed");
    }
    return text;
}

}  // namespace

void registerMessagingArea(Registries& registries) {
    // Made once per registration and shared through copied pointers by every method handler and
    // the envelope handler, so all of them drive one timer and one cache of messengers.
    auto timer = std::make_shared<BurnTimer>();
    auto messengers = std::make_shared<MessengerCache>();
    auto& methods = registries.methods;
    // Every handler reaches the messenger of the account the call was made for.
    auto add = [&methods, timer, messengers](const std::string& name, MethodRegistry::Options options,
                                             std::function<Reply(Call&, Messenger&)> handler) {
        // Each call runs in a fixed order: the timer watches the context, the account's messenger
        // is fetched, the handler runs, then the wake is scheduled. A handler that throws skips
        // the wake.
        methods.add(name, options, [timer, messengers, handler = std::move(handler)](Call& call) {
            timer->watch(call.context());
            const auto messenger = messengers->of(call.context(), call.sharedAccount());
            auto reply = handler(call, *messenger);
            // A countdown the call started is seen by the timer only once it is committed.
            wakeAfterCommit(timer, call.context());
            return reply;
        });
    };
    // `quick` is used only by the draft, clear-unread and remove-conversation methods; all others
    // use the default options.
    const MethodRegistry::Options normal{};
    const MethodRegistry::Options quick{.applyOnCall = true};

    registries.envelopes.add(Messenger::kEnvelopeKind,
                             [timer, messengers](Context& context, Account& account, const Envelope& e) {
                                 timer->watch(context);
                                 auto shared = context.account();
                                 if (!shared || shared.get() != &account) {
                                     return;  // the account was switched while the envelope was on its way
                                 }
                                 // Incoming envelopes reach the same cached messenger as calls for
                                 // this account. The wake follows `receive` so that a countdown
                                 // the envelope started is seen once committed.
                                 messengers->of(context, shared)->receive(e);
                                 wakeAfterCommit(timer, context);
                             });

    add("storage.getMessages", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        const auto chatId = requireString(body, "chat_id");
        std::optional<MessageCursor> cursor;
        // A cursor is built only when `less_than_ts` is present and not null. A missing
        // `less_than_client_message_id` then defaults to the empty string rather than failing.
        if (body.contains("less_than_ts") && !body["less_than_ts"].is_null()) {
            cursor = MessageCursor{optionalInt(body, "less_than_ts", 0),
                                   body.value("less_than_client_message_id", ""),
                                   cursorSender(body, "less_than_sender_id")};
        }
        return Reply::ok(listOf(m.store().page(chatId, limitOf(body, "limit", 50), cursor)));
    });
    add("storage.getMessagesNewer", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        // Here the client message id is required while the timestamp defaults to 0, and the page
        // size defaults to 30 instead of 50.
        return Reply::ok(listOf(m.store().newer(
            requireString(body, "chat_id"),
            MessageCursor{optionalInt(body, "timestamp", 0), requireString(body, "client_message_id"),
                          cursorSender(body, "sender_id")},
            limitOf(body, "limit", 30))));
    });
    add("storage.getMessageContext", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        return Reply::ok(listOf(
            m.store().context(requireString(body, "chat_id"), requireString(body, "sender_id"),
                              requireString(body, "client_message_id"), limitOf(body, "half_window", 25))));
    });
    add("storage.searchMessages", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        // A negative offset reads from the start rather than reaching the store.
        const auto offset = std::max<int64_t>(0, optionalInt(body, "offset", 0));
        return Reply::ok(listOf(m.store().search(requireString(body, "keyword"), limitOf(body, "limit", 100),
                                                 static_cast<int>(offset))));
    });
    add("storage.getMessageDetail", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        const auto found =
            m.store().find(requireString(body, "sender_id"), requireString(body, "client_message_id"));
        // Thanks to short-circuiting, `chat_id` is only required once the message is found. A
        // message from another chat gets the same "not found" error as a missing one, so the
        // details of one chat cannot be read through another's id.
        if (!found || found->chatId != requireString(body, "chat_id")) {
            throw MethodError(kCodeFailed, "message not found");
        }
        return Reply::ok(found->detailJson());
    });
    add("storage.updateDraft", quick, [](Call& call, Messenger& m) {
        const auto body = call.object();
        m.store().setDraft(requireString(body, "chat_id"), requireString(body, "draft"));
        return Reply::ok();
    });
    add("storage.clearUnread", quick, [](Call& call, Messenger& m) {
        // The argument text is parsed twice with the same checks. The update event carries the
        // bare chat id and is pushed only after the unread count is cleared.
        m.store().clearUnread(plainId(call));
        call.context().events().push("conversationUpdate", plainId(call));
        return Reply::ok();
    });
    // No arguments: every row. An object may ask for fewer: {"limit": n} and/or {"chat_ids": [...]}.
    add("storage.getConversations", normal, [](Call& call, Messenger& m) {
        ConversationFilter filter;
        // Empty arguments mean the default filter: every row with no limit. Given an object, a
        // missing `limit` also stays -1 (no limit), and `chat_ids` narrows the rows only when the
        // key exists.
        if (!call.request().args.empty()) {
            const auto body = call.object();
            filter.limit = optionalInt(body, "limit", -1);
            if (body.contains("chat_ids")) {
                filter.chatIds = requireStringArray(body, "chat_ids");
            }
        }
        return Reply::ok(m.conversations(filter));
    });
    add("storage.removeConversation", quick, [](Call& call, Messenger& m) {
        // No event is pushed when there was no conversation to remove; the caller gets a failure
        // instead.
        if (!m.store().removeConversation(plainId(call))) {
            throw MethodError(kCodeFailed, "conversation not found");
        }
        call.context().events().push("conversationUpdate", plainId(call));
        return Reply::ok();
    });
    add("storage.hasUnreadMessages", normal,
        [](Call&, Messenger& m) { return Reply::ok(m.store().hasUnread()); });

    add("net.sendPlainTextChat", normal,
        [](Call& call, Messenger& m) { return Reply::ok(m.sendText(call.object()).toJson()); });
    // The send itself reports its outcome through the message's status; the reply only says whether
    // the message could be sent.
    auto sentOrFailed = [](const StoredMessage& sent) {
        // Only the status "failed" turns into an error. Every other status, including one still in
        // progress, replies ok and leaves the outcome to the message record.
        return sent.status == "failed" ? Reply::error(kCodeFailed, "the message could not be sent")
                                       : Reply::ok();
    };
    add("net.startSendAsset", normal,
        [sentOrFailed](Call& call, Messenger& m) { return sentOrFailed(m.sendAsset(call.object())); });
    add("net.startSendAssetImageRawBytes", normal, [sentOrFailed](Call& call, Messenger& m) {
        return sentOrFailed(m.sendImageBytes(call.object(), call.request().bytes));
    });
    add("net.initVideoMessage", normal,
        [](Call& call, Messenger& m) { return Reply::ok(m.initVideo(call.object())); });
    add("net.updateVideoThumbnail", normal,
        [](Call& call, Messenger& m) { return Reply::ok(m.updateVideoThumbnail(call.object())); });
    add("net.finalizeVideoMessage", normal,
        [](Call& call, Messenger& m) { return Reply::ok(m.finalizeVideo(call.object())); });
    add("net.updateReceivedVideoThumbnail", normal, [](Call& call, Messenger& m) {
        m.updateReceivedVideoThumbnail(call.object());
        return Reply::ok();
    });
    add("net.retryDownload", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        m.retryDownload(requireString(body, "sender_id"), requireString(body, "client_message_id"));
        return Reply::ok();
    });
    add("net.resendLocalMsgChat", normal,
        [sentOrFailed](Call& call, Messenger& m) { return sentOrFailed(m.resend(call.object())); });
    add("net.forwardLocalMsgs", normal, [](Call& call, Messenger& m) {
        m.forward(call.object());
        return Reply::ok();
    });

    add("chat.editMessage", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        m.edit(requireString(body, "chat_id"), requireString(body, "client_message_id"),
               requireString(body, "new_content"));
        return Reply::ok();
    });
    add("chat.recallMessage", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        m.recall(requireString(body, "chat_id"), requireString(body, "client_message_id"));
        return Reply::ok();
    });
    add("chat.react", normal, [](Call& call, Messenger& m) {
        m.react(call.object());
        return Reply::ok();
    });
    add("chat.deleteLocal", normal, [](Call& call, Messenger& m) {
        // The `messages` value is handed to the messenger as given. Its shape is checked there,
        // not here.
        m.deleteLocal(requireValue(call.object(), "messages"));
        return Reply::ok();
    });

    add("burn.markRead", normal, [](Call& call, Messenger& m) {
        const auto body = call.object();
        m.markBurnRead(requireString(body, "sender_id"), requireString(body, "client_message_id"),
                       optionalInt(body, "ttl_seconds", 0));
        return Reply::ok();
    });
    add("burn.cleanup", normal,
        [](Call&, Messenger& m) { return Reply::ok(static_cast<int64_t>(m.burnExpired())); });
}

}  // namespace corvane::core
