#include "groups/group_schema.h"

#include "groups/group_rules.h"
#include "relay/relay_limits.h"
#include "store/database.h"
#include "store/schema_guard.h"
#include "store/sized_columns.h"

#include <vector>

namespace corvane::core {

static_assert(relay_limits::kIndexedNameChars == 257, "the index's prefixes are one past a name's limit");
static_assert(relay_limits::kGroupName >= GroupRules::kMaxNameBytes &&
                  relay_limits::kGroupDescription >= GroupRules::kMaxDescriptionBytes,
              "the relay stores every name and description the rules let through");

namespace {

// Every text and number of the group rows anyone can write that an index keeps, a query seeks,
// filters or orders by, or a reader takes whole. The log is sized otherwise: its index holds
// prefixes, its cells are sized as they are read. So is an epoch key's box.
void sizeGroupColumns(Database& relayDb) {
    using namespace relay_limits;
    struct Table {
        const char* name;
        std::vector<SizedColumn> columns;
    };
    const Table tables[] = {
        {"groups",
         {{"server_group_id", kRowName},
          {"name", kGroupName},
          {"description", kGroupDescription},
          {"avatar", kAvatarAddress},
          {"owner_id", kRowName},
          {"slow_mode_interval", kRowNumber},
          {"status", kRowName},
          {"create_time", kRowNumber},
          {"member_version", kRowNumber},
          {"epoch", kRowNumber},
          {"join_counter", kRowNumber},
          {"last_log_time", kRowNumber}}},
        {"group_members",
         {{"server_group_id", kRowName},
          {"user_id", kRowName},
          {"role", kRowName},
          {"status", kRowName},
          {"join_seq", kRowNumber},
          {"join_time", kRowNumber},
          {"history_from", kRowNumber},
          {"history_to", kRowNumber},
          {"last_send_time", kRowNumber}}},
        {"group_links",
         {{"link_id", kRowName},
          {"server_group_id", kRowName},
          {"creator_id", kRowName},
          {"link_type", kRowName},
          {"expire_at", kRowNumber},
          {"create_time", kRowNumber}}},
        {"group_join_requests",
         {{"server_group_id", kRowName},
          {"requester_id", kRowName},
          {"link_id", kRowName},
          {"status", kRowName},
          {"request_time", kRowNumber},
          {"update_time", kRowNumber},
          {"hidden_for_requester", kRowNumber}}},
        {"group_epochs",
         {{"server_group_id", kRowName},
          {"epoch", kRowNumber},
          {"creator_id", kRowName},
          {"member_version", kRowNumber},
          {"create_time", kRowNumber}}},
        {"group_epoch_keys", {{"server_group_id", kRowName}, {"epoch", kRowNumber}, {"user_id", kRowName}}},
    };
    for (const auto& t : tables) {
        sizeColumns(relayDb, t.name, t.columns);
    }
}

}  // namespace

void ensureGroupRelaySchema(Database& relayDb) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto groupsHeld = relayDb.lock();
    if (!relayDb.firstUse("groups")) {
        return;
    }
    relayDb.exec(
        "CREATE TABLE IF NOT EXISTS groups ("
        " server_group_id TEXT PRIMARY KEY NOT NULL,"
        " name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '', avatar TEXT NOT NULL DEFAULT '',"
        " owner_id TEXT NOT NULL, slow_mode_interval INTEGER NOT NULL DEFAULT 0,"
        " status TEXT NOT NULL DEFAULT 'active', create_time INTEGER NOT NULL,"
        " member_version INTEGER NOT NULL DEFAULT 0, epoch INTEGER NOT NULL DEFAULT 0,"
        " join_counter INTEGER NOT NULL DEFAULT 0, last_log_time INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS group_members ("
        " server_group_id TEXT NOT NULL, user_id TEXT NOT NULL,"
        " role TEXT NOT NULL, status TEXT NOT NULL, join_seq INTEGER NOT NULL,"
        " join_time INTEGER NOT NULL, history_from INTEGER NOT NULL, history_to INTEGER NOT NULL DEFAULT 0,"
        " last_send_time INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (server_group_id, user_id));"
        "CREATE TABLE IF NOT EXISTS group_links ("
        " link_id TEXT PRIMARY KEY NOT NULL, server_group_id TEXT NOT NULL, creator_id TEXT NOT NULL,"
        " link_type TEXT NOT NULL, expire_at INTEGER NOT NULL, create_time INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS group_join_requests ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT, server_group_id TEXT NOT NULL, requester_id TEXT NOT NULL,"
        " link_id TEXT NOT NULL, status TEXT NOT NULL, request_time INTEGER NOT NULL,"
        " update_time INTEGER NOT NULL, hidden_for_requester INTEGER NOT NULL DEFAULT 0,"
        " UNIQUE (server_group_id, requester_id));"
        "CREATE TABLE IF NOT EXISTS group_log ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT, server_group_id TEXT NOT NULL, sender_id TEXT NOT NULL,"
        " epoch INTEGER NOT NULL, kind TEXT NOT NULL, body BLOB NOT NULL, created_at INTEGER NOT NULL);"
        "DROP INDEX IF EXISTS group_log_by_group;"
        "CREATE TABLE IF NOT EXISTS group_epochs ("
        " server_group_id TEXT NOT NULL, epoch INTEGER NOT NULL, creator_id TEXT NOT NULL,"
        " member_version INTEGER NOT NULL, create_time INTEGER NOT NULL,"
        " PRIMARY KEY (server_group_id, epoch));"
        "CREATE TABLE IF NOT EXISTS group_epoch_keys ("
        " server_group_id TEXT NOT NULL, epoch INTEGER NOT NULL, user_id TEXT NOT NULL, sealed BLOB NOT NULL,"
        " PRIMARY KEY (server_group_id, epoch, user_id));");
    makeOwnIndex(relayDb, "group_members_by_user", "group_members", "user_id");
    // Only bounded prefixes of the texts anyone can write: a seek never loads a whole one.
    makeOwnIndex(relayDb, "group_log_by_place", "group_log",
                 CORVANE_LOG_GROUP_KEY ", id, " CORVANE_LOG_KIND_KEY);
    sizeGroupColumns(relayDb);
}

