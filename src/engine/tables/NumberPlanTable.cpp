/*
 * Builds the reads and writes of t_number. Each read selects kColumns with an optional where tail,
 * always ordered by header, and maps the rows to NumberPlanEntry. Each write is a BoundStatement
 * for the caller to run. The writes move values between the working columns (funtxt_s, len_s) and
 * the stored ones (funcode, funtxt, len), in either direction.
 */
#include "NumberPlanTable.h"

namespace halvern {
namespace {

Result<std::vector<NumberPlanEntry>> Rows(TMyAccess& db, const std::string& where, const DbParams& params) {
    Result<DataSet> ds = db.Read(
        std::string("select ") + NumberPlanTable::kColumns + " from t_number" + where + " order by header",
        params);
    if (!ds) return ds.failure();
    std::vector<NumberPlanEntry> out;
    for (; !ds->Eof(); ds->Next()) {
        NumberPlanEntry e;
        // Field positions follow kColumns.
        e.id = ds->Field(0).AsInteger();
        e.header = ds->Field(1).AsString();
        e.funcode = ds->Field(2).AsInteger();
        e.function = ds->Field(3).AsString();
        e.length = ds->Field(4).AsString();
        e.workingFunction = ds->Field(5).AsString();
        e.workingLength = ds->Field(6).AsString();
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

Result<std::vector<NumberPlanEntry>> NumberPlanTable::All() {
    return Rows(db_, "", {});
}

Result<std::vector<NumberPlanEntry>> NumberPlanTable::WithWorkingFunction(const std::string& function) {
    return Rows(db_, " where funtxt_s=?", {function});
}

Result<std::vector<NumberPlanEntry>> NumberPlanTable::WithStoredCode(int funcode) {
    return Rows(db_, " where funcode=?", {funcode});
}

BoundStatement NumberPlanTable::WorkingFromStored() {
    return {kWorkingFromStored, {}};
}

BoundStatement NumberPlanTable::SetWorking(const std::string& header, const std::string& function,
                                           const std::string& length) {
    // Parameters are in placeholder order: function, then length, then the header for the where.
    return {"update t_number set funtxt_s=?,len_s=? where header=?", {function, length, header}};
}

BoundStatement NumberPlanTable::SetWorkingLength(const std::string& header, const std::string& length) {
    return {"update t_number set len_s=? where header=?", {length, header}};
}

BoundStatement NumberPlanTable::StoreWorkingOfFunction(const std::string& function, int funcode) {
    // In one statement, copies the working values into the stored columns and sets funcode for
    // every row whose working function is `function`. Rows with other working functions are
    // untouched.
    return {"update t_number set funcode=?,funtxt=funtxt_s,len=len_s where funtxt_s=?", {funcode, function}};
}

BoundStatement NumberPlanTable::StoreWorkingOfDigit(const std::string& header, int funcode) {
    return {"update t_number set funcode=?,funtxt=funtxt_s,len=len_s where header=?", {funcode, header}};
}

BoundStatement NumberPlanTable::Set(const std::string& header, int funcode, const std::string& function,
                                    const std::string& length) {
    // function and length are each bound twice, so afterwards the stored and working copies of the
    // digit are equal.
    return {"update t_number set funcode=?,funtxt=?,funtxt_s=?,len=?,len_s=? where header=?",
            {funcode, function, function, length, length, header}};
}

}  // namespace halvern
