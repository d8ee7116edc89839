#include "store/sized_columns.h"

#include <set>

#include "store/joined_transaction.h"

namespace corvane::core {

namespace {

// The test that a cell `cell` (NEW.name or a stored column) is over its column's limit or of the
// wrong type.
std::string outOfBounds(const std::string& cell, const SizedColumn& c) {
    if (c.limit == SizedColumn::kInteger) {
        return "typeof(" + cell + ") NOT IN ('integer', 'null')";
    }
    return "(typeof(" + cell + ") NOT IN ('text', 'null') OR length(CAST(" + cell + " AS BLOB)) > " +
           std::to_string(c.limit) + ")";
}

}  // namespace

void sizeColumns(Database& db, const std::string& table, const std::vector<SizedColumn>& columns) {
    std::string overNew;
    std::string overStored;
    std::string names;
    for (const auto& c : columns) {
        const std::string sep = overNew.empty() ? "" : " OR ";
        overNew += sep + outOfBounds(std::string("NEW.") + c.name, c);
        overStored += sep + outOfBounds(c.name, c);
        names += std::string(names.empty() ? "" : ", ") + c.name;
    }
    const std::string refuse = " BEGIN SELECT RAISE(ABORT, 'a row over its size'); END";
    // Written as SQLite keeps the text of a trigger, so that ours reads back exactly as made.
    const std::pair<std::string, std::string> ours[] = {
        {table + "_sized_insert",
         "CREATE TRIGGER " + table + "_sized_insert BEFORE INSERT ON " + table + " WHEN " + overNew + refuse},
        {table + "_sized_update", "CREATE TRIGGER " + table + "_sized_update BEFORE UPDATE OF " + names +
                                      " ON " + table + " WHEN " + overNew + refuse},
    };
    JoinedTransaction tx(db);
    for (const auto& [name, sql] : ours) {
        db.schemaGuard().ownTrigger(name, table, sql);
    }
    std::set<std::string> kept;
    std::vector<std::string> strangers;
    {
        // Ours by name wherever they stand (a writer may have put a harmless one of the same name on
        // another table), and every trigger on the table.
        Statement st(
            db,
            "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND (tbl_name = ?1 COLLATE NOCASE"
            " OR name = ?2 COLLATE NOCASE OR name = ?3 COLLATE NOCASE)");
        st.bind(1, table).bind(2, ours[0].first).bind(3, ours[1].first);
        while (st.step()) {
            const auto name = st.text(0);
            const auto sql = st.isNull(1) ? std::string() : st.text(1);
            bool mine = false;
            for (const auto& [ourName, ourSql] : ours) {
                mine = mine || (name == ourName && sql == ourSql);
            }
            if (mine) {
                kept.insert(name);
            } else {
                strangers.push_back(name);
            }
        }
    }
    for (const auto& name : strangers) {
        db.exec("DROP TRIGGER IF EXISTS " + quotedName(name));
    }
    for (const auto& [name, sql] : ours) {
        if (!kept.contains(name)) {
            db.exec(sql);
        }
    }
    db.exec("DELETE FROM " + table + " WHERE " + overStored);
    tx.commit();
}

}  // namespace corvane::core
