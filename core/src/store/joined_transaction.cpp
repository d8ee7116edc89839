#include "store/joined_transaction.h"

#include <sqlite3.h>

namespace corvane::core {

JoinedTransaction::JoinedTransaction(Database& db) : lock_(db.lock()) {
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        own_ = std::make_unique<Transaction>(db);
    }
}

JoinedTransaction::JoinedTransaction(Database& db, Database& before)
    : before_(before.lock()), lock_(db.lock()) {
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        own_ = std::make_unique<Transaction>(db);
    }
}

void JoinedTransaction::commit() {
    if (own_) {
        own_->commit();
    }
}

}  // namespace corvane::core
