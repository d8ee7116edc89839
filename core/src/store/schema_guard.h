#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace corvane::core {

class Database;

// Keeps the SQL another writer of a shared file put into its schema from running on this connection.
// Triggers and views are SQL that runs inside the statements of whoever uses the tables they stand on:
// a trigger on the log would run inside every poster's insert, with that process's memory and time,
// and could quietly cancel the insert. Once guarded:
// - a statement that would run a trigger not of ours, or a view (none is ours) that reads a table or
//   calls a function, is refused by SQLite while it is compiled (its authoriser), and compiling
//   happens again whenever the schema changed, so this holds from the moment another writer adds one,
//   without a restart; a trigger bearing one of our names may only read its own table and measure
//   cells, as ours do; the common table expressions of our own statements are told apart from views
//   by that alone, as SQLite names both alike;
// - every trigger and every index whose name, table and text are not ours word for word, and every
//   view, is dropped, and ours are made again: when guarding starts, at every write transaction that
//   finds the schema changed since the last look, and when a statement was refused (which is then
//   run again once). An index is SQL too: its expressions run in every write of its table, and a
//   unique one turns a write into a failure, or a replacing write into the deletion of another row.
// The tables' own definitions (their columns, defaults, constraints) are not compared.
class SchemaGuard {
public:
    explicit SchemaGuard(Database& db) : db_(db) {}

    // One of our triggers, by its name, its table and its text as SQLite keeps it. Called while
    // holding the connection's lock.
    void ownTrigger(const std::string& name, const std::string& table, const std::string& sql);
    // One of our indexes, the same way.
    void ownIndex(const std::string& name, const std::string& table, const std::string& sql);
    // Starts guarding, dropping what is not ours now; every trigger of ours must be known by then.
    void start();
    bool active() const { return active_; }

    // At the start of a write transaction (the write lock held): drops what is not ours when the
    // schema changed since the last look, or a statement was refused meanwhile.
    void atWriteTransaction();
    // After a statement was refused: drops what is not ours, where that can be done now. True when it
    // did, so the statement may be tried again.
    bool heal();
    // Called before SQLite may compile a statement (prepare, step, exec): what the authoriser learns
    // of the statement starts afresh.
    void compiling() { writing_.clear(); }
    // Drops every view, at any time: none is ours, and one standing in a table's name would keep the
    // table from being made.
    void dropViews();
    // What makes the tables no area makes at its first use again, for when one was found taken away.
    void remakeTablesWith(std::function<void()> remake) { remake_ = std::move(remake); }

private:
    struct Object {
        std::string table;
        std::string sql;
    };
    using Objects = std::map<std::string, Object, std::less<>>;
    static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* inner);
    int64_t schemaVersion();
    // Drops what is not ours and makes ours again; the write lock is held.
    void sweep();
    // Drops every trigger or index (`type`) that is not one of `ours`; the names of ours it kept.
    std::set<std::string, std::less<>> dropStrangers(const char* type, const Objects& ours);
    // Makes those of `ours` not `kept` again where their table stands; true when a table is gone.
    bool makeMissing(const Objects& ours, const std::set<std::string, std::less<>>& kept);

    Database& db_;
    Objects ours_;
    Objects ourIndexes_;
    bool active_ = false;
    bool sweeping_ = false;
    int64_t seenVersion_ = -1;
    // Set by the authoriser, which runs where no SQL may be run on the connection.
    std::atomic<bool> refused_{false};
    std::function<void()> remake_;
    // The table the statement being compiled writes, as the authoriser was told it.
    std::string writing_;
};

// An identifier as SQL reads it, whatever another writer named it.
std::string quotedName(const std::string& name);

// Makes our index `name` on `table` over `columns` (the text inside its parentheses) when it is
// missing, known to the guard as ours.
void makeOwnIndex(Database& db, const std::string& name, const std::string& table,
                  const std::string& columns);

}  // namespace corvane::core
