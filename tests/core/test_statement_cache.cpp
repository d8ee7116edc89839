#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;

namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        for (int i = 1; i <= 3; ++i) {
            Statement st(db, "INSERT INTO t (id, name) VALUES (?1, ?2)");
            st.bind(1, int64_t{i}).bind(2, "n" + std::to_string(i)).run();
        }
    }
    std::vector<std::string> names(int64_t above) {
        Statement st(db, "SELECT name FROM t WHERE id > ?1 ORDER BY id");
        st.bind(1, above);
        std::vector<std::string> out;
        while (st.step()) {
            out.push_back(st.text(0));
        }
        return out;
    }

    TempDir dir;
    Database db{dir.sub("cache.db")};
};

}  // namespace

// A statement used again starts from its first row with nothing bound from its last use: a value
// left bound would answer for the caller who bound none.
TEST_F(StatementCacheTest, AReusedStatementStartsAfreshWithNothingBound) {
    EXPECT_EQ(names(1), (std::vector<std::string>{"n2", "n3"}));
    EXPECT_EQ(names(2), (std::vector<std::string>{"n3"}));
    {
        Statement st(db, "SELECT ?1 IS NULL");
        st.bind(1, "bound");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), 0);
    }
    Statement again(db, "SELECT ?1 IS NULL");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.integer(0), 1);
}

// The same text used inside its own loop (a nested call on the thread holding the connection)
// gets a statement of its own and leaves the outer one where it was.
TEST_F(StatementCacheTest, TheSameTextInsideItsOwnLoopKeepsBothPlaces) {
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    Statement outer(db, "SELECT name FROM t WHERE id > ?1 ORDER BY id");
    outer.bind(1, int64_t{0});
    while (outer.step()) {
        const std::string name = outer.text(0);
        seen.emplace_back(name, names(std::stoll(name.substr(1))));
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"n1", {"n2", "n3"}}, {"n2", {"n3"}}, {"n3", {}}};
    EXPECT_EQ(seen, expected);
}

// A statement left in the middle of its rows is handed back reset: it holds no read of the table
// open, which would refuse dropping it and keep the write-ahead log from being folded in.
TEST_F(StatementCacheTest, AStatementLeftMidwayHoldsNothingOpen) {
    {
        Statement st(db, "SELECT name FROM t ORDER BY id");
        ASSERT_TRUE(st.step());
    }
    EXPECT_NO_THROW(db.checkpoint(true));
    EXPECT_NO_THROW(db.exec("DROP TABLE t"));
    // The kept statement is compiled again against the table as it now is.
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, extra TEXT)");
    db.exec("INSERT INTO t (id, name) VALUES (7, 'seven')");
    Statement st(db, "SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "seven");
}

// Texts made at run time (lists of varying length) do not grow the cache without end, and a text
// pushed out still runs.
TEST_F(StatementCacheTest, ManyDifferentTextsStayWithinTheBound) {
    for (int n = 1; n <= 3 * static_cast<int>(Database::kCachedStatements); ++n) {
        std::string sql = "SELECT count(*) FROM t WHERE id IN (0";
        for (int i = 1; i < n; ++i) {
            sql += "," + std::to_string(i);
        }
        sql += ")";
        Statement st(db, sql);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), std::min(n - 1, 3)) << n;
    }
    EXPECT_LE(db.cachedStatements(), Database::kCachedStatements);
    EXPECT_EQ(names(0).size(), 3u);
}

// A text that does not compile throws as before and leaves nothing behind in the cache.
TEST_F(StatementCacheTest, ATextThatDoesNotCompileIsNotKept) {
    const size_t before = db.cachedStatements();
    EXPECT_THROW(Statement(db, "SELECT nothing FROM nowhere"), DatabaseError);
    EXPECT_EQ(db.cachedStatements(), before);
}

namespace {

// A write that must change a row and changed none is a failure, inside a transaction or outside, on
// a plain database as on the relay: whatever the connection wrote just before.
TEST_F(StatementCacheTest, AWriteThatChangesNoRowIsAFailure) {
    db.exec(
        "CREATE TABLE kept (id INTEGER PRIMARY KEY, name TEXT);"
        "CREATE TRIGGER swallow BEFORE INSERT ON kept WHEN NEW.name = 'aside' BEGIN SELECT RAISE(IGNORE); "
        "END");
    struct Case {
        const char* what;
        const char* sql;
        bool changes;
    };
    const Case cases[] = {
        {"an update that matches nothing", "UPDATE t SET name = 'x' WHERE id = 99", false},
        {"a delete that matches nothing", "DELETE FROM t WHERE id = 99", false},
        {"an insert a trigger swallows", "INSERT INTO kept (name) VALUES ('aside')", false},
        {"an insert that keeps the row already there", "INSERT OR IGNORE INTO t (id, name) VALUES (1, 'n')",
         false},
        {"an update that matches", "UPDATE t SET name = 'y' WHERE id = 2", true},
        {"an insert", "INSERT INTO kept (name) VALUES ('kept')", true},
    };
    for (const bool inTransaction : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inTransaction ? ", in a transaction" : ""));
            // The write before changed a row: what counts is the write's own count.
            Statement(db, "UPDATE t SET name = name WHERE id = 3").write();
            std::optional<Transaction> tx;
            if (inTransaction) {
                tx.emplace(db);
            }
            Statement st(db, c.sql);
            if (c.changes) {
                EXPECT_NO_THROW(st.write());
            } else {
                EXPECT_THROW(st.write(), DatabaseError);
            }
        }
    }
}

}  // namespace
