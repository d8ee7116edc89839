/*
 * Creates the relay's social tables once per database. Under the database lock, firstUse decides
 * whether "social" is being set up for the first time, and only then are the tables, the secondary
 * indexes and the column size limits put in place.
 */
#include "social/social_schema.h"

#include "relay/relay_limits.h"
#include "store/schema_guard.h"
#include "store/sized_columns.h"

namespace corvane::core {

void ensureSocialSchema(Database& relayDb) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto socialHeld = relayDb.lock();
    // Once "social" has been marked as used, every later call returns here without touching the
    // schema.
    if (!relayDb.firstUse("social")) {
        return;
    }
    // Each friendship direction is its own contacts row, and the primary keys collapse duplicates.
    // UNIQUE (sender_id, receiver_id) allows at most one request per ordered pair, so asking again
    // must update that row rather than add another.
    relayDb.exec(
        "CREATE TABLE IF NOT EXISTS contacts ("
        " owner_id TEXT NOT NULL,"
        " friend_id TEXT NOT NULL,"
        " create_time INTEGER NOT NULL,"
        " PRIMARY KEY (owner_id, friend_id));"
        "CREATE TABLE IF NOT EXISTS blocks ("
        " blocker_id TEXT NOT NULL,"
        " blocked_id TEXT NOT NULL,"
        " PRIMARY KEY (blocker_id, blocked_id));"
        "CREATE TABLE IF NOT EXISTS remarks ("
        " owner_id TEXT NOT NULL,"
        " target_id TEXT NOT NULL,"
        " remark TEXT NOT NULL,"
        " PRIMARY KEY (owner_id, target_id));"
        "CREATE TABLE IF NOT EXISTS friend_requests ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " sender_id TEXT NOT NULL,"
        " receiver_id TEXT NOT NULL,"
        " message TEXT NOT NULL,"
        " status TEXT NOT NULL,"
        " hidden_for_receiver INTEGER NOT NULL DEFAULT 0,"
        " seen_by_receiver INTEGER NOT NULL DEFAULT 0,"
        " create_time INTEGER NOT NULL,"
        " update_time INTEGER NOT NULL,"
        " UNIQUE (sender_id, receiver_id));");
    // The primary keys lead with owner_id and sender_id, so lookups by friend or by receiver need
    // these extra indexes.
    makeOwnIndex(relayDb, "contacts_by_friend", "contacts", "friend_id");
    makeOwnIndex(relayDb, "friend_requests_by_receiver", "friend_requests", "receiver_id");
    using namespace relay_limits;
    // Each column gets its bound from relay_limits: remarks and request messages have limits of
    // their own, ids and status share kRowName, and counters and times share kRowNumber.
    sizeColumns(relayDb, "contacts",
                {{"owner_id", kRowName}, {"friend_id", kRowName}, {"create_time", kRowNumber}});
    sizeColumns(relayDb, "blocks", {{"blocker_id", kRowName}, {"blocked_id", kRowName}});
    sizeColumns(relayDb, "remarks", {{"owner_id", kRowName}, {"target_id", kRowName}, {"remark", kRemark}});
    sizeColumns(relayDb, "friend_requests",
                {{"sender_id", kRowName},
                 {"receiver_id", kRowName},
                 {"message", kRequestMessage},
                 {"status", kRowName},
                 {"hidden_for_receiver", kRowNumber},
                 {"seen_by_receiver", kRowNumber},
                 {"create_time", kRowNumber},
                 {"update_time", kRowNumber}});
}

}  // namespace corvane::core
