/*
 * Exercises TMyAccess, which runs statements on a DbConnection, against a fresh in-memory database
 * whose fixture table t starts with the single row ('a', 1), so every row count below starts from
 * one. Batches are checked to undo all their statements on failure, including inside a transaction
 * the caller opened, without ending that transaction. Snapshot and live datasets are read, edited
 * and appended, and a failed open leaves them at end. Parameter counts must match exactly, with
 * each mismatch reported once through conn.onError. Every call fails once the connection is
 * closed, and Read returns either rows or an error that names the statement.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "core/UnitMyAccess.h"

using namespace halvern;

namespace {
class MyAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ":memory:" gives each test its own empty database, so no test sees another's rows.
        ASSERT_TRUE(test::OpenOrCreateDatabase(conn, ":memory:"));
        ASSERT_TRUE(db.Exec("create table t (id integer primary key, name text, amount integer)"));
        ASSERT_TRUE(db.Exec("insert into t (name, amount) values ('a', 1)"));
    }
    // conn is declared before db, so it is constructed first when db is built from it.
    DbConnection conn;
    TMyAccess db{conn};
};
}  // namespace

TEST_F(MyAccessTest, BatchIsAllOrNothing) {
    // An empty batch is refused rather than counted as a success.
    EXPECT_FALSE(db.ExecBatch(std::vector<std::string>{}));
    EXPECT_FALSE(db.ExecBatch(std::vector<std::string>{"insert into t (name) values ('b')", "insert into nosuch values (1)",
                               "insert into t (name) values ('c')"}));
    // The middle statement fails, so the 'b' insert before it is undone and 'c' never runs,
    // leaving the one fixture row.
    EXPECT_EQ(test::CountRows(db, "t"), 1);
    EXPECT_TRUE(db.ExecBatch(std::vector<std::string>{"insert into t (name) values ('b')", "update t set amount=5"}));
    // After the good batch, both 'a' and 'b' have amount 5, hence 2.
    EXPECT_EQ(test::CountRows(db, "t", "amount=5"), 2);
    // Parameterised batch: a failing second statement undoes the first.
    EXPECT_FALSE(db.ExecBatchParams(std::vector<std::pair<std::string, DbParams>>{
        {"update t set amount=? where name=?", {9, "a"}}, {"insert into t (id) values (?)", {1}}}));
    // The insert of id 1 clashes with the fixture row's primary key, so the batch fails and the
    // update of 'a' to 9 is undone.
    EXPECT_EQ(test::CountRows(db, "t", "amount=9"), 0);
}

// Inside a transaction of the caller (a batch of writes) a batch is all or nothing within
// it, and becomes durable with the caller's commit.
TEST_F(MyAccessTest, BatchInsideATransactionIsAllOrNothingAndCommittedWithIt) {
    // This opens the caller's own transaction; a batch inside it must neither commit nor end it.
    ASSERT_TRUE(db.Exec("BEGIN IMMEDIATE"));
    EXPECT_TRUE(db.ExecParams("insert into t (name) values (?)", {"b"}));
    // The failing batch undoes only its own 'c' insert; the earlier 'b' insert stays in the
    // caller's transaction.
    EXPECT_FALSE(db.ExecBatch(std::vector<std::string>{"insert into t (name) values ('c')", "insert into nosuch values (1)"}));
    EXPECT_TRUE(db.InTransaction());  // the caller's transaction goes on
    EXPECT_TRUE(db.ExecBatch(std::vector<std::string>{"insert into t (name) values ('d')"}));
    ASSERT_TRUE(db.Exec("ROLLBACK"));
    // The caller's rollback also discards 'b' and the successful 'd' batch, leaving only the
    // fixture row.
    EXPECT_EQ(test::CountRows(db, "t"), 1);  // nothing was written past the caller's transaction
    ASSERT_TRUE(db.Exec("BEGIN IMMEDIATE"));
    EXPECT_TRUE(db.ExecParams("insert into t (name) values (?)", {"b"}));
    EXPECT_FALSE(db.ExecBatch(std::vector<std::string>{"insert into t (name) values ('c')", "insert into nosuch values (1)"}));
    ASSERT_TRUE(db.Exec("COMMIT"));
    // The commit keeps 'b' but not the undone 'c', giving the rows 'a' and 'b'.
    EXPECT_EQ(test::CountRows(db, "t"), 2);
    EXPECT_EQ(test::CountRows(db, "t", "name='c'"), 0);
}

TEST_F(MyAccessTest, SnapshotReadsByFieldNameUntilEnd) {
    EXPECT_TRUE(db.Exec("insert into t (name, amount) values ('b', 2)"));
    DataSet ds;
    ASSERT_TRUE(db.OpenSnapshot("select name, amount from t where amount >= ? order by id", &ds, {1}));
    std::vector<std::string> names;
    // "NAME" finds the column name, so field lookup ignores case.
    for (; !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("NAME").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    // An unknown field gives a null field instead of failing.
    EXPECT_TRUE(ds.FieldByName("nosuch").IsNull());

    // No rows: true and at end at once. Bad SQL: false and the same empty reading.
    EXPECT_TRUE(db.OpenSnapshot("select * from t where id=0", &ds));
    // ds is reused here; after a failed or empty open it must show end rather than the rows of the
    // earlier reading.
    EXPECT_TRUE(ds.Eof());
    EXPECT_FALSE(db.OpenSnapshot("select from where", &ds));
    EXPECT_TRUE(ds.Eof());
    // A null target dataset is refused.
    EXPECT_FALSE(db.OpenSnapshot("select 1", nullptr));
}

// A statement runs only with exactly as many values as it has parameters: more or fewer
// values (none at all included) fail through the error path and change nothing.
TEST_F(MyAccessTest, ParameterCountMismatchFails) {
    std::vector<std::string> errors;
    conn.onError = [&](const std::string& error, const std::string&) { errors.push_back(error); };
    // Named (:i) and positional (?) placeholders are both counted: the insert has three and the
    // select two.
    const std::string insert = "insert into t (id, name, amount) values (:i, :n, :a)";
    const std::string select = "select name from t where id=? and amount=?";
    struct Case {
        const char* what;
        std::function<bool()> run;
    };
    DataSet ds;
    LiveDataSet live;
    const Case cases[] = {
        {"exec, fewer", [&] { return db.ExecParams(insert, DbParams{"x", 7}); }},
        {"exec, more", [&] { return db.ExecParams(insert, DbParams{2, "x", 7, 8}); }},
        {"exec, none", [&] { return db.ExecParams(insert); }},
        {"exec without values", [&] { return db.Exec(insert); }},
        {"batch, second statement", [&] {
             // The update gets its one value and runs, but the insert gets one value of three, so
             // the update to 5 must be rolled back.
             return db.ExecBatchParams({{"update t set amount=?", {5}}, {insert, {"x"}}});
         }},
        {"batch without values", [&] { return db.ExecBatch(std::vector<std::string>{"update t set amount=?"}); }},
        {"snapshot, fewer", [&] { return db.OpenSnapshot(select, &ds, {1}); }},
        {"snapshot, none", [&] { return db.OpenSnapshot(select, &ds); }},
        {"snapshot, more", [&] { return db.OpenSnapshot("select name from t", &ds, {1}); }},
        {"live, fewer", [&] { return db.OpenLive(select, &live, {1}); }},
        {"live, none", [&] { return db.OpenLive(select, &live); }},
        {"rows, fewer", [&] { return db.ForEachRow(select, {1}, [](const RowView&) { return true; }); }},
    };
    for (const Case& c : cases) {
        errors.clear();
        EXPECT_FALSE(c.run()) << c.what;
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].find("parameters"), std::string::npos) << c.what << ": " << errors[0];
        // ds and live are shared by all cases, and each failed open leaves them at end.
        EXPECT_TRUE(ds.Eof()) << c.what;
        EXPECT_TRUE(live.Eof()) << c.what;
    }
    EXPECT_EQ(test::CountRows(db, "t"), 1);
    EXPECT_EQ(test::CountRows(db, "t", "amount=1"), 1);  // the batch's first statement was undone
    // The failed batch left no transaction open.
    EXPECT_FALSE(db.InTransaction());

    // The right number runs, on every path.
    errors.clear();
    EXPECT_TRUE(db.ExecParams(insert, DbParams{10, "x", 7}));
    EXPECT_EQ(test::CountRows(db, "t", "id=10 and name='x' and amount=7"), 1);
    // {10, 7} matches the row just inserted, so the reading is not empty.
    EXPECT_TRUE(db.OpenSnapshot(select, &ds, {10, 7}));
    EXPECT_FALSE(ds.Eof());
    EXPECT_TRUE(db.OpenLive(select, &live, {10, 7}));
    EXPECT_FALSE(live.Eof());
    EXPECT_TRUE(db.Exec("update t set amount=8 where id=10"));
    EXPECT_TRUE(errors.empty());
    // A failing statement leaves nothing behind.
    EXPECT_FALSE(db.ExecParams("insert into t (id) values (:i)", DbParams{10}));
}

TEST_F(MyAccessTest, LiveDatasetEditsAndAppends) {
    LiveDataSet live;
    ASSERT_TRUE(db.OpenLive("select name, amount from t where name=?", &live, {"a"}));
    ASSERT_FALSE(live.Eof());
    live.Edit();
    // The parsed 1.25 is stored as 12500 units, which the row count below confirms.
    live.SetField("amount", Money::Parse("1.25")->units);
    ASSERT_TRUE(live.Post());
    EXPECT_EQ(test::CountRows(db, "t", "amount=12500"), 1);

    LiveDataSet empty;
    ASSERT_TRUE(db.OpenLive("select name, amount from t where id=0", &empty));
    EXPECT_TRUE(empty.Eof());
    // Append on an empty live dataset prepares a new row, and Post inserts it.
    empty.Append();
    empty.SetField("name", "new");
    empty.SetField("amount", 3);
    ASSERT_TRUE(empty.Post());
    EXPECT_EQ(test::CountRows(db, "t", "name='new' and amount=3"), 1);
    // The fixture row has id 1, so the appended row gets id 2.
    EXPECT_EQ(db.LastInsertId(), 2);
}

TEST_F(MyAccessTest, EverythingFailsOnAClosedConnection) {
    LiveDataSet live;
    ASSERT_TRUE(db.OpenLive("select name from t", &live));
    // live was opened before Close; its later Post must fail rather than write.
    conn.Close();
    DataSet ds;
    EXPECT_FALSE(db.Exec("select 1"));
    EXPECT_FALSE(db.ExecParams("select ?", DbParams{1}));
    EXPECT_FALSE(db.ExecBatch(std::vector<std::string>{"select 1"}));
    EXPECT_FALSE(db.OpenSnapshot("select 1", &ds));
    EXPECT_TRUE(ds.Eof());
    LiveDataSet live2;
    EXPECT_FALSE(db.OpenLive("select name from t", &live2));
    live.Edit();
    live.SetField("name", "z");
    EXPECT_FALSE(live.Post());
}

TEST_F(MyAccessTest, OneStatementPerCall) {
    // A second statement smuggled into the text is refused, not run.
    EXPECT_FALSE(db.Exec("update t set amount=1; drop table t"));
    // The drop never ran, so the table still holds its row.
    EXPECT_EQ(test::CountRows(db, "t"), 1);
}

// A read that fails says so, with the reason and the statement; a read of no rows is an
// empty, successful result.
TEST_F(MyAccessTest, ReadGivesTheRowsOrTheFailure) {
    Result<DataSet> rows = db.Read("select name from t where amount=?", {1});
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->RecordCount(), 1u);
    Result<DataSet> none = db.Read("select name from t where amount=?", {2});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->Eof());
    {
        // While failing is in scope, reads of t fail. After the scope ends they work again, as the
        // last check shows.
        test::FailedReads failing(conn, "t");
        Result<DataSet> failed = db.Read("select name from t where amount=?", {1});
        ASSERT_FALSE(failed.ok());
        // rfind with position 0 is a starts-with test for the fixed error prefix.
        EXPECT_EQ(failed.error().rfind("数据库错误:", 0), 0u) << failed.error();
        EXPECT_NE(failed.error().find("select name from t"), std::string::npos) << failed.error();
    }
    EXPECT_TRUE(db.Read("select name from t").ok());
}
