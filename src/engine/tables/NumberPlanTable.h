#pragma once
// The owner of t_number, the number plan: one row per leading digit ("0".."9") with the
// function the exchange holds (funcode, funtxt: "分机号码", "第一出局码"...; len: "4 位长度",
// "01外线开始") and the working copy the parameter window edits (funtxt_s, len_s) until it
// is sent. Every read and write of the table goes through here: one column list, one row
// type, reads that say when they failed, writes as statements for the caller's batch.
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/UnitMyAccess.h"

namespace halvern {

struct NumberPlanEntry {
    int id = 0;
    std::string header;            // the leading digit
    int funcode = 0;               // 0 extension, 1 first code, 2 second, 3 third, 4 one-key call, 5 unused
    std::string function, length;  // stored: what the exchange holds
    std::string workingFunction, workingLength;  // the window's working copy
};

class NumberPlanTable {
public:
    // Every column, in the order of NumberPlanEntry.
    static constexpr const char* kColumns = "id,header,funcode,funtxt,len,funtxt_s,len_s";
    // The working columns set back to the stored ones (the grid's edits dropped).
    static constexpr const char* kWorkingFromStored = "update t_number set funtxt_s=funtxt,len_s=len";

    explicit NumberPlanTable(TMyAccess& db) : db_(db) {}

    // ---- reads, in the order of the digits
    Result<std::vector<NumberPlanEntry>> All();
    // The rows whose working function is `function`.
    Result<std::vector<NumberPlanEntry>> WithWorkingFunction(const std::string& function);
    // The rows whose stored function code is `funcode`.
    Result<std::vector<NumberPlanEntry>> WithStoredCode(int funcode);

    // ---- writes, each for the caller's batch
    static BoundStatement WorkingFromStored();
    // The digit's working function and parameter (the grid's edit).
    static BoundStatement SetWorking(const std::string& header, const std::string& function,
                                     const std::string& length);
    static BoundStatement SetWorkingLength(const std::string& header, const std::string& length);
    // The working values of every row with this working function stored, as `funcode`.
    static BoundStatement StoreWorkingOfFunction(const std::string& function, int funcode);
    // The working values of the digit stored, as `funcode`.
    static BoundStatement StoreWorkingOfDigit(const std::string& header, int funcode);
    // The digit's stored and working values at once (an upload, an import).
    static BoundStatement Set(const std::string& header, int funcode, const std::string& function,
                              const std::string& length);

private:
    TMyAccess& db_;
};

}  // namespace halvern
