/*
 * Wraps one SQLite connection in a small data-access layer: DbValue carries column and parameter
 * values, DbConnection owns the handle and the last error, and TMyAccess runs statements, keeping
 * prepared ones in a cache keyed by their text. Every TMyAccess operation first prepares (or
 * reuses) a statement, binds exactly as many values as it has markers, steps it and then resets
 * it, so a cached statement is always left idle and unbound. The connection's generation counter
 * ties caches and live datasets to one open handle: after any reopen they are dropped or refused.
 * Reads either copy all rows into a DataSet, hand each row to a callback, or open a LiveDataSet
 * whose row ids let Post and Delete write single rows back.
 */
#include "UnitMyAccess.h"

#include <sqlite3.h>

#include <cstdlib>

#include "TextUtil.h"

namespace halvern {

// ---------------------------------------------------------------- values

std::string DbValue::AsString() const {
    // Variant index 0 is the null state, 1 an integer, 2 a double and 3 text; std::to_string
    // prints a double with six decimals, so 2.5 gives "2.500000".
    switch (v_.index()) {
        case 1: return std::to_string(std::get<std::int64_t>(v_));
        case 2: {
            std::string s = std::to_string(std::get<double>(v_));
            return s;
        }
        case 3: return std::get<std::string>(v_);
        default: return {};
    }
}

std::int64_t DbValue::AsInt64() const {
    switch (v_.index()) {
        case 1: return std::get<std::int64_t>(v_);
        // The cast truncates toward zero: 2.9 and -2.9 give 2 and -2.
        case 2: return static_cast<std::int64_t>(std::get<double>(v_));
        case 3: {
            std::int64_t r;
            // Parsing is strict after trimming: " 42 " gives 42, but "42x" or "" gives 0.
            return ParseInt64(Trim(std::get<std::string>(v_)), r) ? r : 0;
        }
        default: return 0;
    }
}

double DbValue::AsFloat() const {
    switch (v_.index()) {
        case 1: return static_cast<double>(std::get<std::int64_t>(v_));
        case 2: return std::get<double>(v_);
        // Unlike AsInt64, strtod takes the longest leading number, so "12.5kg" gives 12.5; text
        // with no number gives 0.
        case 3: return std::strtod(std::get<std::string>(v_).c_str(), nullptr);
        default: return 0;
    }
}

namespace {
// Text and blob columns both become a std::string holding their exact bytes, so embedded zero
// bytes survive.
DbValue ColumnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return DbValue(static_cast<long long>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT: return DbValue(sqlite3_column_double(st, i));
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer is fetched before the byte count, the order SQLite asks for so the count
            // matches the returned form; a zero-length blob can give a null pointer, read here as
            // an empty string.
            const char* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
            int n = sqlite3_column_bytes(st, i);
            return DbValue(std::string(p ? p : "", static_cast<size_t>(n)));
        }
        default: return DbValue();
    }
}

// Each variant alternative maps to its SQLite bind call, the null state to NULL; SQLITE_TRANSIENT
// has SQLite copy the text, so the DbValue need not outlive the statement.
bool BindValue(sqlite3_stmt* st, int i, const DbValue& v) {
    const auto& r = v.Raw();
    switch (r.index()) {
        case 1: return sqlite3_bind_int64(st, i, std::get<std::int64_t>(r)) == SQLITE_OK;
        case 2: return sqlite3_bind_double(st, i, std::get<double>(r)) == SQLITE_OK;
        case 3: {
            const auto& s = std::get<std::string>(r);
            return sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        }
        default: return sqlite3_bind_null(st, i) == SQLITE_OK;
    }
}

// A single null value that lookups of missing fields return by reference; being static, that
// reference stays valid.
const DbValue kNull;
}  // namespace

// ---------------------------------------------------------------- connection

DbConnection::~DbConnection() { Close(); }

void DbConnection::ReportError(const std::string& statement, const std::string& what) const {
    // Precedence: the given text, else the connection's own SQLite message, else "no database"
    // when no handle is open.
    lastError_ = !what.empty() ? what : db_ ? sqlite3_errmsg(db_) : "no database";
    lastErrorSql_ = statement;
    if (onError) onError(lastError_, lastErrorSql_);
}

