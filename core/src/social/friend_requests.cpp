/*
 * Keeps friend requests in the relay's friend_requests table, one row per sender-to-receiver
 * direction, and moves each row through pending, accepted, rejected, hidden or deleted. Each
 * changing step opens a JoinedTransaction, checks its rules through find and Relationships,
 * writes, then commits; refuse throws before the commit, so a refused step writes nothing. listFor
 * and hasUnseen read through rowsOf, which collects ids first and then reads each row's texts
 * through BoundedCells. now_ is fixed at construction, so every write made through one object
 * carries the same time.
 */
#include "social/friend_requests.h"

#include <algorithm>
#include <optional>

#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "store/bounded_cells.h"
#include "store/joined_transaction.h"
#include "system/reply.h"

namespace corvane::core {

namespace {
constexpr const char* kPending = "pending";
constexpr const char* kRejected = "rejected";

}  // namespace

FriendRequests::FriendRequests(Relay& relay, int64_t nowMs)
    : relay_(relay), relationships_(relay.database()), now_(nowMs) {}

// Direction matters: find(a, b) and find(b, a) look at different rows, and a missing row gives
// nullopt rather than a refusal.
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
    // The self and unknown-user checks run before the transaction; the friendship and block checks
    // run inside it, so they and the write see the same state.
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
    // The hidden flag is left as it was, so a renewed request the receiver had ignored gives
    // renewed = true and peerHears = false.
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
        st.bind(1, me).bind(2, peer).bind(3, message).bind(4, now_).write();
        sent.peerHears = true;
    }
    tx.commit();
    return sent;
}

// The arguments are peer then me: this checks the row that peer sent to me.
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
    // The second clause of the WHERE also settles a crosswise pending request from me to peer;
    // rows that are not pending keep their status.
    relationships_.befriend(me, peer, now_);
    Statement st(db,
                 "UPDATE friend_requests SET status = 'accepted', update_time = ?3"
                 " WHERE ((sender_id = ?1 AND receiver_id = ?2) OR (sender_id = ?2 AND receiver_id = ?1))"
                 " AND status = 'pending'");
    st.bind(1, peer).bind(2, me).bind(3, now_).run();
    tx.commit();
}

