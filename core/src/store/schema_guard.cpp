#include "store/schema_guard.h"

#include <sqlite3.h>

#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.h"

namespace corvane::core {

std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (const char ch : name) {
        out += ch;
        if (ch == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

void SchemaGuard::ownTrigger(const std::string& name, const std::string& table, const std::string& sql) {
    ours_[name] = Object{table, sql};
}

void SchemaGuard::ownIndex(const std::string& name, const std::string& table, const std::string& sql) {
    ourIndexes_[name] = Object{table, sql};
}

void makeOwnIndex(Database& db, const std::string& name, const std::string& table,
                  const std::string& columns) {
    const auto held = db.lock();
    const std::string tail = name + " ON " + table + " (" + columns + ")";
    // Written as SQLite keeps the text of an index, so that ours reads back exactly as made.
    db.schemaGuard().ownIndex(name, table, "CREATE INDEX " + tail);
    db.exec("CREATE INDEX IF NOT EXISTS " + tail);
}

int SchemaGuard::authorize(void* self, int action, const char* a, const char* b, const char*,
                           const char* inner) {
    auto& guard = *static_cast<SchemaGuard*>(self);
    if (inner == nullptr) {
        // The statement's own text: ours. What it writes is told before any trigger it fires is
        // compiled, and our tables have no foreign keys whose actions would write another table.
        if ((action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) && a != nullptr) {
            guard.writing_ = a;
        }
        return SQLITE_OK;
    }
    // A size check of ours stands on its own table, reads the new row's cells there and measures them;
    // one bearing our name and fired by a write of another table, or doing more, is another writer's.
    if (const auto it = guard.ours_.find(std::string_view(inner));
        it != guard.ours_.end() && sqlite3_stricmp(it->second.table.c_str(), guard.writing_.c_str()) == 0) {
        switch (action) {
            case SQLITE_SELECT:
                return SQLITE_OK;
            case SQLITE_READ:
                if (a != nullptr && it->second.table == a) {
                    return SQLITE_OK;
                }
                break;
            case SQLITE_FUNCTION:
                if (b != nullptr && (std::strcmp(b, "typeof") == 0 || std::strcmp(b, "length") == 0)) {
                    return SQLITE_OK;
                }
                break;
            default:
                break;
        }
    } else if (action == SQLITE_SELECT && guard.writing_.empty()) {
        // A common table expression of a reading statement's own names its SELECT as a view does:
        // what a view or one of them does inside (reading a table, calling a function) is refused,
        // their SELECT alone is not, so a view of constants only is read until the next look drops
        // it. In a write, where none of ours stands, such a SELECT is a trigger's (one that only
        // raises, setting the write aside or failing it) or a view's, and refused.
        return SQLITE_OK;
    }
    guard.refused_ = true;
    return SQLITE_DENY;
}

void SchemaGuard::start() {
    auto held = db_.lock();
    sqlite3_set_authorizer(db_.handle(), &SchemaGuard::authorize, this);
    active_ = true;
    seenVersion_ = -1;
    Transaction tx(db_);  // looks, as the schema was never seen
    tx.commit();
}

int64_t SchemaGuard::schemaVersion() {
    Statement st(db_, "PRAGMA schema_version");
    return st.step() ? st.integer(0) : -1;
}

void SchemaGuard::atWriteTransaction() {
    if (!active_ || sweeping_) {
        return;
    }
    if (refused_ || schemaVersion() != seenVersion_) {
        sweep();
    }
}

bool SchemaGuard::heal() {
    if (!active_ || sweeping_ || !refused_) {
        return false;
    }
    try {
        if (sqlite3_get_autocommit(db_.handle()) != 0) {
            Transaction tx(db_);  // which looks, as a statement was refused
            tx.commit();
        } else {
            sweep();  // every transaction here holds the write lock from its start
        }
        return true;
    } catch (const DatabaseError&) {
        return false;  // the refusal stands; the next write transaction looks again
    }
}

void SchemaGuard::dropViews() {
    std::vector<std::string> views;
    {
        Statement st(db_, "SELECT name FROM sqlite_master WHERE type = 'view'");
        while (st.step()) {
            views.push_back(st.text(0));
        }
    }
    for (const auto& name : views) {
        db_.exec("DROP VIEW IF EXISTS " + quotedName(name));
    }
    if (!views.empty()) {
        // A view may have stood where a table of ours was: the areas make their tables again.
        db_.forgetFirstUses();
    }
}

std::set<std::string, std::less<>> SchemaGuard::dropStrangers(const char* type, const Objects& ours) {
    std::set<std::string, std::less<>> kept;
    std::vector<std::string> strangers;
    {
        // An index SQLite made for a table's own constraint has no text, and goes with its table.
        Statement st(db_,
                     "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = ?1"
                     " AND (type <> 'index' OR sql IS NOT NULL)");
        st.bind(1, type);
        while (st.step()) {
            const auto name = st.text(0);
            const auto it = ours.find(name);
            if (it != ours.end() && !st.isNull(2) && it->second.table == st.text(1) &&
                it->second.sql == st.text(2)) {
                kept.insert(name);
            } else {
                strangers.push_back(name);
            }
        }
    }
    const std::string drop =
        std::string("DROP ") + (std::strcmp(type, "index") == 0 ? "INDEX" : "TRIGGER") + " IF EXISTS ";
    for (const auto& name : strangers) {
        db_.exec(drop + quotedName(name));
    }
    return kept;
}

bool SchemaGuard::makeMissing(const Objects& ours, const std::set<std::string, std::less<>>& kept) {
    bool tableGone = false;
    for (const auto& [name, object] : ours) {
        if (kept.contains(name)) {
            continue;
        }
        bool tableStands = false;
        {
            Statement st(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
            st.bind(1, object.table);
            tableStands = st.step();
        }
        if (tableStands) {
            db_.exec(object.sql);
        } else {
            tableGone = true;
        }
    }
    return tableGone;
}

void SchemaGuard::sweep() {
    sweeping_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{sweeping_};
    refused_ = false;
    const auto keptTriggers = dropStrangers("trigger", ours_);
    const auto keptIndexes = dropStrangers("index", ourIndexes_);
    dropViews();
    const bool triggerTableGone = makeMissing(ours_, keptTriggers);
    const bool tableGone = makeMissing(ourIndexes_, keptIndexes) || triggerTableGone;
    if (seenVersion_ != -1) {
        // The schema changed under a running core: a table of ours may be gone with it. The areas
        // make theirs again at their next use (with their checks), the relay its own now.
        db_.forgetFirstUses();
    }
    if (tableGone && remake_) {
        remake_();
    }
    seenVersion_ = schemaVersion();
}

}  // namespace corvane::core