Status DbConnection::RunScript(const std::string& sql) {
    if (!db_) return halvern::Fail("no database");
    char* msg = nullptr;
    // sqlite3_exec runs every statement of the script in turn and stops at the first failing one;
    // statements before it stay applied.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string error = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return halvern::Fail(std::move(error));
    }
    return {};
}

Status DbConnection::Configure() {
    // Waits up to 5000 ms on a locked database before a statement reports busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    // Reading the schema is the first access to the file: a file that is not a database,
    // or is damaged in its header, fails here.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "PRAGMA foreign_keys=ON;"
        "PRAGMA case_sensitive_like=ON;";
    char* msg = nullptr;
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg) != SQLITE_OK ||
        sqlite3_exec(db_, setup, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string error = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return halvern::Fail(std::move(error));
    }
    return {};
}

Status DbConnection::OpenWithFlags(const std::string& path, int flags) {
    // Any handle already open is closed first, which also bumps the generation.
    Close();
    sqlite3* db = nullptr;
    // SQLITE_OPEN_FULLMUTEX opens the connection in serialized mode, so SQLite locks each call on
    // it.
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still give a handle that carries the message and has to be closed;
        // with no handle the result code's text is used.
        std::string error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return halvern::Fail(std::move(error));
    }
    db_ = db;
    path_ = path;
    // Bumped on open as well as close, so a cache or live dataset made for an earlier handle is
    // seen as stale even when the new handle has the same address.
    ++generation_;
    Status configured = Configure();
    // A file that opens but fails configuration is closed again, leaving the connection
    // unconnected.
    if (!configured) Close();
    return configured;
}

Status DbConnection::Open(const std::string& path) {
    return OpenWithFlags(path, SQLITE_OPEN_READWRITE);
}

Status DbConnection::OpenOrCreate(const std::string& path) {
    return OpenWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// This connection is replaced by an empty in-memory database, and the source's main database is
// then copied into it.
Status DbConnection::OpenCopyOf(const DbConnection& source) {
    if (!source.db_) return halvern::Fail("no database to copy");
    if (Status opened = OpenOrCreate(":memory:"); !opened) return opened;
    sqlite3_backup* b = sqlite3_backup_init(db_, "main", source.db_, "main");
    // A step count of -1 copies all pages in one call; only SQLITE_DONE means the copy is
    // complete.
    const int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    if (b) sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        std::string error = std::string("cannot copy the database: ") + sqlite3_errmsg(db_);
        Close();
        return halvern::Fail(std::move(error));
    }
    return {};
}

void DbConnection::Close() {
    if (db_) {
        // Statements still cached by a TMyAccess are finalized by closing lazily.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // Invalidates the statement caches of every TMyAccess using this connection and any live
        // datasets opened on it.
        ++generation_;
    }
}

// ---------------------------------------------------------------- datasets

int DataSet::ColumnIndex(const std::string& name) const {
    // Names match case-insensitively; with duplicate column names the first one wins.
    for (size_t i = 0; i < names_.size(); ++i)
        if (EqualsIgnoreCase(names_[i], name)) return static_cast<int>(i);
    return -1;
}

const DbValue& DataSet::FieldByName(const std::string& name) const {
    int c = ColumnIndex(name);
    if (c < 0) return kNull;
    return Field(static_cast<size_t>(c));
}

const DbValue& DataSet::Field(std::size_t c) const {
    // An inactive dataset, a cursor past the end or a column number out of range all read as null
    // rather than failing.
    if (!active_ || row_ >= rows_.size() || c >= rows_[row_].size()) return kNull;
    return rows_[row_][c];
}

bool DataSet::HasField(const std::string& name) const { return ColumnIndex(name) >= 0; }

void DataSet::Close() {
    active_ = false;
    names_.clear();
    rows_.clear();
    row_ = 0;
}

LiveDataSet::~LiveDataSet() = default;

void LiveDataSet::Edit() {
    // Only an existing current row can be edited; buffer_ is a copy of it, so the cached row is
    // unchanged until Post succeeds.
    if (!active_ || row_ >= rows_.size()) return;
    state_ = State::Edit;
    buffer_ = rows_[row_];
    changed_.assign(names_.size(), false);
}

