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
    ours_[name] = Trigger{table, sql};
}

int SchemaGuard::authorize(void* self, int action, const char* a, const char* b, const char*,
                           const char* inner) {
    if (inner == nullptr) {
        return SQLITE_OK;  // the statement's own text: ours
    }
    auto& guard = *static_cast<SchemaGuard*>(self);
    // A size check of ours reads the new row's cells of its own table and measures them; one bearing
    // our name and doing more is another writer's.
    if (const auto it = guard.ours_.find(std::string_view(inner)); it != guard.ours_.end()) {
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
    } else if (action == SQLITE_SELECT) {
        // A common table expression of the statement's own names its SELECT as a view does: what a
        // view or one of them does inside (reading a table, calling a function) is refused, their
        // SELECT alone is not, so a view of constants only is read until the next look drops it.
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

void SchemaGuard::sweep() {
    sweeping_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{sweeping_};
    refused_ = false;
    std::set<std::string, std::less<>> kept;
    std::vector<std::string> strangers;
    {
        Statement st(db_, "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger'");
        while (st.step()) {
            const auto name = st.text(0);
            const auto it = ours_.find(name);
            if (it != ours_.end() && !st.isNull(2) && it->second.table == st.text(1) &&
                it->second.sql == st.text(2)) {
                kept.insert(name);
            } else {
                strangers.push_back(name);
            }
        }
    }
    for (const auto& name : strangers) {
        db_.exec("DROP TRIGGER IF EXISTS " + quotedName(name));
    }
    dropViews();
    bool tableGone = false;
    for (const auto& [name, trigger] : ours_) {
        if (kept.contains(name)) {
            continue;
        }
        bool tableStands = false;
        {
            Statement st(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
            st.bind(1, trigger.table);
            tableStands = st.step();
        }
        if (tableStands) {
            db_.exec(trigger.sql);
        } else {
            tableGone = true;
        }
    }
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
