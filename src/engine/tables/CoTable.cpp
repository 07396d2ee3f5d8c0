/*
 * Reads the CO line settings from t_co into CoRow values and builds the update statements that
 * change them. Reads run at once through Rows, while writes are returned as BoundStatement values
 * with their parameters for the caller to run. SetClause turns the set fields of a CoChange into
 * the set part of an update. The reference statements keep the twelve extension columns (four
 * dedicated, eight ring) in step with the extension table.
 */
#include "CoTable.h"

#include <cassert>

#include "ExtTable.h"

namespace halvern {
namespace {

std::string Col(const char* base, std::size_t n) {
    return base + std::to_string(n);
}

// Field indices follow the column order of CoTable::kColumns: 9 to 12 hold the four dedicated
// extensions and 15 to 22 the eight ring extensions.
CoRow RowOf(const DataSet& ds) {
    CoRow r;
    r.line = ds.Field(0).AsInteger();
    r.telNo = ds.Field(1).AsString();
    r.spId = ds.Field(2).AsInteger();
    r.accessCode = ds.Field(3).AsString();
    r.filter = ds.Field(4).AsBoolean();
    r.inService = ds.Field(5).AsBoolean();
    r.recording = ds.Field(6).AsBoolean();
    r.group = ds.Field(7).AsInteger();
    r.ipPrefix = ds.Field(8).AsString();
    for (std::size_t i = 0; i < 4; ++i) r.dedicated[i] = ds.Field(9 + i).AsString();
    r.dutyMode = ds.Field(13).AsInteger();
    r.queue = ds.Field(14).AsBoolean();
    for (std::size_t i = 0; i < 8; ++i) r.ring[i] = ds.Field(15 + i).AsString();
    return r;
}

// A failed read passes its failure on; otherwise every row is read to the end, so an empty table
// gives an empty list.
Result<std::vector<CoRow>> Rows(TMyAccess& db, const std::string& where, const DbParams& params) {
    Result<DataSet> ds = db.Read(std::string("select ") + CoTable::kColumns + " from t_co" + where, params);
    if (!ds) return ds.failure();
    std::vector<CoRow> out;
    for (; !ds->Eof(); ds->Next()) out.push_back(RowOf(*ds));
    return out;
}

std::pair<std::string, DbParams> SetClause(const CoChange& c) {
    std::string sql;
    DbParams v;
    auto add = [&](const std::string& column, const auto& value) {
        // Only fields that hold a value are set, with values appended in placeholder order; an
        // empty string is still a value, which NoDedicated and NoRing rely on to clear columns.
        if (!value) return;
        sql += (sql.empty() ? " set " : ",") + column + "=?";
        v.emplace_back(*value);
    };
    add("telno", c.telNo);
    add("sp_id", c.spId);
    add("cnt_code", c.accessCode);
    add("fliter_en", c.filter);
    add("coon", c.inService);
    add("recon", c.recording);
    add("groupidx", c.group);
    add("ipprefix", c.ipPrefix);
    for (std::size_t i = 0; i < 4; ++i) add(Col("zx_ext", i + 1), c.dedicated[i]);
    add("dutymode", c.dutyMode);
    add("queueon", c.queue);
    for (std::size_t i = 0; i < 8; ++i) add(Col("r_ext", i + 1), c.ring[i]);
    assert(!sql.empty() && "a change sets at least one column");
    return {sql, v};
}

// The columns that name an extension.
std::vector<std::string> ExtColumns() {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= 4; ++i) out.push_back(Col("zx_ext", i));
    for (std::size_t i = 1; i <= 8; ++i) out.push_back(Col("r_ext", i));
    return out;
}

}  // namespace

Result<std::vector<CoRow>> CoTable::All() {
    return Rows(db_, " order by cid", {});
}

Result<std::optional<CoRow>> CoTable::Line(int line) {
    auto rows = Rows(db_, " where cid=?", {line});
    if (!rows) return rows.failure();
    // A line with no row gives an empty optional rather than a failure.
    if (rows->empty()) return std::optional<CoRow>();
    return std::optional<CoRow>(rows->front());
}

BoundStatement CoTable::Update(int line, const CoChange& change) {
    auto [set, v] = SetClause(change);
    // The line's parameter goes last, matching the where cid=? placeholder after the set columns.
    v.emplace_back(line);
    return {"update t_co" + set + " where cid=?", std::move(v)};
}

BoundStatement CoTable::UpdateAll(const CoChange& change) {
    auto [set, v] = SetClause(change);
    // Without a where part, the change applies to every line.
    return {"update t_co" + set, std::move(v)};
}

CoChange CoTable::NoDedicated() {
    CoChange c;
    c.dedicated.fill(std::string());
    return c;
}

CoChange CoTable::NoRing() {
    CoChange c;
    c.ring.fill(std::string());
    return c;
}

BoundStatement CoTable::FillEmptyRingLists(const std::string& a, const std::string& b, const std::string& c,
                                           const std::string& d) {
    // Only lines whose first ring extension is empty get the four given ring extensions; r_ext5 to
    // r_ext8 are left as they are.
    return {"update t_co set r_ext1=?,r_ext2=?,r_ext3=?,r_ext4=? where r_ext1=''", {a, b, c, d}};
}

std::vector<BoundStatement> CoTable::RenumberReferences(const std::string& oldNo, const std::string& newNo) {
    std::vector<BoundStatement> out;
    for (const std::string& c : ExtColumns())
        out.push_back({"update t_co set " + c + "=? where " + c + "=?", {newNo, oldNo}});
    return out;
}

std::vector<BoundStatement> CoTable::DropMissingReferences() {
    std::vector<BoundStatement> out;
    for (const std::string& c : ExtColumns())
        out.push_back({"update t_co set " + c + "='' where " + c + " not in (" + ExtTable::kNumbersQuery + ")", {}});
    return out;
}

BoundStatement CoTable::FactoryValues(const std::string& a, const std::string& b, const std::string& c,
                                      const std::string& d) {
    // Puts every line in service with default settings, rings the four given extensions and clears
    // the other ring and dedicated extensions; telno, sp_id, cnt_code and fliter_en are kept.
    return {
        "update t_co set coon=1,recon=0,groupidx=0,ipprefix='',zx_ext1='',zx_ext2='',zx_ext3='',zx_ext4='',"
        "dutymode=0,queueon=0,r_ext1=?,r_ext2=?,r_ext3=?,r_ext4=?,r_ext5='',r_ext6='',r_ext7='',r_ext8=''",
        {a, b, c, d}};
}

}  // namespace halvern
