#pragma once
// All database work goes through TMyAccess: five operations that report success as a
// boolean and never throw. Reading is by field name over a snapshot of rows; single rows
// are edited through a live dataset and posted back.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Money.h"
#include "Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace halvern {

// One value of a column or a statement parameter.
class DbValue {
public:
    using Variant = std::variant<std::monostate, std::int64_t, double, std::string>;
    DbValue() = default;
    DbValue(std::nullptr_t) {}
    DbValue(int v) : v_(static_cast<std::int64_t>(v)) {}
    DbValue(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
    DbValue(long v) : v_(static_cast<std::int64_t>(v)) {}
    DbValue(long long v) : v_(static_cast<std::int64_t>(v)) {}
    DbValue(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
    DbValue(double v) : v_(v) {}
    DbValue(Money m) : v_(m.units) {}
    DbValue(const char* s) : v_(std::string(s)) {}
    DbValue(std::string s) : v_(std::move(s)) {}
    DbValue(std::string_view s) : v_(std::string(s)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    std::string AsString() const;      // null gives ""
    std::int64_t AsInt64() const;      // text is converted, bad text gives 0
    int AsInteger() const { return static_cast<int>(AsInt64()); }
    bool AsBoolean() const { return AsInt64() != 0; }
    Money AsMoney() const { return Money{AsInt64()}; }
    double AsFloat() const;
    const Variant& Raw() const { return v_; }
    bool operator==(const DbValue&) const = default;

private:
    Variant v_;
};

using DbParams = std::vector<DbValue>;
// A statement with the values of its parameters.
using BoundStatement = std::pair<std::string, DbParams>;

// The database connection: one SQLite file, opened by the start-up sequence.
class DbConnection {
public:
    DbConnection() = default;
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens an existing database for reading and writing (never creates one); the failure
    // says why not.
    Status Open(const std::string& path);
    // Opens (creating when missing) a database, e.g. ":memory:" for tests.
    Status OpenOrCreate(const std::string& path);
    void Close();
    // Opens a private copy in memory of the database `source` holds (a dry run works on it:
    // whatever it writes, the file stays as it was).
    Status OpenCopyOf(const DbConnection& source);
    // Runs a script of several statements (the creation script of a database).
    Status RunScript(const std::string& sql);
    bool Connected() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }
    const std::string& Path() const { return path_; }

    // The last database error on this connection ("database or disk is full"), with the
    // statement that met it; empty until one happens. It is the record that
    // TMyAccess::LastFailure() makes a failure of. Each error is also given to onError, so
    // that the console can show it: the operations never raise, but no failure goes unseen.
    const std::string& LastError() const { return lastError_; }
    const std::string& LastErrorStatement() const { return lastErrorSql_; }
    std::function<void(const std::string& error, const std::string& statement)> onError;
    // Records an error of `statement` (the connection's own message when `what` is empty).
    void ReportError(const std::string& statement, const std::string& what = {}) const;

    std::uint64_t Generation() const { return generation_; }

private:
    friend class TMyAccess;
    Status OpenWithFlags(const std::string& path, int flags);
    Status Configure();
    sqlite3* db_ = nullptr;
    std::string path_;
    mutable std::string lastError_, lastErrorSql_;  // error state, kept by const readers too
    std::uint64_t generation_ = 0;  // changes on every open/close, invalidates statement caches
};

// A read-only copy of all rows of a query. A closed dataset (no rows, or an error) is at
// its end at once.
class DataSet {
public:
    bool Active() const { return active_; }
    bool Eof() const { return !active_ || row_ >= rows_.size(); }
    void First() { row_ = 0; }
    void Next() {
        if (row_ < rows_.size()) ++row_;
    }
    std::size_t RecordCount() const { return active_ ? rows_.size() : 0; }
    std::size_t RecNo() const { return row_; }
    void MoveTo(std::size_t row) { row_ = row; }
    // The named field of the current row; an unknown field or a position past the end
    // reads as null.
    const DbValue& FieldByName(const std::string& name) const;
    const DbValue& Field(std::size_t column) const;
    bool HasField(const std::string& name) const;
    const std::vector<std::string>& FieldNames() const { return names_; }
    void Close();

protected:
    friend class TMyAccess;
    int ColumnIndex(const std::string& name) const;
    bool active_ = false;
    std::vector<std::string> names_;
    std::vector<std::vector<DbValue>> rows_;
    std::size_t row_ = 0;
};

// The values of one field in every row of a dataset.
void FillStrings(const DataSet& ds, const std::string& field, std::vector<std::string>& out);

// A live dataset over one table: its current row can be edited and posted, and new rows
// appended. The query must read from a single table.
class LiveDataSet : public DataSet {
public:
    ~LiveDataSet();
    void Edit();    // start editing the current row
    void Append();  // start a new row (all fields null)
    void SetField(const std::string& name, DbValue value);
    [[nodiscard]] bool Post();    // writes the edited or appended row; false on error (the edit is kept)
    void Cancel();
    [[nodiscard]] bool Delete();  // deletes the current row
    bool Editing() const { return state_ != State::Browse; }

private:
    friend class TMyAccess;
    enum class State { Browse, Edit, Insert };
    sqlite3* db_ = nullptr;
    std::uint64_t generation_ = 0;
    const DbConnection* conn_ = nullptr;
    std::string table_;
    std::vector<std::int64_t> rowids_;
    std::vector<DbValue> buffer_;
    std::vector<bool> changed_;
    State state_ = State::Browse;
};

// The current row of a query read row by row (TMyAccess::ForEachRow): its columns are seen
// in place, valid until the next row.
class RowView {
public:
    std::string_view Text(int column) const;  // null gives ""
    std::int64_t Int64(int column) const;     // null gives 0
    bool IsNull(int column) const;

private:
    friend class TMyAccess;
    explicit RowView(sqlite3_stmt* st) : st_(st) {}
    sqlite3_stmt* st_;
};

class TMyAccess {
public:
    explicit TMyAccess(DbConnection& conn) : conn_(conn) {}
    ~TMyAccess();
    TMyAccess(const TMyAccess&) = delete;
    TMyAccess& operator=(const TMyAccess&) = delete;

    [[nodiscard]] bool Exec(const std::string& sql);
    // Parameters are bound in order (item i to the i-th marker). A statement given more or
    // fewer values than it has markers does not run: false, and the error is reported.
    [[nodiscard]] bool ExecParams(const std::string& sql, const DbParams* params = nullptr);
    [[nodiscard]] bool ExecParams(const std::string& sql, const DbParams& params) { return ExecParams(sql, &params); }
    [[nodiscard]] bool ExecBatch(const std::vector<std::string>& statements);
    // Several parameterised statements in one transaction: all or nothing.
    [[nodiscard]] bool ExecBatchParams(const std::vector<BoundStatement>& statements);
    [[nodiscard]] bool OpenLive(const std::string& sql, LiveDataSet* ds, const DbParams& params = {});
    [[nodiscard]] bool OpenSnapshot(const std::string& sql, DataSet* ds, const DbParams& params = {});
    // The rows of a query, or the failure "数据库错误:<reason> (<statement>)": a read that
    // failed is never an empty table.
    Result<DataSet> Read(const std::string& sql, const DbParams& params = {});
    // The last error as a failure: "数据库错误:<reason> (<statement>)".
    Failure LastFailure() const;
    // Reads the rows of a query one at a time, without copying them, until `each` returns
    // false. For long reads in constant memory (exports): the query sees one snapshot of
    // the database from its first row to its last.
    [[nodiscard]] bool ForEachRow(const std::string& sql, const DbParams& params,
                                  const std::function<bool(const RowView&)>& each);

    // The key of the row inserted last on this connection.
    std::int64_t LastInsertId() const;
    // True while a transaction is open on the connection.
    bool InTransaction() const;
    DbConnection& Connection() { return conn_; }

private:
    sqlite3_stmt* Prepare(const std::string& sql);
    bool Fail(const std::string& sql, const std::string& what = {});
    void ReleaseCache();
    // Binds every parameter of the statement; a number of values other than the statement's
    // number of parameters is refused (reported as an error of `sql`).
    bool BindAll(sqlite3_stmt* st, const DbParams* params, const std::string& sql);
    // The prepared statement with its values bound; null (the error reported) when either fails.
    sqlite3_stmt* PrepareBound(const std::string& sql, const DbParams* params);
    bool Step(sqlite3_stmt* st);
    bool RunInTransaction(const std::vector<std::pair<std::string, const DbParams*>>& list);

    DbConnection& conn_;
    std::uint64_t cacheGeneration_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// The reads of one operation share one read transaction. Outside a transaction every
// statement on a file database in WAL mode takes and drops the file's read locks on its
// own (several system calls each); inside one, the locks are taken once. Nothing is
// begun when the caller already has a transaction open.
class ReadTransaction {
public:
    explicit ReadTransaction(TMyAccess& db) : db_(db) {
        if (!db.InTransaction()) began_ = db.Exec("BEGIN");
    }
    // Nothing was written, so a failed end loses nothing: the connection's error hook shows
    // it, and the transaction is given up so that no later statement runs inside it.
    ~ReadTransaction() {
        if (began_ && !db_.Exec("COMMIT") && db_.InTransaction() && !db_.Exec("ROLLBACK"))
            db_.Connection().ReportError("ROLLBACK", "the read transaction stays open");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    TMyAccess& db_;
    bool began_ = false;
};

}  // namespace halvern
