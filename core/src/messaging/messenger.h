#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/content_seal.h"
#include "messaging/local_files.h"
#include "messaging/message_store.h"
#include "relay/envelope.h"

namespace corvane::core {

class Account;
class Context;
class OwnRelationships;
class Relay;

// Private messaging for one open account: sending (text, files, pictures, videos), receiving sealed
// envelopes, edits, recalls, reactions, local deletion and burn-after-reading. Every change to a
// message is pushed to the client as a chatMessageNew event with the changed record.
//
// Envelopes of kind kEnvelopeKind carry ContentSeal bodies whose payload "op" is one of "message",
// "edit", "recall", "react", "delivered" or "burn_read".
class Messenger {
public:
    static constexpr const char* kEnvelopeKind = "chat";
    static constexpr int64_t kEditWindowMs = 5 * 60 * 1000;
    static constexpr int64_t kRecallWindowMs = 2 * 60 * 1000;

    Messenger(Context& context, std::shared_ptr<Account> account);
    ~Messenger();

    MessageStore& store() { return store_; }
    // The conversation rows; a group's row shows the group's own name and avatar as the account keeps
    // them now, so a group that nobody has written in yet, or that was renamed since its last message,
    // reads right.
    nlohmann::json conversations(const ConversationFilter& filter);
    const Account& account() const { return *account_; }
    const LocalFiles& files() const { return files_; }

    // Sending; each returns the stored message as it ends up (status "sent" or "failed").
    StoredMessage sendText(const nlohmann::json& body);
    StoredMessage sendAsset(const nlohmann::json& body);
    StoredMessage sendImageBytes(const nlohmann::json& body, const std::vector<uint8_t>& bytes);
    StoredMessage resend(const nlohmann::json& message);
    // Sends a content the caller composed and checked (a poll), under the given client message id.
    StoredMessage sendComposed(const std::string& chatId, const std::string& chatType,
                               const std::string& contentType, nlohmann::json content,
                               const std::string& clientMessageId);
    void forward(const nlohmann::json& body);
    // Throws unless the stored message may travel on: no burn, no voice, media only when its file is here.
    void checkForwardable(const StoredMessage& m);

    // The video pipeline: a placeholder first, then its thumbnail, then the file to send.
    nlohmann::json initVideo(const nlohmann::json& body);
    std::string updateVideoThumbnail(const nlohmann::json& body);
    std::string finalizeVideo(const nlohmann::json& body);
    void updateReceivedVideoThumbnail(const nlohmann::json& body);
    void retryDownload(const std::string& senderId, const std::string& clientMessageId);

    void edit(const std::string& chatId, const std::string& clientMessageId, const std::string& newContent);
    void recall(const std::string& chatId, const std::string& clientMessageId);
    void react(const nlohmann::json& body);
    void deleteLocal(const nlohmann::json& messages);

    void markBurnRead(const std::string& senderId, const std::string& clientMessageId, int64_t ttlSeconds);
    // Burns every message whose countdown is over; returns how many.
    size_t burnExpired();

    // One envelope from the relay.
    void receive(const Envelope& envelope);

    // Group messages come from the group log (groups/group_sync.cpp) and are stored, announced and
    // downloaded like private ones; `notify` raises the notification. False when already stored.
    bool acceptGroupMessage(StoredMessage message, const std::optional<AssetRecord>& asset,
                            const ConversationInfo& chat, bool notify);
    // A member's recall of its own message in the group `chatId`, at the log's time `atMs`.
    void applyGroupRecall(const std::string& senderId, const std::string& chatId,
                          const std::string& clientMessageId, int64_t atMs);
    // A member's reaction to a message of the group `chatId`, at the member's signed time.
    void applyGroupReaction(const std::string& chatId, const std::string& reactor,
                            const nlohmann::json& payload, int64_t signedTime);
    void announce(const std::vector<StoredMessage>& messages) { pushMessages(messages); }

private:
    StoredMessage newOwnMessage(const std::string& chatId, const std::string& contentType,
                                nlohmann::json content, const std::string& chatType = "P");
    // The chat id and type of a send; a group send is refused here when the account may not send
    // into the group now.
    std::pair<std::string, std::string> requireChat(const nlohmann::json& body);
    StoredMessage storeAndAnnounce(StoredMessage message);
    // Uploads the files when needed, seals and posts the message, and records the outcome.
    StoredMessage deliver(StoredMessage message);
    // `signedTime` 0: the clock's time.
    void postToPeer(const std::string& peerId, nlohmann::json payload, int64_t signedTime = 0);
    // The peer's prekey from the directory when the peer's identity key signed it, else the last one
    // kept here; refused when there is neither.
    std::array<uint8_t, 32> peerBoxKey(const std::string& peerId);

    // The sender's signed time of a change; refuses a change without one or dated in the future.
    int64_t signedTimeOf(const OpenedContent& opened);
    void receiveMessage(const Envelope& envelope, const OpenedContent& opened);
    void receiveEdit(const Envelope& envelope, const OpenedContent& opened, bool recall);
    void receiveReact(const Envelope& envelope, const OpenedContent& opened);
    void receiveDelivered(const Envelope& envelope, const OpenedContent& opened);
    void receiveBurnRead(const Envelope& envelope, const OpenedContent& opened);
    // A reaction applied when its signed time is later than the last one of that reactor and emoji.
    void reactAt(StoredMessage& m, const std::string& reactor, const std::string& emoji,
                 const std::string& action, int64_t signedTime);
    void applyReaction(StoredMessage& m, const std::string& reactor, const std::string& emoji,
                       const std::string& action);
    void download(StoredMessage message);
    void applyRecall(StoredMessage& message);
    void startBurn(StoredMessage& message, int64_t expireAt);
    void removeFiles(const StoredMessage& message, std::vector<std::string>* removedIds);

    bool isBlocked(const std::string& senderId);
    // Whom the account counts as friends and blocks, from its own records.
    OwnRelationships ownRelationships();
    ConversationInfo conversationOf(const std::string& peerId);
    ConversationInfo groupConversation(const std::string& localGroupId);
    void pushMessages(const std::vector<StoredMessage>& messages);
    void pushConversationUpdate(const std::string& chatId);

    Context& context_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<Relay> relay_;
    MessageStore store_;
    LocalFiles files_;
};

// One Messenger per open account, made on first use and kept while that account stays open: building
// one prepares its tables, which would otherwise cost every call.
class MessengerCache : public std::enable_shared_from_this<MessengerCache> {
public:
    std::shared_ptr<Messenger> of(Context& context, const std::shared_ptr<Account>& account);

private:
    void forget();

    std::mutex mutex_;
    std::shared_ptr<Messenger> messenger_;
    Context* listening_ = nullptr;  // the context told to call forget() when its account changes
};

}  // namespace corvane::core
