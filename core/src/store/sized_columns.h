#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::core {

// A column another writer may fill: text of at most `limit` bytes (NULs and all), or with kInteger
// an integer and nothing else. Either may be NULL where the table allows it.
struct SizedColumn {
    static constexpr int64_t kInteger = 0;
    const char* name;
    int64_t limit;
};

// Makes `db` refuse any row of `table` whose `columns` are over their limits or of another type,
// whoever writes it, and deletes the rows an earlier version or a writer who switched the checks off
// let in. These are the columns an index keeps or a query seeks, filters or orders by: SQLite loads
// such a cell whole to compare it (a seek beside an oversized key reads all of it), before any reader
// could size it, so only a row that can never be written is safe. Texts are measured in bytes: a
// text's length in characters stops at its first NUL, and a comparison does not. The checks are
// triggers, which any writer of the file can drop or replace: each time the database is first used
// here, a trigger of ours whose text is not ours word for word, and any other trigger on `table`, is
// dropped and ours made again. Ours are told to the connection's SchemaGuard, which keeps every other
// trigger from running and makes ours again whenever a writer changed the schema.
void sizeColumns(Database& db, const std::string& table, const std::vector<SizedColumn>& columns);

}  // namespace corvane::core
