// The number plan and the navigation keys.
#include "NumberPlanProgramming.h"

#include "core/ExchangeLimits.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "tables/NumberPlanTable.h"

namespace halvern {
namespace {
// The headers of the rows whose working function is `function`, and their working parameters.
struct PlanRows {
    std::vector<std::string> headers, params;
};
Result<PlanRows> RowsOf(TMyAccess& db, const std::string& function) {
    auto rows = NumberPlanTable(db).WithWorkingFunction(function);
    if (!rows) return rows.failure();
    PlanRows r;
    for (const NumberPlanEntry& e : *rows) {
        r.headers.push_back(e.header);
        r.params.push_back(e.workingLength);
    }
    return r;
}
}  // namespace

std::vector<std::string> NumberPlanParams(const std::string& function) {
    if (function == "分机号码") return {"2 位长度", "3 位长度", "4 位长度"};
    if (function == "第二出局码" || function == "第三出局码") {
        std::vector<std::string> lines;
        for (int l = 1; l <= kCoLines; ++l)
            lines.push_back((l < 10 ? "0" : "") + std::to_string(l) + "外线开始");
        return lines;
    }
    return {};
}

// Only header "0" may keep "暂停使用", and only "0" or "9" may keep "第一出局码". Header "5" with "第一出局码"
// falls back to "分机号码" and then gets the extension parameter list below.
NumberPlanRow NumberPlanRowAfterEdit(const std::string& header, const std::string& function) {
    NumberPlanRow r;
    r.function = function;
    const bool zero = header == "0";
    if (r.function == "暂停使用" && !zero) r.function = "分机号码";
    if (r.function == "第一出局码" && !zero && header != "9") r.function = "分机号码";
    if (r.function == "分机号码" || r.function == "第二出局码" || r.function == "第三出局码") {
        // Header "0" cannot take an extension or second/third code, so it is forced to "第一出局码". It
        // returns at once with an empty param and params, because that function has no parameter
        // list.
        if (zero) {
            r.function = "第一出局码";
            return r;
        }
        r.params = NumberPlanParams(r.function);
        // A new choice resets the parameter to a fixed entry of its list, so a parameter left from
        // the old function never survives. Functions outside these three, such as "一键呼叫", return
        // with no parameter.
        r.param = r.function == "分机号码" ? "4 位长度" : "01外线开始";
    }
    return r;
}

NumberPlanRow NumberPlanProgramming::EditNumberPlanRow(const std::string& header, const std::string& function) {
    NumberPlanRow r = NumberPlanRowAfterEdit(header, function);
    // The failure is cleared first so that the warning shows the failure of this write and not an
    // earlier one.
    s_.ClearDbFailure();
    // The adjusted row is returned even when the write is refused, so the grid shows the rule's
    // result while the warning tells that it was not stored.
    if (!s_.Write(NumberPlanTable::SetWorking(header, r.function, r.param))) s_.Warn(s_.DbFailure());
    return r;
}

Result<NumberPlanChoice> NumberPlanProgramming::PlanFromWorkingColumns(std::string& refusal) {
    TMyAccess& db = s_.Db();
    NumberPlanChoice plan;
    Result<PlanRows> firstRows = RowsOf(db, "第一出局码"), oneKeyRows = RowsOf(db, "一键呼叫");
    Result<PlanRows> secondRows = RowsOf(db, "第二出局码"), thirdRows = RowsOf(db, "第三出局码");
    // All four reads must succeed before any check. The first failed read, in the order first,
    // one-key, second, third, is returned, and `refusal` is left untouched.
    for (const auto* r : {&firstRows, &oneKeyRows, &secondRows, &thirdRows})
        if (!*r) return r->failure();
    const PlanRows &first = *firstRows, &oneKey = *oneKeyRows, &second = *secondRows, &third = *thirdRows;
    // This only sets the message and the scan goes on, so PlanForDownload can still take the codes
    // that are given once.
    if (first.headers.size() != 1 || oneKey.headers.size() > 1) refusal = "请选择一个第一出局码和一键呼叫码!";
    if (first.headers.size() == 1) plan.firstDigit = first.headers[0];
    // With no one-key row the one-key digit follows the first digit, which itself stays empty
    // unless there is exactly one first-code row. With two or more one-key rows it stays empty.
    if (oneKey.headers.empty())
        plan.oneKeyDigit = plan.firstDigit;
    else if (oneKey.headers.size() == 1)
        plan.oneKeyDigit = oneKey.headers[0];
    // The `refusal.empty()` test keeps the first message found. With no first code and two second
    // codes, the first-code message is the one reported.
    if (refusal.empty() && second.headers.size() > 1) refusal = "只允许选择一个第二出局码!";
    // params[0] is the working parameter of the same row as headers[0], because RowsOf fills both
    // vectors together.
    if (second.headers.size() == 1) plan.secondCommand = CmdSecondCode(second.headers[0], second.params[0]).text;
    if (refusal.empty() && third.headers.size() > 1) refusal = "只允许选择一个第三出局码!";
    if (third.headers.size() == 1) plan.thirdCommand = CmdThirdCode(third.headers[0], third.params[0]).text;
    return plan;
}

std::optional<NumberPlanChoice> NumberPlanProgramming::CheckNumberPlan() {
    std::string refusal;
    Result<NumberPlanChoice> plan = PlanFromWorkingColumns(refusal);
    // A failed read replaces any refusal, and its error text is warned the same way.
    if (!plan) refusal = plan.error();
    if (!refusal.empty()) {
        s_.Warn(refusal);
        return std::nullopt;
    }
    return *plan;
}

Result<NumberPlanChoice> NumberPlanProgramming::PlanForDownload() {
    std::string refusal;  // the download sends what can be sent
    // `refusal` is dropped, so the download takes the partial plan with any code given more than
    // once left empty.
    return PlanFromWorkingColumns(refusal);
}

bool NumberPlanProgramming::SendNumberPlan(const NumberPlanChoice& plan, bool offline) {
    s_.ClearFailed();
    s_.Progress("正在设置号码资源参数,请稍候...");
    const std::string function = "号码资源管理";
    // The extension digits are read before anything is sent: a failed read sends nothing.
    Result<PlanRows> extRows = RowsOf(s_.Db(), "分机号码");
    if (!s_.Read(extRows)) {
        s_.CloseProgress();
        return false;
    }
    // The first code and the one-key digit go in one command. Only when it is accepted are both
    // rows stored, under function codes 1 and 4.
    PbxCommand first = CmdFirstCode(plan.firstDigit, plan.oneKeyDigit);
    if (s_.Send(first, offline)) {
        s_.Write(std::vector<BoundStatement>{NumberPlanTable::StoreWorkingOfFunction("第一出局码", 1),
                                             NumberPlanTable::StoreWorkingOfFunction("一键呼叫", 4)});
    } else {
        s_.AddFailedCommand(function, first.text);
    }
    // Sends the given code, or the removal command when the plan has none. A refused command is
    // listed under `function`. An accepted removal stores nothing, because no row has that
    // function.
    auto code = [&](const std::string& command, PbxCommand none, const char* text, int funcode) {
        PbxCommand c = command.empty() ? none : PbxCommand{command};
        if (!s_.Send(c, offline))
            s_.AddFailedCommand(function, c.text);
        else if (!command.empty())
            s_.Write(NumberPlanTable::StoreWorkingOfFunction(text, funcode));
    };
    code(plan.secondCommand, CmdNoSecondCode(), "第二出局码", 2);
    code(plan.thirdCommand, CmdNoThirdCode(), "第三出局码", 3);
    const PlanRows& ext = *extRows;
    // Each extension row is sent on its own. A refusal lists that row and moves on, so one refused
    // row does not stop the rest.
    for (size_t i = 0; i < ext.headers.size(); ++i) {
        PbxCommand c = CmdExtNumberLength(ext.headers[i], ext.params[i]);
        if (s_.Send(c, offline))
            s_.Write(NumberPlanTable::StoreWorkingOfDigit(ext.headers[i], 0));
        else
            s_.AddFailedCommand(function, c.text);
    }
    // This runs after every send, whatever each send returned.
    s_.Write(NumberPlanTable::WorkingFromStored());
    s_.CloseProgress();
    return !s_.commandFailed;
}

bool NumberPlanProgramming::RunNumberPlan() {
    auto plan = CheckNumberPlan();
    // A refused check has already warned, so nothing is sent or reported.
    if (!plan) return false;
    bool ok = SendNumberPlan(*plan, s_.offlineMode);
    s_.Report(ok, {"设置成功!", "设置失败!", true});
    return ok;
}

bool NumberPlanProgramming::SendNavigationKeys(bool on, bool ringInTurn, bool offline) {
    s_.ClearFailed();
    s_.Progress("正在设置外线导航参数,请稍候...");
    const std::string function = "设置外线导航参数";
    // A refused mode command marks the run failed and skips AUTO_KEY and all keys. The final write
    // below still runs.
    if (!s_.Send(CmdNavigationMode(on, ringInTurn), offline)) {
        s_.commandFailed = true;
    } else {
        s_.WriteSetting("AUTO_KEY", {BoolText(on), BoolText(ringInTurn)});
        // With navigation off no key table is read and no key command is sent.
        Result<DataSet> keys = on ? s_.Db().Read(
                                        "select keycode,r_ext1_s,r_ext2_s,r_ext3_s,r_ext4_s,r_ext5_s,"
                                        "r_ext6_s,r_ext7_s,r_ext8_s from t_bindkey order by keycode")
                                  : Result<DataSet>(DataSet());
        if (on && s_.Read(keys)) {
            std::vector<BoundStatement> stored;
            DataSet& ds = *keys;
            for (; !ds.Eof(); ds.Next()) {
                int key = ds.FieldByName("keycode").AsInteger();
                std::vector<std::string> exts;
                for (int i = 1; i <= 8; ++i) exts.push_back(ds.FieldByName(Col("r_ext", i) + "_s").AsString());
                PbxCommand clear = CmdClearNavigationKey(key);
                // Each key is cleared before its extensions are added. If the clear is refused,
                // every non-empty extension of that key is listed as failed without being sent.
                bool cleared = s_.Send(clear, offline);
                if (!cleared) s_.AddFailedCommand(function, clear.text);
                for (const auto& e : exts) {
                    if (e.empty()) continue;
                    PbxCommand add = CmdAddNavigationKey(key, e);
                    if (!cleared || !s_.Send(add, offline)) s_.AddFailedCommand(function, add.text);
                }
                // Only a cleared key is stored. Its eight working values go to r_ext1..r_ext8 even
                // where a single add was refused.
                if (cleared) {
                    DbParams v(exts.begin(), exts.end());
                    // The keycode goes last to bind the where clause after the eight set values.
                    v.emplace_back(key);
                    stored.push_back({"update t_bindkey set r_ext1=?,r_ext2=?,r_ext3=?,r_ext4=?,r_ext5=?,r_ext6=?,"
                                      "r_ext7=?,r_ext8=? where keycode=?",
                                      v});
                }
            }
            // The updates of all keys go out in one Write after the loop.
            s_.Write(stored);
        }
    }
    // This runs in every branch, including after a refused mode command.
    s_.Write(BoundStatement{kNavigationWorkingFromStored, {}});
    s_.CloseProgress();
    return !s_.commandFailed;
}

bool NumberPlanProgramming::RunNavigationKeys(bool on, bool ringInTurn) {
    bool ok = SendNavigationKeys(on, ringInTurn, s_.offlineMode);
    // The refused key commands are listed: their sheet comes to the front.
    s_.Report(ok, {"设置外线导航参数成功!", "设置外线导航参数失败!", true});
    return ok;
}

}  // namespace halvern
