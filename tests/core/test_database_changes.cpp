// A connection's change count, which lets the relay poll skip a round when nothing was written: every
// way a commit can reach the file must move it, and nothing else may, or the poll would miss mail or
// never rest.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "other_process.h"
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
