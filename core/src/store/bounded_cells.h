#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

struct sqlite3_blob;

namespace corvane::core {

// Reads the text and blob cells of rows of one table, each only once its size is known to be within
// its column's limit. The size comes from the row's header (SQLite's incremental blob handle), so a
// cell over its limit is never loaded, however large another writer made it; what is read is exactly
// the cell that was sized. Holds the connection's lock and an open read while it lives: keep it for
// one batch of rows.
class BoundedCells {
public:
    struct Column {
        const char* name;
        int64_t limit;
    };
    enum class Outcome { kRead, kTooLarge, kUnreadable, kGone };
    struct Row {
        Outcome outcome = Outcome::kGone;
        std::vector<std::string> cells;  // in the order of the columns, when read
    };

    BoundedCells(Database& db, const char* table, std::vector<Column> columns);
    ~BoundedCells();
    BoundedCells(const BoundedCells&) = delete;
    BoundedCells& operator=(const BoundedCells&) = delete;

    // The row `rowid`: read, over a limit (nothing of it read past the sizes), a cell that is
    // neither text nor blob, or no such row.
    Row read(int64_t rowid);

private:
    Database& db_;
    Database::Lock lock_;
    const char* table_;
    std::vector<Column> columns_;
    std::vector<sqlite3_blob*> handles_;
};

}  // namespace corvane::core
