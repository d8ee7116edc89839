#pragma once

#include <memory>

#include "store/database.h"

namespace corvane::core {

// Another writer held the write lock of the shared file, and the work would not wait for it.
class HeldByAnotherWriter : public DatabaseError {
public:
    HeldByAnotherWriter() : DatabaseError("another writer holds the relay's write lock") {}
};

// A transaction that joins the one already open on the connection, or opens its own. Steps that are
// atomic on their own can so also run as part of a larger change.
class JoinedTransaction {
public:
    // What work that reads `before` while writing `db` does when another writer holds `db`'s lock.
    enum class IfHeld {
        kWait,    // waits for it, holding nothing of `before` meanwhile
        kGiveUp,  // throws HeldByAnotherWriter at once: work of a round, done again at the next one
    };
    explicit JoinedTransaction(Database& db);
    // The same on `db`, with `before` held first for as long. Work that reads one database while
    // writing the other takes them in one order everywhere (the account's, then the relay's), else
    // two threads each holding one wait for the other forever. The wait for `db`'s write lock (the
    // relay's, which any process may hold for seconds) is never made holding `before` (the
    // account's), or every call reading the account's own data would wait as long; a caller that
    // already holds `before` still holds it while this waits.
    JoinedTransaction(Database& db, Database& before, IfHeld ifHeld = IfHeld::kWait);
    void commit();

private:
    Database::Lock before_;
    Database::Lock lock_;
    std::unique_ptr<Transaction> own_;
};

}  // namespace corvane::core
