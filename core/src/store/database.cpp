#include "store/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#if defined(CORVANE_CHECK_LOCK_ORDER) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace corvane::core {

namespace {

#ifdef CORVANE_CHECK_LOCK_ORDER
const char* rankName(ConnectionRank rank) {
    switch (rank) {
        case ConnectionRank::Private:
            return "a private connection";
        case ConnectionRank::Account:
            return "the account's connection";
        case ConnectionRank::Relay:
            return "the relay's connection";
        case ConnectionRank::Public:
            return "the public store's connection";
    }
    return "a connection";
}

// The connections this thread holds, each with how often it has taken it.
struct Held {
    const ConnectionMutex* mutex;
    int depth;
};
thread_local std::vector<Held> tHeld;

std::vector<Held>::iterator heldEntry(const ConnectionMutex* mutex) {
    return std::find_if(tHeld.begin(), tHeld.end(), [mutex](const Held& h) { return h.mutex == mutex; });
}
#endif

}  // namespace

bool ConnectionMutex::checksOrder() {
#ifdef CORVANE_CHECK_LOCK_ORDER
    return true;
#else
    return false;
#endif
}

void ConnectionMutex::checkOrder() const {
#ifdef CORVANE_CHECK_LOCK_ORDER
    if (rank_ == ConnectionRank::Private || heldEntry(this) != tHeld.end()) {
        return;  // taking again what this thread holds never waits
    }
    for (const auto& held : tHeld) {
        if (held.mutex->rank_ >= rank_) {
            std::fprintf(stderr,
                         "lock order broken: this thread takes %s (%s) while it holds %s (%s);"
                         " the first must be taken before the second\n",
                         rankName(rank_), name_.c_str(), rankName(held.mutex->rank_),
                         held.mutex->name_.c_str());
#ifdef __SANITIZE_ADDRESS__
            __sanitizer_print_stack_trace();  // where it was taken, for whoever reads the abort
#endif
            std::fflush(stderr);
            std::abort();
        }
    }
#endif
}

void ConnectionMutex::noteTaken() {
#ifdef CORVANE_CHECK_LOCK_ORDER
    if (auto it = heldEntry(this); it != tHeld.end()) {
        ++it->depth;
    } else if (rank_ != ConnectionRank::Private) {
        tHeld.push_back({this, 1});
    }
#endif
}

void ConnectionMutex::lock() {
    checkOrder();
    mutex_.lock();
    noteTaken();
}

bool ConnectionMutex::try_lock() {
    // A try never waits, so it cannot close a cycle; only what it takes is counted.
    if (!mutex_.try_lock()) {
        return false;
    }
    noteTaken();
    return true;
}

void ConnectionMutex::unlock() {
#ifdef CORVANE_CHECK_LOCK_ORDER
    if (auto it = heldEntry(this); it != tHeld.end() && --it->depth == 0) {
        tHeld.erase(it);
    }
#endif
    mutex_.unlock();
}

Database::Database(const std::string& path, Options options)
    : path_(path), busyTimeoutMs_(options.busyTimeoutMs), mutex_(options.rank, path) {
    // Created for its owner alone; SQLite gives the log and shared-memory files the same mode.
    if (!path.empty() && path.front() != ':' && path.rfind("file:", 0) != 0 &&
        ::access(path.c_str(), F_OK) != 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open database: " + msg);
    }
    sqlite3_busy_timeout(db_, options.busyTimeoutMs);
    // FULL: a commit is on disk before the call returns, so an envelope removed from the mailbox after
    // it cannot be lost to a power cut. secure_delete: deleted content (a burned text) is overwritten.
    try {
        exec(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
            " PRAGMA secure_delete=ON;");
    } catch (const DatabaseError&) {
        sqlite3_close(db_);  // a file SQLite refuses (a damaged schema): no destructor closes it
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    for (auto& [sql, entry] : statements_) {
        sqlite3_finalize(entry.stmt);
    }
    sqlite3_close_v2(db_);
}

size_t Database::cachedStatements() {
    auto guard = lock();
    return statements_.size();
}

CachedStatement* Database::borrowStatement(std::string_view sql) {
    ++statementUses_;
    if (auto it = statements_.find(sql); it != statements_.end()) {
        if (it->second.busy) {
            return nullptr;
        }
        it->second.busy = true;
        it->second.lastUse = statementUses_;
        return &it->second;
    }
    // Texts built at run time (lists of a varying length) could fill the cache without end: past its
    // size the least recently used idle statement makes room, and with none idle this one is not kept.
    if (statements_.size() >= kCachedStatements) {
        auto oldest = statements_.end();
        for (auto it = statements_.begin(); it != statements_.end(); ++it) {
            if (!it->second.busy &&
                (oldest == statements_.end() || it->second.lastUse < oldest->second.lastUse)) {
                oldest = it;
            }
        }
        if (oldest == statements_.end()) {
            return nullptr;
        }
        sqlite3_finalize(oldest->second.stmt);
        statements_.erase(oldest);
    }
    sqlite3_stmt* stmt = nullptr;
    const auto prepare = [&] {
        schema_.compiling();
        return sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &stmt, nullptr);
    };
    if (prepare() != SQLITE_OK && !(schema_.heal() && prepare() == SQLITE_OK)) {
        sqlite3_finalize(stmt);
        fail("prepare");
    }
    auto& entry = statements_[std::string(sql)];
    entry = CachedStatement{stmt, true, statementUses_};
    return &entry;
}