void LiveDataSet::Append() {
    if (!active_) return;
    state_ = State::Insert;
    buffer_.assign(names_.size(), DbValue());
    changed_.assign(names_.size(), false);
}

// Calls outside Edit or Append, or with an unknown field name, are ignored; only columns set here
// are written by Post.
void LiveDataSet::SetField(const std::string& name, DbValue value) {
    if (state_ == State::Browse) return;
    int c = ColumnIndex(name);
    if (c < 0) return;
    buffer_[static_cast<size_t>(c)] = std::move(value);
    changed_[static_cast<size_t>(c)] = true;
}

// Drops the pending row; nothing has been written to the database.
void LiveDataSet::Cancel() {
    state_ = State::Browse;
    buffer_.clear();
    changed_.clear();
}

bool LiveDataSet::Post() {
    if (state_ == State::Browse) return false;
    // The dataset is refused after its connection was closed or reopened, since the handle or
    // generation it was opened with no longer matches.
    if (!conn_ || conn_->Handle() != db_ || conn_->Generation() != generation_ || !db_ || table_.empty()) {
        if (conn_) conn_->ReportError(table_, "the dataset is not open on the database");
        return false;
    }
    std::string sql;
    std::vector<size_t> cols;
    for (size_t i = 0; i < names_.size(); ++i)
        if (changed_[i]) cols.push_back(i);
    if (state_ == State::Edit) {
        // An edit that set no field succeeds without running any statement.
        if (cols.empty()) {
            state_ = State::Browse;
            return true;
        }
        sql = "UPDATE \"" + table_ + "\" SET ";
        // Only changed columns are written: with "a" and "c" set, this builds UPDATE "t" SET
        // "a"=?, "c"=? WHERE rowid=?.
        for (size_t k = 0; k < cols.size(); ++k) sql += (k ? ", \"" : "\"") + names_[cols[k]] + "\"=?";
        sql += " WHERE rowid=?";
    } else {
        if (cols.empty()) {
            // An append that set no field inserts a row of column defaults.
            sql = "INSERT INTO \"" + table_ + "\" DEFAULT VALUES";
        } else {
            sql = "INSERT INTO \"" + table_ + "\" (";
            for (size_t k = 0; k < cols.size(); ++k) sql += (k ? ", \"" : "\"") + names_[cols[k]] + "\"";
            sql += ") VALUES (";
            for (size_t k = 0; k < cols.size(); ++k) sql += k ? ", ?" : "?";
            sql += ")";
        }
    }
    sqlite3_stmt* st = nullptr;
    // Post prepares its own statement each time and finalizes it, outside the TMyAccess cache.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        conn_->ReportError(sql);
        sqlite3_finalize(st);
        return false;
    }
    int idx = 1;
    bool ok = true;
    for (size_t c : cols) ok = ok && BindValue(st, idx++, buffer_[c]);
    // The row id takes the marker after the changed values, matching the WHERE rowid=? at the end
    // of the text.
    if (state_ == State::Edit) ok = ok && sqlite3_bind_int64(st, idx, rowids_[row_]) == SQLITE_OK;
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    if (!ok) conn_->ReportError(sql);
    sqlite3_finalize(st);
    // On failure the state and buffer are kept, so the caller can correct fields and post again or
    // cancel.
    if (!ok) return false;
    if (state_ == State::Edit) {
        // The cache takes the buffered values as they were set; defaults or triggers applied by
        // the database are not read back.
        rows_[row_] = buffer_;
    } else {
        rows_.push_back(buffer_);
        rowids_.push_back(sqlite3_last_insert_rowid(db_));
        // The cursor moves to the appended row, whose row id comes from the insert just run.
        row_ = rows_.size() - 1;
    }
    state_ = State::Browse;
    return true;
}

