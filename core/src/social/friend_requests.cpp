#include "social/friend_requests.h"

#include <optional>

#include "relay/relay.h"
#include "store/joined_transaction.h"
#include "system/reply.h"

namespace corvane::core {

namespace {
constexpr const char* kPending = "pending";
constexpr const char* kRejected = "rejected";

}  // namespace

FriendRequests::FriendRequests(Relay& relay, int64_t nowMs)
    : relay_(relay), relationships_(relay.database()), now_(nowMs) {}

std::optional<FriendRequests::Row> FriendRequests::find(const std::string& sender,
                                                        const std::string& receiver) {
    Statement st(
        relay_.database(),
        "SELECT status, hidden_for_receiver FROM friend_requests WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, sender).bind(2, receiver);
    if (!st.step()) {
        return std::nullopt;
    }
    return Row{st.text(0), st.integer(1) != 0};
}

FriendRequests::Sent FriendRequests::send(const std::string& me, const std::string& peer,
                                          const std::string& message) {
    if (peer == me) {
        refuse("You cannot add yourself");
    }
    if (!relay_.findUser(peer)) {
        refuse("User not found");
    }
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    if (relationships_.isFriend(me, peer)) {
        refuse("Already friends");
    }
    if (relationships_.blockedEitherWay(me, peer)) {
        refuse("Friend request not allowed");
    }
    Sent sent;
    const auto existing = find(me, peer);
    if (existing && existing->status == kPending) {
        // A second request while one waits only brings its message up to date.
        Statement st(db,
                     "UPDATE friend_requests SET message = ?3, update_time = ?4, seen_by_receiver = 0"
                     " WHERE sender_id = ?1 AND receiver_id = ?2");
        st.bind(1, me).bind(2, peer).bind(3, message).bind(4, now_).run();
        sent.renewed = true;
        sent.peerHears = !existing->hidden;
    } else {
        Statement st(
            db,
            "INSERT INTO friend_requests (sender_id, receiver_id, message, status, hidden_for_receiver,"
            " seen_by_receiver, create_time, update_time) VALUES (?1, ?2, ?3, 'pending', 0, 0, ?4, ?4)"
            " ON CONFLICT(sender_id, receiver_id) DO UPDATE SET message = excluded.message,"
            " status = 'pending', hidden_for_receiver = 0, seen_by_receiver = 0,"
            " create_time = excluded.create_time, update_time = excluded.update_time");
        st.bind(1, me).bind(2, peer).bind(3, message).bind(4, now_).run();
        sent.peerHears = true;
    }
    tx.commit();
    return sent;
}

void FriendRequests::requirePendingFrom(const std::string& peer, const std::string& me) {
    const auto row = find(peer, me);
    if (!row || row->status != kPending) {
        refuse("Friend request not found");
    }
}

void FriendRequests::accept(const std::string& me, const std::string& peer) {
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    requirePendingFrom(peer, me);
    if (relationships_.blockedEitherWay(me, peer)) {
        refuse("Friend request not allowed");
    }
    relationships_.befriend(me, peer, now_);
    Statement st(db,
                 "UPDATE friend_requests SET status = 'accepted', update_time = ?3"
                 " WHERE ((sender_id = ?1 AND receiver_id = ?2) OR (sender_id = ?2 AND receiver_id = ?1))"
                 " AND status = 'pending'");
    st.bind(1, peer).bind(2, me).bind(3, now_).run();
    tx.commit();
}

void FriendRequests::reject(const std::string& me, const std::string& peer) {
    JoinedTransaction tx(relay_.database());
    requirePendingFrom(peer, me);
    Statement st(relay_.database(),
                 "UPDATE friend_requests SET status = 'rejected', update_time = ?3"
                 " WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, peer).bind(2, me).bind(3, now_).run();
    tx.commit();
}

void FriendRequests::ignore(const std::string& me, const std::string& peer) {
    JoinedTransaction tx(relay_.database());
    requirePendingFrom(peer, me);
    Statement st(relay_.database(),
                 "UPDATE friend_requests SET hidden_for_receiver = 1, seen_by_receiver = 1"
                 " WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, peer).bind(2, me).run();
    tx.commit();
}

void FriendRequests::withdraw(const std::string& me, const std::string& peer) {
    JoinedTransaction tx(relay_.database());
    const auto row = find(me, peer);
    if (!row || (row->status != kPending && row->status != kRejected)) {
        refuse("Friend request not found");
    }
    Statement st(relay_.database(), "DELETE FROM friend_requests WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, me).bind(2, peer).run();
    tx.commit();
}

nlohmann::json FriendRequests::listFor(const std::string& me, const std::vector<std::string>& blocked) {
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    Statement st(
        db,
        "SELECT id, sender_id, receiver_id, status, message, create_time, update_time FROM friend_requests"
        " WHERE sender_id = ?1 OR (receiver_id = ?1 AND hidden_for_receiver = 0"
        " AND sender_id NOT IN (SELECT value FROM json_each(?2)))"
        " ORDER BY update_time DESC, id DESC");
    st.bind(1, me).bind(2, nlohmann::json(blocked).dump());
    auto out = nlohmann::json::array();
    while (st.step()) {
        const auto sender = st.text(1);
        out.push_back({{"id", st.integer(0)},
                       {"chat_id", sender == me ? st.text(2) : sender},
                       {"sender_id", sender},
                       {"status", st.text(3)},
                       {"message", st.text(4)},
                       {"create_time", st.integer(5)},
                       {"update_time", st.integer(6)}});
    }
    Statement seen(db, "UPDATE friend_requests SET seen_by_receiver = 1 WHERE receiver_id = ?1");
    seen.bind(1, me).run();
    tx.commit();
    return out;
}

bool FriendRequests::hasUnseen(const std::string& me, const std::vector<std::string>& blocked) {
    Statement st(relay_.database(),
                 "SELECT 1 FROM friend_requests WHERE receiver_id = ?1 AND status = 'pending'"
                 " AND hidden_for_receiver = 0 AND seen_by_receiver = 0"
                 " AND sender_id NOT IN (SELECT value FROM json_each(?2)) LIMIT 1");
    st.bind(1, me).bind(2, nlohmann::json(blocked).dump());
    return st.step();
}

bool FriendRequests::isPendingFor(const std::string& sender, const std::string& receiver) {
    const auto row = find(sender, receiver);
    return row && row->status == kPending && !row->hidden;
}

}  // namespace corvane::core