void Database::returnStatement(CachedStatement* entry) {
    // Reset, a statement holds no read of the database open, and cleared, no value it was given.
    sqlite3_reset(entry->stmt);
    sqlite3_clear_bindings(entry->stmt);
    entry->busy = false;
}

void Database::exec(std::string_view sql) {
    auto guard = lock();
    char* err = nullptr;
    const std::string text(sql);
    schema_.compiling();
    if (const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
        std::string msg = err != nullptr ? err : "unknown error";
        sqlite3_free(err);
        throw DatabaseError("database: " + msg, rc, schema_.active());
    }
}

void Database::checkpoint(bool truncate) {
    auto guard = lock();
    if (sqlite3_get_autocommit(db_) == 0) {
        return;
    }
    // The log is synced before its pages are copied, and the database after.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr,
                                  truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr) != SQLITE_OK) {
        fail("checkpoint");
    }
}

uint64_t Database::changeCount() {
    auto guard = lock();
    {
        // A read is when SQLite notices what other connections committed (its cached pages are then
        // dropped); the pager's counter moves for those and for this connection's own commits.
        Statement st(*this, "PRAGMA data_version");
        st.step();
    }
    unsigned int version = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
        fail("data version");
    }
    return version;
}

bool Database::otherWriterActive() {
    auto guard = lock();
    if (sqlite3_get_autocommit(db_) == 0) {
        return false;
    }
    // The write lock taken and let go at once, without the busy wait: held by another, it is busy.
    try {
        beginWithoutWaiting();
    } catch (const DatabaseError& e) {
        if (e.busy()) {
            return true;
        }
        throw;
    }
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("write lock");
    }
    return false;
}

void Database::beginWithoutWaiting() {
    auto guard = lock();
    sqlite3_busy_timeout(db_, 0);
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    if (rc != SQLITE_OK) {
        fail("write lock");
    }
}

int64_t Database::lastInsertId() {
    return sqlite3_last_insert_rowid(db_);
}

void Database::fail(std::string_view what) const {
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_errcode(db_),
                        schema_.active());
}

bool DatabaseError::busy() const {
    return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED;
}

bool DatabaseError::corrupt() const {
    return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB;
}

Statement::Statement(Database& db, std::string_view sql) : db_(db), lock_(db.lock()) {
    if (auto* entry = db.borrowStatement(sql)) {
        cached_ = entry;
        stmt_ = entry->stmt;
        return;
    }
    const auto prepare = [&] {
        db.schema_.compiling();
        return sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    };
    if (prepare() != SQLITE_OK && !(db.schema_.heal() && prepare() == SQLITE_OK)) {
        sqlite3_finalize(stmt_);
        db.fail("prepare");
    }
}