void ensureGroupLocalSchema(Database& accountDb) {
    if (!accountDb.firstUse("groups")) {
        return;
    }
    accountDb.exec(
        "CREATE TABLE IF NOT EXISTS local_groups ("
        " local_group_id TEXT PRIMARY KEY NOT NULL, server_group_id TEXT NOT NULL UNIQUE,"
        " name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',"
        " avatar TEXT NOT NULL DEFAULT '', owner_id TEXT NOT NULL DEFAULT '',"
        " member_count INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT '',"
        " slow_mode_interval INTEGER NOT NULL DEFAULT 0, create_time INTEGER NOT NULL DEFAULT 0,"
        " my_role TEXT NOT NULL DEFAULT 'member', my_status TEXT NOT NULL DEFAULT '',"
        " log_cursor INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS local_group_members ("
        " local_group_id TEXT NOT NULL, user_id TEXT NOT NULL, role TEXT NOT NULL, status TEXT NOT NULL,"
        " role_rank INTEGER NOT NULL, join_seq INTEGER NOT NULL,"
        " nickname TEXT NOT NULL DEFAULT '', avatar_url TEXT NOT NULL DEFAULT '',"
        " group_nickname TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY (local_group_id, user_id));"
        "CREATE TABLE IF NOT EXISTS local_group_chain ("
        " server_group_id TEXT PRIMARY KEY NOT NULL, state TEXT NOT NULL);"
        // When this account last started an epoch because the current one sealed it no key.
        "CREATE TABLE IF NOT EXISTS local_group_renewals ("
        " server_group_id TEXT PRIMARY KEY NOT NULL, renewed_at INTEGER NOT NULL);"
        // The times this account waits for in its groups (a link's expiry, a poll's close, a renewal
        // put off): once one has passed, its round signs into the log what it saw, or renews then.
        "CREATE TABLE IF NOT EXISTS local_group_deadlines ("
        " server_group_id TEXT NOT NULL, kind TEXT NOT NULL, ref TEXT NOT NULL, due_at INTEGER NOT NULL,"
        " PRIMARY KEY (server_group_id, kind, ref));"
        "CREATE INDEX IF NOT EXISTS local_group_deadlines_due ON local_group_deadlines (due_at);"
        // What the live reading took from each log entry (a digest of the entry as read), so that
        // history read later holds to it: an entry rewritten since, or one refused then, is not stored.
        "CREATE TABLE IF NOT EXISTS local_group_taken ("
        " server_group_id TEXT NOT NULL, entry_id INTEGER NOT NULL, digest BLOB NOT NULL,"
        " PRIMARY KEY (server_group_id, entry_id)) WITHOUT ROWID;"
        // Entries this device refused, when it first read them, for a signed time ahead of its clock
        // alone (each would otherwise have been taken): a later reading, with a later clock, keeps
        // the verdict.
        "CREATE TABLE IF NOT EXISTS local_group_refused ("
        " server_group_id TEXT NOT NULL, entry_id INTEGER NOT NULL, PRIMARY KEY (server_group_id, entry_id));"
        // The same for changes, by the digest of the signed change refused: exactly that change,
        // wherever its row is moved or copied, and nothing that comes to lie beside it. (Ranges of
        // rows kept by an earlier version let a change moved between two refused ones be refused.)
        "DROP TABLE IF EXISTS local_group_refused_places;"
        "CREATE TABLE IF NOT EXISTS local_group_refused_changes ("
        " server_group_id TEXT NOT NULL, digest TEXT NOT NULL,"
        " PRIMARY KEY (server_group_id, digest)) WITHOUT ROWID;"
        // Every change this device's chain took, by its place, with its signed text and the log
        // entry it was last seen in: a row cut or moved is written again from here.
        "CREATE TABLE IF NOT EXISTS local_group_kept_changes ("
        " server_group_id TEXT NOT NULL, seq INTEGER NOT NULL, digest TEXT NOT NULL, body BLOB NOT NULL,"
        " entry_id INTEGER NOT NULL, PRIMARY KEY (server_group_id, seq));"
        // Groups a relay row points at that the account was not let into, by the log's last entry
        // then: read again only once that log has grown.
        "CREATE TABLE IF NOT EXISTS local_group_not_taken ("
        " server_group_id TEXT PRIMARY KEY NOT NULL, last_id INTEGER NOT NULL);"
        // When each group's log was last looked at for a change of the chain whose row was cut.
        "CREATE TABLE IF NOT EXISTS local_group_chain_looks ("
        " server_group_id TEXT PRIMARY KEY NOT NULL, looked_at INTEGER NOT NULL);"
        // The changes this account made that its reading of the log has not met yet, by their place,
        // and the last one it met there (met_id: the log entry that held it).
        "CREATE TABLE IF NOT EXISTS local_group_own_changes ("
        " server_group_id TEXT NOT NULL, seq INTEGER NOT NULL, digest TEXT NOT NULL, op TEXT NOT NULL,"
        " met_id INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (server_group_id, seq));"
        "CREATE INDEX IF NOT EXISTS local_group_members_order ON local_group_members"
        " (local_group_id, status, role_rank, join_seq);");
    const auto hasColumn = [&](const char* table, const char* column) {
        Statement has(accountDb, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
        return has.bind(1, table).bind(2, column).step();
    };
    // The signed text of each own change, to write it again where its row was taken.
    if (!hasColumn("local_group_own_changes", "body")) {
        accountDb.exec("ALTER TABLE local_group_own_changes ADD COLUMN body BLOB");
    }
    // The entry each kept change stands at in the log's order (0: the one it was met in), which a
    // row written again names.
    if (!hasColumn("local_group_kept_changes", "stands_at")) {
        accountDb.exec(
            "ALTER TABLE local_group_kept_changes ADD COLUMN stands_at INTEGER NOT NULL DEFAULT 0");
    }
    // Who sent each message taken, its signed time and what it counted towards slow mode, so that a
    // stretch read again counts as the live reading did ('' and 0 for every other entry).
    if (!hasColumn("local_group_taken", "sender_id")) {
        accountDb.exec(
            "ALTER TABLE local_group_taken ADD COLUMN sender_id TEXT NOT NULL DEFAULT '';"
            "ALTER TABLE local_group_taken ADD COLUMN sent_at INTEGER NOT NULL DEFAULT 0;"
            "ALTER TABLE local_group_taken ADD COLUMN counted INTEGER NOT NULL DEFAULT 0;");
    }
    accountDb.exec(
        // The application this account made itself and has not withdrawn, the change that let its
        // current membership in, and how far the group was judged (see GroupStore::Admission).
        "CREATE TABLE IF NOT EXISTS local_group_admissions ("
        " server_group_id TEXT PRIMARY KEY NOT NULL, applied_after INTEGER NOT NULL DEFAULT -1,"
        " admitted_at INTEGER NOT NULL DEFAULT 0, judged_through INTEGER NOT NULL DEFAULT 0);"
        // This account's last message into each group, for slow mode before the reading meets it.
        "CREATE TABLE IF NOT EXISTS local_group_sends ("
        " server_group_id TEXT PRIMARY KEY NOT NULL, sent_at INTEGER NOT NULL);");
}

}  // namespace corvane::core