// Only the peer-to-me row changes, and its hidden flag is left as it was.
void FriendRequests::reject(const std::string& me, const std::string& peer) {
    JoinedTransaction tx(relay_.database());
    requirePendingFrom(peer, me);
    Statement st(relay_.database(),
                 "UPDATE friend_requests SET status = 'rejected', update_time = ?3"
                 " WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, peer).bind(2, me).bind(3, now_).run();
    tx.commit();
}

// The status stays pending, so the sender still sees it waiting, while isPendingFor turns false.
// Setting seen also keeps hasUnseen from counting it.
void FriendRequests::ignore(const std::string& me, const std::string& peer) {
    JoinedTransaction tx(relay_.database());
    requirePendingFrom(peer, me);
    Statement st(relay_.database(),
                 "UPDATE friend_requests SET hidden_for_receiver = 1, seen_by_receiver = 1"
                 " WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, peer).bind(2, me).run();
    tx.commit();
}

// This step has no transaction and no checks of its own. A missing row gets an empty message. On
// conflict, the message and create_time are kept, and the WHERE leaves any pending row untouched,
// hidden or not.
void FriendRequests::reopen(const std::string& sender, const std::string& receiver) {
    Statement st(relay_.database(),
                 "INSERT INTO friend_requests (sender_id, receiver_id, message, status, hidden_for_receiver,"
                 " seen_by_receiver, create_time, update_time) VALUES (?1, ?2, '', 'pending', 0, 0, ?3, ?3)"
                 " ON CONFLICT(sender_id, receiver_id) DO UPDATE SET status = 'pending',"
                 " hidden_for_receiver = 0, seen_by_receiver = 0, update_time = excluded.update_time"
                 " WHERE status <> 'pending'");
    st.bind(1, sender).bind(2, receiver).bind(3, now_).run();
}

void FriendRequests::withdraw(const std::string& me, const std::string& peer) {
    JoinedTransaction tx(relay_.database());
    const auto row = find(me, peer);
    // Pending and rejected rows may be withdrawn, and an accepted one is refused. Since there is
    // one row per direction, deleting it removes the request for both parties.
    if (!row || (row->status != kPending && row->status != kRejected)) {
        refuse("Friend request not found");
    }
    Statement st(relay_.database(), "DELETE FROM friend_requests WHERE sender_id = ?1 AND receiver_id = ?2");
    st.bind(1, me).bind(2, peer).run();
    tx.commit();
}

std::vector<FriendRequests::Listed> FriendRequests::rowsOf(const std::string& me, bool unseenOnly) {
    auto& db = relay_.database();
    std::vector<int64_t> ids;
    {
        // Only the full list is ordered; hasUnseen needs just one match, not an order.
        Statement st(db, unseenOnly
                             ? "SELECT id FROM friend_requests WHERE receiver_id = ?1 AND status = 'pending'"
                               " AND hidden_for_receiver = 0 AND seen_by_receiver = 0"
                             : "SELECT id FROM friend_requests WHERE sender_id = ?1"
                               " OR (receiver_id = ?1 AND hidden_for_receiver = 0)"
                               " ORDER BY update_time DESC, id DESC");
        // The id statement is scoped so that it finishes before BoundedCells reads the same table.
        st.bind(1, me);
        while (st.step()) {
            ids.push_back(st.integer(0));
        }
    }
    // Every text of a row is its writer's: each is sized before any is read, and a row over a limit
    // is left out unread.
    BoundedCells cells(db, "friend_requests",
                       {{"sender_id", relay_limits::kRowName},
                        {"receiver_id", relay_limits::kRowName},
                        {"status", relay_limits::kRowName},
                        {"message", relay_limits::kRequestMessage}});
    Statement times(db, "SELECT create_time, update_time FROM friend_requests WHERE id = ?1");
    std::vector<Listed> out;
    for (const auto id : ids) {
        auto row = cells.read(id);
        // Any outcome other than kRead, such as a text over its limit, drops the row without
        // reading its texts.
        if (row.outcome != BoundedCells::Outcome::kRead) {
            continue;
        }
        // The prepared statement is reused for each id, so it must be reset before it is bound
        // again. A row deleted after its id was collected finds no times and is dropped.
        times.reset();
        times.bind(1, id);
        if (times.step()) {
            // The cells come in the order the columns were listed for BoundedCells: sender,
            // receiver, status, message.
            out.push_back({id, std::move(row.cells[0]), std::move(row.cells[1]), std::move(row.cells[2]),
                           std::move(row.cells[3]), times.integer(0), times.integer(1)});
        }
    }
    return out;
}

nlohmann::json FriendRequests::listFor(const std::string& me, const Shown& shown) {
    // Read first, judged afterwards: the account's records are never taken while the relay's
    // connection is held.
    auto out = nlohmann::json::array();
    std::vector<int64_t> shownToMe;
    for (const auto& l : rowsOf(me, false)) {
        if (shown && !shown(l.sender, l.receiver, l.status)) {
            continue;
        }
        if (l.sender != me) {
            shownToMe.push_back(l.id);
        }
        // chat_id is always the other party: the receiver for a request me sent, and the sender
        // for one sent to me.
        out.push_back({{"id", l.id},
                       {"chat_id", l.sender == me ? l.receiver : l.sender},
                       {"sender_id", l.sender},
                       {"status", l.status},
                       {"message", l.message},
                       {"create_time", l.created},
                       {"update_time", l.updated}});
    }
    // This marks every row addressed to me as seen, including rows that shown filtered out or that
    // are hidden.
    Statement seen(relay_.database(),
                   "UPDATE friend_requests SET seen_by_receiver = 1 WHERE receiver_id = ?1");
    seen.bind(1, me).run();
    return out;
}

bool FriendRequests::hasUnseen(const std::string& me, const Shown& shown) {
    const auto rows = rowsOf(me, true);
    // The lambda checks receiver and status again on the texts read through BoundedCells and adds
    // the shown filter; one passing row is enough.
    return std::any_of(rows.begin(), rows.end(), [&](const Listed& l) {
        return l.receiver == me && l.status == kPending && (!shown || shown(l.sender, l.receiver, l.status));
    });
}

bool FriendRequests::isPendingFor(const std::string& sender, const std::string& receiver) {
    const auto row = find(sender, receiver);
    // A request the receiver ignored counts as not pending here, though its status is still
    // pending.
    return row && row->status == kPending && !row->hidden;
}

}  // namespace corvane::core
