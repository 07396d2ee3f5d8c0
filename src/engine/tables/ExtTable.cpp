/*
 * Builds the SQL for t_ext. Reads select the kColumns list with an optional where tail and map
 * each row to an ExtRow. Writes return BoundStatement values whose placeholders and parameter
 * vector are built together, so they stay in step. Changes go through SetClause, which turns every
 * set field of an ExtChange into "column=?" plus its value; Update and UpdateNumber then append
 * their where value last. Nothing runs here: the caller executes the returned statements.
 */
#include "ExtTable.h"

#include <cassert>

namespace halvern {
namespace {

// Fields are read by position, so this order must match kColumns; adding or moving a column means
// changing both together.
ExtRow RowOf(const DataSet& ds) {
    ExtRow r;
    r.port = ds.Field(0).AsInteger();
    r.extNo = ds.Field(1).AsString();
    r.userName = ds.Field(2).AsString();
    r.connected = ds.Field(3).AsBoolean();
    r.recording = ds.Field(4).AsBoolean();
    r.listen = ds.Field(5).AsBoolean();
    r.shortDial = ds.Field(6).AsBoolean();
    r.group = ds.Field(7).AsString();
    r.dialMode = ds.Field(8).AsString();
    r.lineLimit = ds.Field(9).AsString();
    r.timeLimit = ds.Field(10).AsString();
    r.grade1 = ds.Field(11).AsString();
    r.grade2 = ds.Field(12).AsString();
    r.deposited = ds.Field(13).AsBoolean();
    r.balance = ds.Field(14).AsMoney();
    return r;
}

Result<std::vector<ExtRow>> Rows(TMyAccess& db, const std::string& where, const DbParams& params) {
    // `where` is pasted straight after the table name, so it must be empty or begin with a space,
    // as every caller's text does.
    Result<DataSet> ds = db.Read(std::string("select ") + ExtTable::kColumns + " from t_ext" + where, params);
    // A failed read comes back as a failure, never as an empty list.
    if (!ds) return ds.failure();
    std::vector<ExtRow> out;
    for (; !ds->Eof(); ds->Next()) out.push_back(RowOf(*ds));
    return out;
}

// "set a=?,b=?" and its values, in column order.
std::pair<std::string, DbParams> SetClause(const ExtChange& c) {
    std::string sql;
    DbParams v;
    // An unset field adds nothing. The first set field opens " set " and each later one adds a
    // comma, and its value is pushed at once, so the nth "?" binds the nth value. For {.recording
    // = true, .balance = m} this gives " set recon=?,balance=?" with values {true, m}.
    auto add = [&](const char* column, const auto& value) {
        if (!value) return;
        sql += (sql.empty() ? " set " : ",") + std::string(column) + "=?";
        v.emplace_back(*value);
    };
    add("extno", c.extNo);
    add("username", c.userName);
    add("connected", c.connected);
    add("recon", c.recording);
    add("listenon", c.listen);
    add("shortdial", c.shortDial);
    add("groupidx", c.group);
    add("dialmode", c.dialMode);
    add("linelimit", c.lineLimit);
    add("timelimit", c.timeLimit);
    add("grade1", c.grade1);
    add("grade2", c.grade2);
    add("deposited", c.deposited);
    add("balance", c.balance);
    // A change with no set field would leave no set clause, so callers must set at least one
    // column.
    assert(!sql.empty() && "a change sets at least one column");
    return {sql, v};
}

}  // namespace

Result<std::vector<ExtRow>> ExtTable::All() {
    return Rows(db_, " order by eid", {});
}

Result<std::vector<ExtRow>> ExtTable::Connected() {
    return Rows(db_, " where connected=1 order by eid", {});
}

Result<std::optional<ExtRow>> ExtTable::Port(int port) {
    // Gives the port's row, or an empty optional when the read returns none; only the first row
    // returned is kept.
    auto rows = Rows(db_, " where eid=?", {port});
    if (!rows) return rows.failure();
    if (rows->empty()) return std::optional<ExtRow>();
    return std::optional<ExtRow>(rows->front());
}

Result<int> ExtTable::ConnectedPortOf(const std::string& extNo) {
    Result<DataSet> ds =
        db_.Read("select eid from t_ext where connected=1 and extno=? order by eid", {extNo});
    if (!ds) return ds.failure();
    // Because of order by eid, the first row is the lowest port; 0 means no connected port holds
    // the number.
    return ds->Eof() ? 0 : ds->Field(0).AsInteger();
}

Result<int> ExtTable::PortOf(const std::string& extNo) {
    Result<DataSet> ds = db_.Read("select eid from t_ext where extno=? order by eid limit 1", {extNo});
    if (!ds) return ds.failure();
    return ds->Eof() ? 0 : ds->Field(0).AsInteger();
}

BoundStatement ExtTable::Update(int port, const ExtChange& change) {
    auto [set, v] = SetClause(change);
    // The port binds the where's "?", which comes after every set placeholder, so it is appended
    // last.
    v.emplace_back(port);
    return {"update t_ext" + set + " where eid=?", std::move(v)};
}

BoundStatement ExtTable::UpdateAll(const ExtChange& change) {
    auto [set, v] = SetClause(change);
    // There is no where clause, so every port gets the change.
    return {"update t_ext" + set, std::move(v)};
}

BoundStatement ExtTable::UpdateNumber(const std::string& extNo, const ExtChange& change) {
    auto [set, v] = SetClause(change);
    v.emplace_back(extNo);
    return {"update t_ext" + set + " where extno=?", std::move(v)};
}

BoundStatement ExtTable::FactoryNumbers() {
    // Port 5 becomes "8005"; the number is stored as text.
    return {"update t_ext set extno=cast(eid+8000 as text)", {}};
}

BoundStatement ExtTable::FactoryValues() {
    // extno, username, connected, deposited and balance are not in the list, so they keep their
    // values.
    return {
        "update t_ext set "
        "recon=0,listenon=0,shortdial=0,groupidx='群组0',dialmode='非直拨',linelimit='无限制',"
        "timelimit='无限时',grade1='0-无限制',grade2='0-无限制'",
        {}};
}

BoundStatement ExtTable::Debit(int port, Money amount) {
    // Ports without deposit control match no row, so their balance is left unchanged.
    return {"update t_ext set balance = balance - ? where eid = ? and deposited = 1", {amount, port}};
}

std::string ExtTable::DebitReleasedRecordsStatement() {
    // For each port under deposit control, subtracts the sum of cost + plus over its records with
    // valid = 2 and account = 0. The outer in clause limits the update to ports that have at least
    // one such record, so the sum is never taken over no rows. The statement is returned as plain
    // text with no parameters.
    return "update t_ext set balance = balance - (select sum(b.cost + b.plus) from t_callbill b "
           "where b.valid = 2 and b.account = 0 and b.ext = t_ext.eid) "
           "where deposited = 1 and eid in (select ext from t_callbill where valid = 2 and account = 0)";
}

BoundStatement ExtTable::Credit(int port, Money amount) {
    // Unlike Debit, this does not check deposited, so any port's balance can be credited.
    return {"update t_ext set balance=balance+? where eid=?", {amount, port}};
}

}  // namespace halvern
