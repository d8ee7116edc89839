// A connection's change count, which lets the relay poll skip a round when nothing was written: every
// way a commit can reach the file must move it, and nothing else may, or the poll would miss mail or
// never rest.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "other_process.h"
#include "relay/change_watch.h"
#include "store/database.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;
using corvane::core::testing::writeFromAnotherProcess;

TEST(DatabaseChangeCountTest, MovesForEveryCommitAndOnlyForCommits) {
    TempDir dir;
    const std::string path = dir.sub("changes.db");
    Database db(path);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    Database sameProcess(path);

    struct Case {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    const Case cases[] = {
        {"a read", [&] { Statement(db, "SELECT count(*) FROM t").step(); }, false},
        {"a read through another connection",
         [&] { Statement(sameProcess, "SELECT count(*) FROM t").step(); }, false},
        {"nothing at all", [] {}, false},
        {"an insert outside a transaction", [&] { Statement(db, "INSERT INTO t (name) VALUES ('a')").run(); },
         true},
        {"a committed transaction",
         [&] {
             Transaction tx(db);
             Statement(db, "UPDATE t SET name = 'b'").run();
             tx.commit();
         },
         true},
        {"a rolled-back transaction",
         [&] {
             Transaction tx(db);
             Statement(db, "DELETE FROM t").run();
         },
         false},
        {"another connection's insert",
         [&] { Statement(sameProcess, "INSERT INTO t (name) VALUES ('c')").run(); }, true},
        {"another process's insert",
         [&] { ASSERT_TRUE(writeFromAnotherProcess(path, "INSERT INTO t (name) VALUES ('child')")); }, true},
        {"another connection's schema change", [&] { sameProcess.exec("CREATE TABLE u (x)"); }, true},
    };
    for (const auto& c : cases) {
        const auto before = db.changeCount();
        c.act();
        const auto after = db.changeCount();
        EXPECT_EQ(after != before, c.moves) << c.what;
        EXPECT_EQ(db.changeCount(), after) << c.what << ": asked again with nothing written";
    }
}

// Whether another connection is writing, which tells the relay poll that a commit may be written but
// not yet readable: found for a write transaction of another connection however it began, never for a
// read or for this connection's own, and asking takes no lock it keeps and writes nothing a watch of
// the folder would see (or the poll would wake itself).
TEST(DatabaseChangeCountTest, AnotherConnectionsWriteIsFoundAndNothingElse) {
    TempDir dir;
    const std::string path = dir.sub("writers.db");
    Database db(path);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    Database other(path);
    ChangeWatch watch({dir.path()});
    ASSERT_TRUE(watch.active());

    struct Case {
        const char* what;
        std::function<void()> begin;
        std::function<void()> end;
        bool writing;
    };
    const Case cases[] = {
        {"nobody else", [] {}, [] {}, false},
        {"another connection reading",
         [&] {
             other.exec("BEGIN");
             Statement(other, "SELECT count(*) FROM t").step();
         },
         [&] { other.exec("COMMIT"); }, false},
        {"another connection's immediate transaction", [&] { other.exec("BEGIN IMMEDIATE"); },
         [&] { other.exec("ROLLBACK"); }, true},
        {"another connection's first write in a deferred transaction",
         [&] {
             other.exec("BEGIN");
             Statement(other, "INSERT INTO t (name) VALUES ('a')").run();
         },
         [&] { other.exec("COMMIT"); }, true},
        {"this connection's own transaction",
         [&] {
             db.exec("BEGIN IMMEDIATE");
             Statement(db, "INSERT INTO t (name) VALUES ('b')").run();
         },
         [&] { db.exec("COMMIT"); }, false},
    };
    for (const auto& c : cases) {
        c.begin();
        watch.drain();
        EXPECT_EQ(db.otherWriterActive(), c.writing) << c.what;
        EXPECT_FALSE(watch.wait(std::chrono::milliseconds(0))) << c.what << ": asking wrote to the folder";
        c.end();
        // The lock was let go: another connection writes at once.
        other.exec("BEGIN IMMEDIATE");
        other.exec("ROLLBACK");
    }
}