bool LiveDataSet::Delete() {
    if (!active_ || row_ >= rows_.size() || !conn_ || conn_->Handle() != db_ || conn_->Generation() != generation_)
        return false;
    std::string sql = "DELETE FROM \"" + table_ + "\" WHERE rowid=?";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        conn_->ReportError(sql);
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_int64(st, 1, rowids_[row_]);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    if (!ok) conn_->ReportError(sql);
    sqlite3_finalize(st);
    if (!ok) return false;
    // Both vectors lose the same position so row ids stay aligned with rows; the cursor now rests
    // on the following row, or at the end when the last row went.
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row_));
    rowids_.erase(rowids_.begin() + static_cast<std::ptrdiff_t>(row_));
    state_ = State::Browse;
    return true;
}

// ---------------------------------------------------------------- TMyAccess

TMyAccess::~TMyAccess() { ReleaseCache(); }

// Returns false so that callers can write return Fail(...).
bool TMyAccess::Fail(const std::string& sql, const std::string& what) {
    conn_.ReportError(sql, what);
    return false;
}

void TMyAccess::ReleaseCache() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
}

sqlite3_stmt* TMyAccess::Prepare(const std::string& sql) {
    // Statements prepared on an earlier handle are finalized and dropped before anything is looked
    // up.
    if (cacheGeneration_ != conn_.generation_) {
        ReleaseCache();
        cacheGeneration_ = conn_.generation_;
    }
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        // A cached statement is rewound and unbound before reuse, so no values from its previous
        // run remain.
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // On success with no statement (text that is empty or only a comment) st stays null, caught
    // below.
    if (sqlite3_prepare_v2(conn_.db_, sql.c_str(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK) {
        Fail(sql);
        sqlite3_finalize(st);
        return nullptr;
    }
    if (!st) {
        Fail(sql, "empty statement");
        return nullptr;
    }
    // A statement followed by another one in the same text is refused: each call runs one.
    if (tail && *Trim(tail).c_str() != '\0' && Trim(tail) != ";") {
        Fail(sql, "more than one statement");
        sqlite3_finalize(st);
        return nullptr;
    }
    // Past 200 entries the whole cache is finalized and emptied before the new statement goes in.
    if (cache_.size() > 200) ReleaseCache();
    cache_.emplace(sql, st);
    return st;
}

bool TMyAccess::BindAll(sqlite3_stmt* st, const DbParams* params, const std::string& sql) {
    const int n = sqlite3_bind_parameter_count(st);
    const int given = params ? static_cast<int>(params->size()) : 0;
    // The counts must be equal: 2 values for 3 markers fails with "2 values given for 3
    // parameters"; null params count as zero values.
    if (given != n) {
        Fail(sql, std::to_string(given) + " values given for " + std::to_string(n) + " parameters");
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (!BindValue(st, i + 1, (*params)[static_cast<size_t>(i)])) {
            Fail(sql, "a parameter could not be bound");
            return false;
        }
    return true;
}

sqlite3_stmt* TMyAccess::PrepareBound(const std::string& sql, const DbParams* params) {
    sqlite3_stmt* st = Prepare(sql);
    if (!st || BindAll(st, params, sql)) return st;
    // A failed bind leaves the cached statement reset and unbound for its next use.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return nullptr;
}

bool TMyAccess::Step(sqlite3_stmt* st) {
    int rc;
    // Result rows are read and thrown away until the statement finishes.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    bool ok = rc == SQLITE_DONE;
    // sqlite3_sql gives the statement's text for the error record.
    if (!ok) Fail(sqlite3_sql(st));
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return ok;
}

// Unlike ExecParams, Exec runs its statement without wrapping it in a transaction.
bool TMyAccess::Exec(const std::string& sql) {
    if (!conn_.Connected()) return Fail(sql, "no database");
    sqlite3_stmt* st = PrepareBound(sql, nullptr);
    return st && Step(st);
}

bool TMyAccess::RunInTransaction(const std::vector<std::pair<std::string, const DbParams*>>& list) {
    if (!conn_.Connected()) return Fail(list.empty() ? std::string() : list.front().first, "no database");
    sqlite3* db = conn_.db_;
    // Inside a transaction of the caller (a batch of writes) the statements form a savepoint
    // of it: all or nothing, and durable when the caller commits.
    const bool nested = sqlite3_get_autocommit(db) == 0;
    // BEGIN IMMEDIATE takes the write lock at once, so a conflicting writer shows up here instead
    // of part way through the list.
    const char* begin = nested ? "SAVEPOINT myaccess" : "BEGIN IMMEDIATE";
    const char* commit = nested ? "RELEASE myaccess" : "COMMIT";
    auto rollback = [db, nested] {
        if (nested)
            sqlite3_exec(db, "ROLLBACK TO myaccess; RELEASE myaccess", nullptr, nullptr, nullptr);
        else
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    if (sqlite3_exec(db, begin, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(begin);
    for (const auto& [sql, params] : list) {
        sqlite3_stmt* st = PrepareBound(sql, params);
        // The first failing statement rolls back every earlier one of the list; its error was
        // already reported.
        if (!st || !Step(st)) {
            rollback();
            return false;
        }
    }
    if (sqlite3_exec(db, commit, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail(commit);
        // A failed commit is rolled back too, so the connection does not stay inside the
        // transaction.
        rollback();
        return false;
    }
    return true;
}

bool TMyAccess::ExecParams(const std::string& sql, const DbParams* params) {
    // Even one statement runs inside its own transaction or savepoint.
    return RunInTransaction({{sql, params}});
}

bool TMyAccess::ExecBatch(const std::vector<std::string>& statements) {
    // An empty list is refused as a failure; RunInTransaction itself would commit nothing and
    // succeed.
    if (statements.empty()) return false;
    std::vector<std::pair<std::string, const DbParams*>> list;
    for (const auto& s : statements) list.emplace_back(s, nullptr);
    return RunInTransaction(list);
}

bool TMyAccess::ExecBatchParams(const std::vector<BoundStatement>& statements) {
    if (statements.empty()) return false;
    std::vector<std::pair<std::string, const DbParams*>> list;
    // The pointers refer to parameter lists inside `statements`, which outlives the call they are
    // used in.
    for (const auto& [s, p] : statements) list.emplace_back(s, &p);
    return RunInTransaction(list);
}

Result<DataSet> TMyAccess::Read(const std::string& sql, const DbParams& params) {
    DataSet ds;
    if (!OpenSnapshot(sql, &ds, params)) return LastFailure();
    return ds;
}

Failure TMyAccess::LastFailure() const {
    std::string statement = conn_.LastErrorStatement();
    // A long statement is cut to its first 80 bytes and marked with "...".
    if (statement.size() > 80) statement = statement.substr(0, 80) + "...";
    return halvern::Fail("数据库错误:" + (conn_.LastError().empty() ? std::string("unknown error") : conn_.LastError()) +
                (statement.empty() ? std::string() : " (" + statement + ")"));
}

bool TMyAccess::OpenSnapshot(const std::string& sql, DataSet* ds, const DbParams& params) {
    if (!ds) return false;
    // Closing first means any failure below leaves the dataset closed and at its end.
    ds->Close();
    if (!conn_.Connected()) return Fail(sql, "no database");
    sqlite3_stmt* st = PrepareBound(sql, &params);
    if (!st) return false;
    int n = sqlite3_column_count(st);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(st, i));
    std::vector<std::vector<DbValue>> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<DbValue> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(ColumnValue(st, i));
        rows.push_back(std::move(row));
    }
    // The step error is recorded before the statement is reset.
    if (rc != SQLITE_DONE) Fail(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) return false;
    // A query with no rows still succeeds but leaves the dataset inactive with no field names, so
    // Eof is true at once and every field reads as null.
    if (!rows.empty()) {
        ds->active_ = true;
        ds->names_ = std::move(names);
        ds->rows_ = std::move(rows);
        ds->row_ = 0;
    }
    return true;
}

std::string_view RowView::Text(int column) const {
    // The text pointer is taken before the byte count, in the order SQLite asks for; a null column
    // gives an empty view.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, column))) : std::string_view();
}

std::int64_t RowView::Int64(int column) const { return sqlite3_column_int64(st_, column); }

bool RowView::IsNull(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }

bool TMyAccess::ForEachRow(const std::string& sql, const DbParams& params,
                           const std::function<bool(const RowView&)>& each) {
    if (!conn_.Connected()) return Fail(sql, "no database");
    sqlite3_stmt* st = PrepareBound(sql, &params);
    if (!st) return false;
    const RowView row(st);
    int rc;
    // Returning false from `each` stops the read early and still counts as success.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (!each(row)) {
            rc = SQLITE_DONE;
            break;
        }
    if (rc != SQLITE_DONE) Fail(sql);
    // Resetting ends the read, so the statement's snapshot of the database is released once the
    // loop stops.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE;
}

bool TMyAccess::OpenLive(const std::string& sql, LiveDataSet* ds, const DbParams& params) {
    if (!ds) return false;
    ds->Close();
    ds->rowids_.clear();
    ds->state_ = LiveDataSet::State::Browse;
    if (!conn_.Connected()) return Fail(sql, "no database");
    // The rows are read with their row ids so that edits can be written back.
    std::string trimmed = Trim(sql);
    // The text must start with "select" and a space, in any case: "SELECT\n*" is refused.
    if (trimmed.size() < 7 || !EqualsIgnoreCase(trimmed.substr(0, 7), "select "))
        return Fail(sql, "not a query");
    // "select a, b from t" becomes "select rowid as __rowid__, a, b from t", so column 0 is the
    // row id and columns 1 on are the caller's.
    std::string withId = "select rowid as __rowid__, " + trimmed.substr(7);
    sqlite3* db = conn_.db_;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, withId.c_str(), -1, &st, nullptr) != SQLITE_OK || !st) {
        // Errors name the caller's text, not the rewritten one.
        Fail(sql);
        sqlite3_finalize(st);
        return false;
    }
    // When binding fails the error is already reported and the row loop below is skipped.
    const bool ok = BindAll(st, &params, sql);
    int n = sqlite3_column_count(st);
    std::string table;
    // The table is taken from the first result column that comes straight from a table; columns of
    // expressions have no table name.
    for (int i = 1; i < n && table.empty(); ++i) {
        const char* t = sqlite3_column_table_name(st, i);
        if (t) table = t;
    }
    std::vector<std::string> names;
    for (int i = 1; i < n; ++i) names.emplace_back(sqlite3_column_name(st, i));
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        ds->rowids_.push_back(sqlite3_column_int64(st, 0));
        std::vector<DbValue> row;
        for (int i = 1; i < n; ++i) row.push_back(ColumnValue(st, i));
        ds->rows_.push_back(std::move(row));
    }
    // On a bind failure nothing more is reported here, as BindAll already did.
    if (ok && rc != SQLITE_DONE) Fail(sql);
    else if (ok && table.empty()) Fail(sql, "the query reads no table");
    sqlite3_finalize(st);
    // Every failure leaves the dataset closed with no rows or row ids.
    if (!ok || rc != SQLITE_DONE || table.empty()) {
        ds->Close();
        ds->rowids_.clear();
        return false;
    }
    // Unlike OpenSnapshot, a query with no rows still gives an active dataset, so Append can add
    // to it.
    ds->active_ = true;
    ds->names_ = std::move(names);
    ds->row_ = 0;
    ds->db_ = db;
    ds->conn_ = &conn_;
    // Post and Delete compare these with the connection to refuse a dataset from an earlier open.
    ds->generation_ = conn_.generation_;
    ds->table_ = table;
    return true;
}

std::int64_t TMyAccess::LastInsertId() const {
    // Gives 0 when no database is open.
    return conn_.Connected() ? sqlite3_last_insert_rowid(conn_.db_) : 0;
}

bool TMyAccess::InTransaction() const { return conn_.Connected() && !sqlite3_get_autocommit(conn_.db_); }

void FillStrings(const DataSet& ds, const std::string& field, std::vector<std::string>& out) {
    out.clear();
    // Works on a copy so the caller's cursor is not moved; an inactive dataset gives an empty
    // list, an unknown field an empty string for each row.
    DataSet copy = ds;
    for (copy.First(); !copy.Eof(); copy.Next()) out.push_back(copy.FieldByName(field).AsString());
}

}  // namespace halvern
