#include "store/sized_columns.h"

namespace corvane::core {

void sizeColumns(Database& db, const std::string& table, const std::vector<SizedColumn>& columns) {
    std::string overNew;
    std::string overStored;
    std::string names;
    for (const auto& c : columns) {
        const auto limit = std::to_string(c.limit);
        const std::string sep = overNew.empty() ? "" : " OR ";
        overNew += sep + "length(NEW." + c.name + ") > " + limit;
        overStored += sep + "length(" + c.name + ") > " + limit;
        names += std::string(names.empty() ? "" : ", ") + c.name;
    }
    const std::string refuse = " BEGIN SELECT RAISE(ABORT, 'a row over its size'); END;";
    // Named by version: a later version with other limits makes its own.
    db.exec("CREATE TRIGGER IF NOT EXISTS " + table + "_sized_v1_insert BEFORE INSERT ON " + table +
            " WHEN " + overNew + refuse + "CREATE TRIGGER IF NOT EXISTS " + table +
            "_sized_v1_update BEFORE UPDATE OF " + names + " ON " + table + " WHEN " + overNew + refuse +
            "DELETE FROM " + table + " WHERE " + overStored);
}

}  // namespace corvane::core