Statement::~Statement() {
    if (own_) {
        // A write that returns rows has run through at its first step: left with rows unread, it is
        // kept, as SQLite keeps such a write of its own when its statement is reset.
        try {
            endOwn();
        } catch (const DatabaseError&) {  // rolled back; nothing more can be said from here
        }
    }
    if (cached_ != nullptr) {
        db_.returnStatement(cached_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

Statement& Statement::bind(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<uint8_t>& bytes) {
    if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

namespace {

// Whether a statement writes rows (not the schema, a pragma or a transaction's own statements).
bool writesRows(sqlite3_stmt* stmt) {
    if (sqlite3_stmt_readonly(stmt) != 0) {
        return false;
    }
    std::string_view sql = sqlite3_sql(stmt);
    sql.remove_prefix(std::min(sql.find_first_not_of(" \t\n"), sql.size()));
    for (const std::string_view verb : {"INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"}) {
        if (sql.size() >= verb.size() &&
            sqlite3_strnicmp(sql.data(), verb.data(), static_cast<int>(verb.size())) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool Statement::step() {
    if (own_) {
        return stepOnItsOwn();
    }
    // Outside a transaction, a write on a shared file meets whatever another writer made of the
    // schema since the last look: a check of ours replaced under its name that fails the write after
    // its row went in, or sets it aside. Run again after a look, such a write would land twice, or
    // a write that may change no row would be lost without a word; in a transaction of its own it
    // meets only what the look at that transaction's start left, and a failed one leaves nothing.
    if (db_.schema_.active() && sqlite3_get_autocommit(db_.handle()) != 0 && writesRows(stmt_)) {
        own_ = std::make_unique<Transaction>(db_);
        ownFailed_ = false;
        return stepOnItsOwn();
    }
    const int rc = stepHealed();
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    db_.fail("step");
}

int Statement::stepHealed() {
    db_.schema_.compiling();
    int rc = sqlite3_step(stmt_);
    // Compiled again after another writer changed the schema, and refused for running its SQL (the
    // guard heals only after a refusal), it ran nothing: once that is dropped, it runs as written.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && db_.schema_.heal()) {
        db_.schema_.compiling();
        rc = sqlite3_step(stmt_);
    }
    return rc;
}

bool Statement::stepOnItsOwn() {
    const int rc = stepHealed();
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        endOwn();
        return false;
    }
    DatabaseError error(std::string("step: ") + sqlite3_errmsg(db_.handle()), sqlite3_errcode(db_.handle()),
                        db_.schema_.active());
    ownFailed_ = true;
    endOwn();  // rolled back: whatever the write had put in before it failed is gone with it
    throw error;
}

void Statement::endOwn() {
    const auto own = std::move(own_);
    sqlite3_reset(stmt_);  // a write still stepping would keep the commit from ending it
    if (!ownFailed_) {
        own->commit();
    }
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::write() {
    run();
    if (sqlite3_changes(db_.handle()) == 0) {
        throw DatabaseError("a write that had to change a row changed none", 0, db_.schema_.active());
    }
}

void Statement::reset() {
    if (own_) {
        endOwn();
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                        : std::string();
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::vector<uint8_t> Statement::blob(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Transaction::Transaction(Database& db) : Transaction(db, true) {}

Transaction::Transaction(Database& db, bool wait) : db_(db), lock_(db.lock()) {
    if (wait) {
        db_.exec("BEGIN IMMEDIATE");
    } else {
        db_.beginWithoutWaiting();
    }
    try {
        // The write lock is held from here to the end: what the guard finds is what the statements of
        // this transaction meet.
        db_.schema_.atWriteTransaction();
    } catch (...) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {  // the first failure is the one to report
        }
        db_.transactionEnded(false);
        throw;
    }
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {  // nothing more can be done while unwinding
        }
        db_.transactionEnded(false);
    }
}

std::unique_ptr<Transaction> Transaction::ifFree(Database& db) {
    try {
        return std::unique_ptr<Transaction>(new Transaction(db, false));
    } catch (const DatabaseError& e) {
        if (e.busy()) {
            return nullptr;
        }
        throw;
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
    db_.transactionEnded(true);
}

bool Database::firstUse(std::string_view schema) {
    auto guard = lock();
    if (!schemas_.emplace(schema).second) {
        return false;
    }
    if (sqlite3_get_autocommit(db_) == 0) {
        schemasInTransaction_.emplace_back(schema);
    }
    return true;
}

void Database::forgetFirstUses() {
    auto guard = lock();
    schemas_.clear();
    schemasInTransaction_.clear();
}

void Database::transactionEnded(bool committed) {
    auto guard = lock();
    if (!committed) {
        for (const auto& schema : schemasInTransaction_) {
            schemas_.erase(schema);
        }
    }
    schemasInTransaction_.clear();
}

}  // namespace corvane::core
