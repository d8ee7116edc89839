#pragma once

#include <memory>

#include "store/database.h"

namespace corvane::core {

// A transaction that joins the one already open on the connection, or opens its own. Steps that are
// atomic on their own can so also run as part of a larger change.
class JoinedTransaction {
public:
    explicit JoinedTransaction(Database& db);
    // The same on `db`, with `before` held first for as long. Work that reads one database while
    // writing the other takes them in one order everywhere (the account's, then the relay's), else
    // two threads each holding one wait for the other forever.
    JoinedTransaction(Database& db, Database& before);
    void commit();

private:
    Database::Lock before_;
    Database::Lock lock_;
    std::unique_ptr<Transaction> own_;
};

}  // namespace corvane::core
