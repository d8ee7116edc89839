#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/schema_guard.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::core {

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& what, int code = 0, bool sharedFile = false)
        : std::runtime_error(what), code_(code), sharedFile_(sharedFile) {}
    // SQLite refused the file as damaged (a schema record it cannot read, a page that is no page).
    bool corrupt() const;
    // Another connection held the lock it needed past the wait allowed.
    bool busy() const;
    // Raised on a connection to a file other accounts write too (one whose schema is guarded).
    bool sharedFile() const { return sharedFile_; }

private:
    int code_;
    bool sharedFile_;
};

class Database;
class Transaction;

// A compiled statement a connection keeps for its SQL text. While a Statement uses it, it is `busy`,
// and a second use of the same text at the same time (a nested call on the thread holding the lock)
// compiles one of its own.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
    uint64_t lastUse = 0;
};

// Where a connection stands in the one order in which a thread may take connections: a thread that
// holds one takes only connections of a higher rank (or one it already holds), else two threads each
// holding what the other wants would wait forever. The account's work reads and writes the relay
// inside its own transactions, so the account comes first; the public store is taken last and holds
// nothing while it is held. A private connection (a snapshot, a test's own look at a file) is seen by
// no other thread and so stands outside the order.
enum class ConnectionRank { Private = 0, Account = 1, Relay = 2, Public = 3 };

// The lock of one connection: a recursive mutex which, in the checked build, aborts at once with the
// names of both connections when a thread takes it out of rank order, instead of hanging some day
// under load.
class ConnectionMutex {
public:
    ConnectionMutex(ConnectionRank rank, std::string name) : rank_(rank), name_(std::move(name)) {}
    void lock();
    bool try_lock();
    void unlock();
    // True where the order is checked (the sanitised and debug builds).
    static bool checksOrder();

private:
    void checkOrder() const;
    void noteTaken();

    std::recursive_mutex mutex_;
    ConnectionRank rank_;
    std::string name_;
};

// One prepared statement; values are bound by position (1-based) and never spliced into SQL text. It
// holds the connection's lock for its lifetime, so a statement's steps are never interleaved. The
// compiled form is borrowed from the connection's cache and handed back reset, with no values bound.
class Statement {
public:
    Statement(Database& db, std::string_view sql);
    // Not inline: the transaction it may hold is a type this header declares after it.
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, int64_t value);
    Statement& bindBlob(int index, const std::vector<uint8_t>& bytes);
    Statement& bindNull(int index);

    // Advances to the next row; false when there are no more rows. On a connection to a shared file
    // (its schema guarded), a write made outside any transaction runs in a write transaction of its
    // own, which looks at the schema first and is rolled back when the write fails: whatever another
    // writer put there, a write run again never lands twice.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Runs a statement that must insert, change or delete a row: throws DatabaseError when it touched
    // none, so a write a trigger set aside (or a row gone meanwhile) is a failure, never a success.
    // Outside a transaction on a shared file, it met only the schema its own transaction's look left.
    void write();
    // Makes the statement ready to be bound and run again.
    void reset();

    std::string text(int column) const;
    int64_t integer(int column) const;
    std::vector<uint8_t> blob(int column) const;
    bool isNull(int column) const;

private:
    // One step, taken once more when the guard dropped what the statement was refused for.
    int stepHealed();
    // The step of a write made outside any transaction on a shared file, in a transaction of its own.
    bool stepOnItsOwn();
    // Ends the transaction of its own: committed once the write ran through, else rolled back.
    void endOwn();

    Database& db_;
    std::unique_lock<ConnectionMutex> lock_;
    sqlite3_stmt* stmt_ = nullptr;
    // The write transaction of its own while its rows are read (a write that returns rows).
    std::unique_ptr<Transaction> own_;
    bool ownFailed_ = false;
    // The cache entry this statement borrowed; null when it is one of its own, finalised at the end.
    CachedStatement* cached_ = nullptr;
};

// A SQLite connection. Every use goes through lock(), so one connection can serve several threads.
class Database {
public:
    struct Options {
        int busyTimeoutMs = 5000;  // several processes may write the same file
        ConnectionRank rank = ConnectionRank::Private;
    };
    using Lock = std::unique_lock<ConnectionMutex>;

    Database(const std::string& path, Options options);
    explicit Database(const std::string& path) : Database(path, Options{}) {}
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements without parameters (schema, pragmas).
    void exec(std::string_view sql);
    Lock lock() { return Lock(mutex_); }
    sqlite3* handle() { return db_; }
    // The row id of the last insert on this connection; call it while holding lock().
    int64_t lastInsertId();
    // Makes every commit so far durable: folds the write-ahead log into the database, synced. With
    // `truncate` the log is emptied too, so what was overwritten leaves the disk (with secure_delete
    // also from freed pages). Skipped inside a transaction; throws DatabaseError when it fails.
    void checkpoint(bool truncate = false);
    const std::string& path() const { return path_; }
    [[noreturn]] void fail(std::string_view what) const;
    // True the first time it is asked for `schema` on this connection: tables an area creates on use
    // are then made once, not at every use. Asked inside a transaction, the answer holds only if that
    // transaction commits: a rollback takes the tables with it, so they are made again next time.
    bool firstUse(std::string_view schema);
    // Forgets what firstUse answered: every area makes its tables again (if missing) at its next use.
    void forgetFirstUses();
    // What keeps another writer's triggers and views from running here (off until started).
    SchemaGuard& schemaGuard() { return schema_; }

    // A number that moves whenever a commit lands in the file, made through this connection or any
    // other, in this process or another; it stays put while nothing is written. Reading it starts a
    // read of the file, so it throws DatabaseError when the file cannot be read.
    uint64_t changeCount();
    // Whether another connection is inside a write transaction now, found without waiting. Its commit
    // may already be written to the log and still not be readable: a writer holds the lock from its
    // first write until what it committed can be read. Not asked inside a transaction of this
    // connection (false there); throws DatabaseError when the file cannot be read.
    bool otherWriterActive();
    // BEGIN IMMEDIATE without the busy wait: throws a busy DatabaseError at once while another
    // connection holds the write lock.
    void beginWithoutWaiting();

    // How many compiled statements the connection keeps for reuse at most.
    static constexpr size_t kCachedStatements = 64;
    // How many it keeps now (for tests).
    size_t cachedStatements();

private:
    friend class Transaction;
    friend class Statement;
    void transactionEnded(bool committed);

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Both called while holding lock().
    CachedStatement* borrowStatement(std::string_view sql);
    void returnStatement(CachedStatement* entry);

    std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> statements_;
    uint64_t statementUses_ = 0;
    std::string path_;
    std::set<std::string, std::less<>> schemas_;
    std::vector<std::string> schemasInTransaction_;
    sqlite3* db_ = nullptr;
    int busyTimeoutMs_;
    ConnectionMutex mutex_;
    SchemaGuard schema_{*this};
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();
    // One begun without waiting: none while another connection holds the write lock.
    static std::unique_ptr<Transaction> ifFree(Database& db);

private:
    Transaction(Database& db, bool wait);

    Database& db_;
    Database::Lock lock_;
    bool done_ = false;
};

}  // namespace corvane::core
