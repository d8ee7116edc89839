#include "store/joined_transaction.h"

#include <sqlite3.h>

namespace corvane::core {

JoinedTransaction::JoinedTransaction(Database& db) : lock_(db.lock()) {
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        own_ = std::make_unique<Transaction>(db);
    }
}

JoinedTransaction::JoinedTransaction(Database& db, Database& before, IfHeld ifHeld)
    : before_(before.lock()), lock_(db.lock()) {
    if (sqlite3_get_autocommit(db.handle()) == 0) {
        return;
    }
    if ((own_ = Transaction::ifFree(db))) {
        return;
    }
    lock_.unlock();
    before_.unlock();
    if (ifHeld == IfHeld::kGiveUp) {
        throw HeldByAnotherWriter();
    }
    {
        // Waited for holding `db` alone, then let go: `before` is taken first again, in the one order.
        Transaction waited(db);
        waited.commit();
    }
    before_.lock();
    lock_.lock();
    if (sqlite3_get_autocommit(db.handle()) != 0) {
        own_ = std::make_unique<Transaction>(db);  // taken by another in the moment between: waited for here
    }
}

void JoinedTransaction::commit() {
    if (own_) {
        own_->commit();
    }
}

}  // namespace corvane::core
