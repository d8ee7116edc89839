#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::core {

// A column another writer may fill, with the most it may hold (bytes of text or blob, or the digits
// of a number).
struct SizedColumn {
    const char* name;
    int64_t limit;
};

// Makes `db` refuse any row of `table` whose `columns` are over their limits, whoever writes it, and
// deletes the rows an earlier version let in. These are the columns an index keeps or a query seeks,
// filters or orders by: SQLite loads such a cell whole to compare it (a seek beside an oversized key
// reads all of it), before any reader could size it, so only a row that can never be written is
// safe. The checks are triggers, made when missing each time the database is first used here, so a
// writer that dropped them meets them again at the next start. Call inside the caller's schema lock.
void sizeColumns(Database& db, const std::string& table, const std::vector<SizedColumn>& columns);

}  // namespace corvane::core
