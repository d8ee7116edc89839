/*
 * Turns a friend acceptance into a system message in the private chat with the other user. It
 * stores the message as a row in system_notes and announces it through the context's events as
 * chatMessageNew, then conversationUpdate.
 */
#include "friend_accepted_note.h"

#include <nlohmann/json.hpp>

#include "account.h"
#include "context.h"
#include "relay.h"
#include "user_directory.h"

namespace corvane::core {

namespace {

nlohmann::json userElement(const std::string& userId, const std::string& name) {
    return {{"type", "user"}, {"text", name}, {"meta", {{"user_id", userId}}}};
}

}  // namespace

void noteFriendAccepted(Context& context, Account& account, const FriendAccepted& accepted) {
    auto relay = context.relay();
    UserDirectory directory(*relay, account);
    const std::string me = account.userId();
    // The peer is whichever side is not this account: with me = A, accepter A and requester B, the
    // peer is B. An account that is neither side gets the accepter.
    const std::string peer = me == accepted.accepterId ? accepted.requesterId : accepted.accepterId;
    const auto accepterName = directory.displayName(accepted.accepterId);
    const auto requesterName = directory.displayName(accepted.requesterId);
    // Reads "X accepted Y's friend request", where X is the accepter's display name and Y the
    // requester's. The same text also serves as the plain_text fallback beside the l10n key and
    // its two user arguments.
    const std::string plain = accepterName + " accepted " + requesterName + "'s friend request";
    const nlohmann::json content = {{"text", plain},
                                    {"system_message_payload",
                                     {{"plain_text", plain},
                                      {"l10n_key", "msgFriendRequestAccepted"},
                                      {"args",
                                       {userElement(accepted.accepterId, accepterName),
                                        userElement(accepted.requesterId, requesterName)}}}}};

    auto& db = account.database();
    // Created on each call when absent; the UNIQUE pair with INSERT OR IGNORE keeps the same
    // acceptance, arriving again with the same client message id, at one row.
    db.exec(
        "CREATE TABLE IF NOT EXISTS system_notes ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " chat_id TEXT NOT NULL,"
        " sender_id TEXT NOT NULL,"
        " client_message_id TEXT NOT NULL,"
        " content TEXT NOT NULL,"
        " timestamp INTEGER NOT NULL,"
        " UNIQUE (sender_id, client_message_id))");
    int64_t rowId = 0;
    {
        // The lock spans the insert and lastInsertId, so that no other write on this database
        // comes between them.
        auto lock = db.lock();
        Statement st(
            db,
            "INSERT OR IGNORE INTO system_notes (chat_id, sender_id, client_message_id, content, timestamp)"
            " VALUES (?1, ?2, ?3, ?4, ?5)");
        st.bind(1, peer)
            .bind(2, accepted.accepterId)
            .bind(3, accepted.clientMessageId)
            .bind(4, content.dump());
        st.bind(5, accepted.timestamp).run();
        rowId = db.lastInsertId();
    }
    // The announced message matches the stored row, with content as serialized JSON text; the
    // delivery time is taken to be the acceptance timestamp.
    const nlohmann::json message = {{"id", rowId},
                                    {"chat_id", peer},
                                    {"chat_type", "P"},
                                    {"sender_id", accepted.accepterId},
                                    {"client_message_id", accepted.clientMessageId},
                                    {"content", content.dump()},
                                    {"content_type", "system"},
                                    {"timestamp", accepted.timestamp},
                                    {"reply_to_message_id", 0},
                                    {"metadata", ""},
                                    {"status", "sent"},
                                    {"asset_file_id", ""},
                                    {"asset_status", "none"},
                                    {"thumbnail_file_id", ""},
                                    {"server_message_id", ""},
                                    {"delivered_at", accepted.timestamp}};
    context.events().pushJson("chatMessageNew", nlohmann::json::array({message}));
    context.events().push("conversationUpdate", peer);
}

}  // namespace corvane::core
