#include "store/bounded_cells.h"

#include <sqlite3.h>

#include <string>

namespace corvane::core {

BoundedCells::BoundedCells(Database& db, const char* table, std::vector<Column> columns)
    : db_(db), lock_(db.lock()), table_(table), columns_(std::move(columns)), handles_(columns_.size()) {}

BoundedCells::~BoundedCells() {
    for (auto* h : handles_) {
        if (h) {
            sqlite3_blob_close(h);
        }
    }
}

BoundedCells::Row BoundedCells::read(int64_t rowid) {
    Row row;
    std::vector<int64_t> sizes(columns_.size());
    // Every cell is sized before any is read: one over its limit leaves the whole row unread.
    for (size_t i = 0; i < columns_.size(); ++i) {
        auto*& h = handles_[i];
        const int rc = h ? sqlite3_blob_reopen(h, rowid)
                         : sqlite3_blob_open(db_.handle(), "main", table_, columns_[i].name, rowid, 0, &h);
        if (rc != SQLITE_OK) {
            const std::string why = sqlite3_errmsg(db_.handle());
            // A handle that failed to move is spent; the next row opens a fresh one.
            if (h) {
                sqlite3_blob_close(h);
                h = nullptr;
            }
            if (rc != SQLITE_ERROR) {
                throw DatabaseError("sizing a row: " + why);  // busy, locked, out of memory: for later
            }
            row.outcome = why.rfind("no such rowid", 0) == 0 ? Outcome::kGone : Outcome::kUnreadable;
            return row;
        }
        sizes[i] = sqlite3_blob_bytes(h);
        if (sizes[i] > columns_[i].limit) {
            row.outcome = Outcome::kTooLarge;
            return row;
        }
    }
    row.cells.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        auto& cell = row.cells[i];
        cell.resize(static_cast<size_t>(sizes[i]));
        if (!cell.empty() &&
            sqlite3_blob_read(handles_[i], cell.data(), static_cast<int>(cell.size()), 0) != SQLITE_OK) {
            // Changed by another writer since it was sized: read again next time.
            const std::string why = sqlite3_errmsg(db_.handle());
            sqlite3_blob_close(handles_[i]);
            handles_[i] = nullptr;
            throw DatabaseError("reading a row: " + why);
        }
    }
    row.outcome = Outcome::kRead;
    return row;
}

}  // namespace corvane::core
