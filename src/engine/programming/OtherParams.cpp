// The number plan, the navigation keys, the prefix groups, and the exchange-wide settings
// and maintenance commands.
#include "ProgramRunner.h"

#include "ParamDefaults.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/TextUtil.h"

namespace halvern {
namespace {
// Joins base and number with no separator, so Col("r_ext", 3) gives "r_ext3".
std::string Col(const char* base, int n) { return std::string(base) + std::to_string(n); }

// The headers of the rows whose working function is `function`, and their working parameters.
struct PlanRows {
    // Parallel vectors: params[i] is the len_s of the row headers[i], so both always have the same
    // size.
    std::vector<std::string> headers, params;
};
// Rows come ordered by header, so with several matches headers[0] is the lowest header. len_s is
// the working parameter column.
PlanRows RowsOf(TMyAccess& db, const std::string& function) {
    PlanRows r;
    DataSet ds;
    (void)db.OpenSnapshot("select header,len_s from t_number where funtxt_s=? order by header", &ds, {function});
    for (; !ds.Eof(); ds.Next()) {
        r.headers.push_back(ds.FieldByName("header").AsString());
        r.params.push_back(ds.FieldByName("len_s").AsString());
    }
    return r;
}

// The flash-time field when filled as its pattern asks: 500 to 999 in three digits or 1000
// to 1999 in four. A field left part way ("12") is not a flash time.
bool CompleteFlashTime(const std::string& ms) {
    // Worked examples: "500" and "1999" pass. "499" fails because '4' < '5'. "0500" and "2000"
    // fail because a four-digit value must start with '1'.
    if (ms.empty() || !CharsInSet(ms, kDigitChars)) return false;
    return (ms.size() == 3 && ms[0] >= '5') || (ms.size() == 4 && ms[0] == '1');
}

// A time field filled as its pattern asks: "hh:mm", hh 00 to 23, mm 00 to 59.
bool CompleteTime(const std::string& t) {
    auto digit = [&t](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    if (t.size() != 5 || t[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
    // The minutes test checks only the tens digit against '5': "23:59" passes, "24:00" fails on
    // the hour, and "12:60" fails because '6' > '5'.
    return (t[0] - '0') * 10 + (t[1] - '0') <= 23 && t[3] <= '5';
}
}  // namespace

// ---------------------------------------------------------------- number plan

std::vector<std::string> NumberPlanParams(const std::string& function) {
    if (function == "分机号码") return {"2 位长度", "3 位长度", "4 位长度"};
    if (function == "第二出局码" || function == "第三出局码") {
        std::vector<std::string> lines;
        // Pads single-digit lines with a zero, so l = 3 gives "03外线开始" and l = 12 gives "12外线开始".
        for (int l = 1; l <= 16; ++l) lines.push_back((l < 10 ? "0" : "") + std::to_string(l) + "外线开始");
        return lines;
    }
    return {};
}

NumberPlanRow NumberPlanRowAfterEdit(const std::string& header, const std::string& function) {
    NumberPlanRow r;
    r.function = function;
    const bool zero = header == "0";
    if (r.function == "暂停使用" && !zero) r.function = "分机号码";
    // Only "0" or "9" keep the first outgoing code. Any other header falls back to "分机号码", and
    // "暂停使用" likewise survives only on "0".
    if (r.function == "第一出局码" && !zero && header != "9") r.function = "分机号码";
    if (r.function == "分机号码" || r.function == "第二出局码" || r.function == "第三出局码") {
        // Header "0" cannot take these three functions. It becomes "第一出局码" and returns with empty
        // param and params.
        if (zero) {
            r.function = "第一出局码";
            return r;
        }
        r.params = NumberPlanParams(r.function);
        // A new choice resets the parameter, so a value from the previous function is never kept.
        r.param = r.function == "分机号码" ? "4 位长度" : "01外线开始";
    }
    return r;
}

NumberPlanRow ProgramRunner::EditNumberPlanRow(const std::string& header, const std::string& function) {
    NumberPlanRow r = NumberPlanRowAfterEdit(header, function);
    (void)Exec("update t_number set funtxt_s=?,len_s=? where header=?", {r.function, r.param, header});
    return r;
}

std::optional<NumberPlanChoice> ProgramRunner::CheckNumberPlan() {
    // Warns only when an observer is set, and always returns nullopt so that nothing is sent.
    auto fail = [&](const std::string& text) -> std::optional<NumberPlanChoice> {
        if (observer_) observer_->Message(MessageKind::Warning, text);
        return std::nullopt;
    };
    NumberPlanChoice plan;
    PlanRows first = RowsOf(db_, "第一出局码"), oneKey = RowsOf(db_, "一键呼叫");
    // This test comes before headers[0] is read, so index 0 is present. Zero one-key rows is
    // allowed, but two or more is not.
    if (first.headers.size() != 1 || oneKey.headers.size() > 1) return fail("请选择一个第一出局码和一键呼叫码!");
    plan.firstDigit = first.headers[0];
    plan.oneKeyDigit = oneKey.headers.empty() ? plan.firstDigit : oneKey.headers[0];
    PlanRows second = RowsOf(db_, "第二出局码"), third = RowsOf(db_, "第三出局码");
    // Returns at the first refusal, so only one message is shown.
    if (second.headers.size() > 1) return fail("只允许选择一个第二出局码!");
    if (second.headers.size() == 1) plan.secondCommand = CmdSecondCode(second.headers[0], second.params[0]).text;
    if (third.headers.size() > 1) return fail("只允许选择一个第三出局码!");
    if (third.headers.size() == 1) plan.thirdCommand = CmdThirdCode(third.headers[0], third.params[0]).text;
    return plan;
}

bool ProgramRunner::SendNumberPlan(const NumberPlanChoice& plan, bool offline) {
    ClearFailed();
    Progress("正在设置号码资源参数,请稍候...");
    const std::string function = "号码资源管理";
    // On acceptance the first-code and one-key rows copy their working values into funtxt and len,
    // with funcode 1 and 4. On refusal their stored columns keep the old values.
    PbxCommand first = CmdFirstCode(plan.firstDigit, plan.oneKeyDigit);
    if (Send(first, offline)) {
        (void)db_.Exec("update t_number set funcode=1,funtxt=funtxt_s,len=len_s where funtxt_s='第一出局码'");
        (void)db_.Exec("update t_number set funcode=4,funtxt=funtxt_s,len=len_s where funtxt_s='一键呼叫'");
    } else {
        Record(&failed_, function, first.text);
    }
    // Sends the code, or the removal command when the plan has none. An accepted removal runs no
    // update, because no row has that function.
    auto code = [&](const std::string& command, PbxCommand none, const char* sql) {
        PbxCommand c = command.empty() ? none : PbxCommand{command};
        if (!Send(c, offline))
            Record(&failed_, function, c.text);
        else if (!command.empty())
            (void)db_.Exec(sql);
    };
    code(plan.secondCommand, CmdNoSecondCode(),
         "update t_number set funcode=2,funtxt=funtxt_s,len=len_s where funtxt_s='第二出局码'");
    code(plan.thirdCommand, CmdNoThirdCode(),
         "update t_number set funcode=3,funtxt=funtxt_s,len=len_s where funtxt_s='第三出局码'");
    // Extension rows are read only now, after the outgoing codes were sent.
    PlanRows ext = RowsOf(db_, "分机号码");
    for (size_t i = 0; i < ext.headers.size(); ++i) {
        PbxCommand c = CmdExtNumberLength(ext.headers[i], ext.params[i]);
        if (Send(c, offline))
            (void)Exec("update t_number set funcode=0,funtxt=funtxt_s,len=len_s where header=?", {ext.headers[i]});
        else
            Record(&failed_, function, c.text);
    }
    (void)db_.Exec("update t_number set funtxt_s=funtxt,len_s=len");
    CloseProgress();
    return !commandFailed;
}

bool ProgramRunner::RunNumberPlan() {
    auto plan = CheckNumberPlan();
    if (!plan) return false;
    bool ok = SendNumberPlan(*plan, offlineMode);
    Report(ok, "设置成功!", "设置失败!", true);
    return ok;
}

bool ProgramRunner::SendNavigationKeys(bool on, bool ringInTurn, bool offline) {
    ClearFailed();
    Progress("正在设置外线导航参数,请稍候...");
    const std::string function = "设置外线导航参数";
    // A refused mode command skips AUTO_KEY and all keys. The working columns are still reset
    // below.
    if (!Send(CmdNavigationMode(on, ringInTurn), offline)) {
        commandFailed = true;
    } else {
        (void)WriteSettingItem(db_, "AUTO_KEY", {BoolText(on), BoolText(ringInTurn)});
        if (on) {
            std::vector<std::pair<std::string, DbParams>> stored;
            DataSet ds;
            (void)db_.OpenSnapshot(
                "select keycode,r_ext1_s,r_ext2_s,r_ext3_s,r_ext4_s,r_ext5_s,r_ext6_s,r_ext7_s,r_ext8_s from t_bindkey "
                "order by keycode",
                &ds);
            for (; !ds.Eof(); ds.Next()) {
                int key = ds.FieldByName("keycode").AsInteger();
                std::vector<std::string> exts;
                for (int i = 1; i <= 8; ++i) exts.push_back(ds.FieldByName(Col("r_ext", i) + "_s").AsString());
                PbxCommand clear = CmdClearNavigationKey(key);
                // A refused clear lists the clear and every non-empty extension of that key
                // without sending the adds.
                bool cleared = Send(clear, offline);
                if (!cleared) Record(&failed_, function, clear.text);
                for (const auto& e : exts) {
                    if (e.empty()) continue;
                    PbxCommand add = CmdAddNavigationKey(key, e);
                    if (!cleared || !Send(add, offline)) Record(&failed_, function, add.text);
                }
                // Only a cleared key has its eight working values stored, keycode last to bind the
                // where clause.
                if (cleared) {
                    DbParams v(exts.begin(), exts.end());
                    v.emplace_back(key);
                    stored.push_back({"update t_bindkey set r_ext1=?,r_ext2=?,r_ext3=?,r_ext4=?,r_ext5=?,r_ext6=?,"
                                      "r_ext7=?,r_ext8=? where keycode=?",
                                      v});
                }
            }
            // The updates go in one batch, and the batch is skipped when no key was cleared.
            if (!stored.empty()) (void)db_.ExecBatchParams(stored);
        }
    }
    (void)db_.Exec(
        "update t_bindkey set r_ext1_s=r_ext1,r_ext2_s=r_ext2,r_ext3_s=r_ext3,r_ext4_s=r_ext4,r_ext5_s=r_ext5,"
        "r_ext6_s=r_ext6,r_ext7_s=r_ext7,r_ext8_s=r_ext8");
    // The copy of r_extN into r_extN_s above runs in every branch, so keys whose clear was refused
    // show their stored values again.
    CloseProgress();
    return !commandFailed;
}

bool ProgramRunner::RunNavigationKeys(bool on, bool ringInTurn) {
    bool ok = SendNavigationKeys(on, ringInTurn, offlineMode);
    // The refused key commands are listed: their sheet comes to the front.
    Report(ok, "设置外线导航参数成功!", "设置外线导航参数失败!", true);
    return ok;
}

// ---------------------------------------------------------------- prefix groups

bool ProgramRunner::SendPrefixGroup(int index, const std::vector<std::string>& prefixes, bool offline) {
    const std::string function = PrefixGroupText(index);
    // Index 0..8 maps to ptype 1..9 and uses the group commands. Index 9 and above map to ptype 10
    // and use the secret commands. For example, index 3 gives ptype 4 and index 9 gives ptype 10.
    const bool secret = index >= 9;
    const int ptype = secret ? 10 : index + 1;
    Progress("正在" + function + ",请稍候...");
    ClearFailed();
    // If the clear is refused, no prefix is sent and the stored group is left as it was.
    if (!Send(secret ? CmdClearSecretPrefixes() : CmdClearPrefixGroup(ptype), offline)) {
        commandFailed = true;
        CloseProgress();
        return false;
    }
    std::vector<std::pair<std::string, DbParams>> s;
    // The delete heads the batch, so the stored group is replaced rather than appended to.
    s.push_back({"delete from t_limitprefix where ptype=?", {ptype}});
    for (const auto& prefix : prefixes) {
        // A refused prefix is listed and left out of the stored group, and the remaining prefixes
        // are still sent.
        PbxCommand c = secret ? CmdAddSecretPrefix(prefix) : CmdAddPrefix(ptype, prefix);
        if (Send(c, offline))
            s.push_back({"insert into t_limitprefix(ptype,prefix) values (?,?)", {ptype, prefix}});
        else
            Record(&failed_, function, c.text);
    }
    // The clear and the accepted additions are stored together, so the stored group never
    // shows the cleared state without the prefixes the exchange took afterwards.
    (void)db_.ExecBatchParams(s);
    CloseProgress();
    return !commandFailed;
}

bool ProgramRunner::RunPrefixGroup(int index, const std::vector<std::string>& prefixes) {
    bool ok = SendPrefixGroup(index, prefixes, offlineMode);
    std::string function = PrefixGroupText(index);
    Report(ok, function + "成功!", function + "失败!", true);
    return ok;
}

std::vector<std::string> ProgramRunner::StoredPrefixes(int index) {
    std::vector<std::string> out;
    DataSet ds;
    // The secret group is read with ptype>9, which covers the ptype 10 rows SendPrefixGroup
    // writes. Rowid order gives the order in which the accepted prefixes were inserted.
    if (index >= 9)
        (void)db_.OpenSnapshot("select prefix from t_limitprefix where ptype>9 order by rowid", &ds);
    else
        (void)db_.OpenSnapshot("select prefix from t_limitprefix where ptype=? order by rowid", &ds, {index + 1});
    for (; !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("prefix").AsString());
    return out;
}

// ---------------------------------------------------------------- other parameters

bool ProgramRunner::SendChargeMode(bool delayed, const std::string& delaySeconds, bool offline) {
    ClearFailed();
    Progress("正在设置计费模式,请稍候...");
    PbxCommand c = delayed ? CmdDelayedCharging(delaySeconds) : CmdReverseCharging();
    bool ok = Send(c, offline);
    if (ok) {
        // Settings change only after the exchange accepted the command.
        settings_.delayedCharging = delayed;
        // The delay field is kept in both modes, so that a later change back to delayed
        // charging offers the delay the operator chose.
        if (CharsInSet(delaySeconds, kDigitChars) && !delaySeconds.empty() && delaySeconds.size() <= 2)
            settings_.chargingDelay = static_cast<std::uint8_t>(std::stoi(delaySeconds));
        (void)SaveSettings(db_, settings_);
    } else {
        Record(&failed_, "设置计费模式", c.text);
    }
    CloseProgress();
    return ok;
}

bool ProgramRunner::RunChargeMode(bool delayed, const std::string& delaySeconds) {
    bool ok = SendChargeMode(delayed, delaySeconds, offlineMode);
    Report(ok, "设置计费模式成功!", "设置计费模式失败!", true);
    return ok;
}

bool ProgramRunner::SendFlashTime(const std::string& ms, bool offline) {
    ClearFailed();
    Progress("正在设置闪断时间参数,请稍候...");
    PbxCommand c = CmdFlashTime(ms);
    bool ok = Send(c, offline);
    // FLASH_TIME is stored only when the command was accepted.
    if (ok)
        (void)WriteSettingItem(db_, "FLASH_TIME", {ms});
    else
        Record(&failed_, "设置闪断时间", c.text);
    CloseProgress();
    return ok;
}

bool ProgramRunner::RunFlashTime(const std::string& ms) {
    // This check runs before anything is sent, so "12" warns and returns at once.
    if (!CompleteFlashTime(ms)) {
        if (observer_) observer_->Message(MessageKind::Warning, "闪断时间必须是500到1999之间的毫秒数");
        return false;  // nothing sent
    }
    bool ok = SendFlashTime(ms, offlineMode);
    Report(ok, "设置闪断时间成功!", "设置闪断时间失败!", true);
    return ok;
}

bool ProgramRunner::SendDutySwitching(const DutySwitching& d, bool offline) {
    Progress("正在设置外线值班模式切换参数,请稍候...");
    ClearFailed();
    // Each part either sets or cancels. An accepted command writes the set or cancel values to its
    // setting item, and a refusal lists the command under the set or cancel text.
    auto step = [&](bool set, const PbxCommand& setCmd, const PbxCommand& cancelCmd, const std::string& item,
                    const std::vector<std::string>& setValues, const std::vector<std::string>& cancelValues,
                    const char* setText, const char* cancelText) {
        const PbxCommand& c = set ? setCmd : cancelCmd;
        if (Send(c, offline))
            (void)WriteSettingItem(db_, item, set ? setValues : cancelValues);
        else
            Record(&failed_, set ? setText : cancelText, c.text);
    };
    // These are the values stored on a cancel: empty times with mode "0" for a time switch, and
    // weekday and mode "0" for a day switch.
    const std::vector<std::string> noTime{"", "", "0"}, noDay{"0", "0"};
    // A time switch is set only when both times are non-empty and a mode is chosen. For example,
    // mode1 = 2 with start1 empty sends CmdCancelTimeSwitch(1).
    step(!d.start1.empty() && !d.end1.empty() && d.mode1 > 0,
         CmdTimeSwitch(1, d.start1, d.end1, ModeDigit(d.mode1)), CmdCancelTimeSwitch(1), "AUTO_TIME1",
         {d.start1, d.end1, std::to_string(d.mode1)}, noTime, "设置外线第一组值班转换时间",
         "取消外线第一组值班转换时间");
    step(!d.start2.empty() && !d.end2.empty() && d.mode2 > 0,
         CmdTimeSwitch(2, d.start2, d.end2, ModeDigit(d.mode2)), CmdCancelTimeSwitch(2), "AUTO_TIME2",
         {d.start2, d.end2, std::to_string(d.mode2)}, noTime, "设置外线第二组值班转换时间",
         "取消外线第二组值班转换时间");
    // A day switch needs both a weekday and a mode above 0, otherwise it is cancelled.
    step(d.weekday1 > 0 && d.dayMode1 > 0, CmdDaySwitch(1, d.weekday1, ModeDigit(d.dayMode1)), CmdCancelDaySwitch(1),
         "AUTO_DAY1", {std::to_string(d.weekday1), std::to_string(d.dayMode1)}, noDay, "设置外线第一组值班转换日",
         "取消外线第一组值班转换日");
    step(d.weekday2 > 0 && d.dayMode2 > 0, CmdDaySwitch(2, d.weekday2, ModeDigit(d.dayMode2)), CmdCancelDaySwitch(2),
         "AUTO_DAY2", {std::to_string(d.weekday2), std::to_string(d.dayMode2)}, noDay, "设置外线第二组值班转换日",
         "取消外线第二组值班转换日");
    // All four parts are sent, whatever the earlier ones returned.
    CloseProgress();
    return !commandFailed;
}

bool ProgramRunner::RunDutySwitching(const DutySwitching& d) {
    // A time switch that is set needs both of its times whole.
    if ((d.mode1 > 0 && (!CompleteTime(d.start1) || !CompleteTime(d.end1))) ||
        (d.mode2 > 0 && (!CompleteTime(d.start2) || !CompleteTime(d.end2)))) {
        if (observer_) observer_->Message(MessageKind::Warning, "值班转换时间必须是完整的时间(00:00--23:59)");
        return false;  // nothing sent
    }
    bool ok = SendDutySwitching(d, offlineMode);
    Report(ok, "设置值班模式切换参数成功", "设置值班模式切换参数失败", true);
    return ok;
}

DutySwitching ProgramRunner::StoredDutySwitching() {
    // Accepts only one- or two-digit values. Anything else, including an empty value, reads as 0,
    // which SendDutySwitching treats as not set. For example, "7" gives 7 and "123" gives 0.
    auto num = [](const std::string& s) { return CharsInSet(s, kDigitChars) && !s.empty() && s.size() < 3 ? std::stoi(s) : 0; };
    DutySwitching d;
    std::vector<std::string> v;
    ReadSettingItem(db_, "AUTO_TIME1", v);
    // Padding to six entries lets v[0]..v[2] be read even when the item holds fewer values.
    v.resize(6);
    d.start1 = v[0], d.end1 = v[1], d.mode1 = num(v[2]);
    ReadSettingItem(db_, "AUTO_TIME2", v);
    v.resize(6);
    d.start2 = v[0], d.end2 = v[1], d.mode2 = num(v[2]);
    ReadSettingItem(db_, "AUTO_DAY1", v);
    v.resize(6);
    d.weekday1 = num(v[0]), d.dayMode1 = num(v[1]);
    ReadSettingItem(db_, "AUTO_DAY2", v);
    v.resize(6);
    d.weekday2 = num(v[0]), d.dayMode2 = num(v[1]);
    return d;
}

bool ProgramRunner::SendFaxExtension(const std::string& ext, bool offline) {
    ClearFailed();
    Progress("正在设置自动接收传真分机...");
    bool ok = Send(CmdFaxExtension(ext), offline);
    // AUTO_FAX is stored only when the exchange took the extension.
    if (ok) (void)WriteSettingItem(db_, "AUTO_FAX", {ext});
    CloseProgress();
    return ok;
}

bool ProgramRunner::RunFaxExtension(const std::string& ext) {
    bool ok = SendFaxExtension(ext, offlineMode);
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::ResetPassword(const std::string& ext) {
    // An empty extension returns false before any progress, send or report.
    if (ext.empty()) return false;
    ClearFailed();
    Progress("正在恢复分机密码,请稍候...");
    bool ok = Send(CmdResetPassword(ext), offlineMode);
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::ResetAllPasswords() {
    Progress("正在恢复全部分机密码,请稍候...");
    bool ok = Send(CmdResetAllPasswords(), offlineMode);
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::ClearStoredRecords() {
    ClearFailed();
    Progress("正在清空存储器中的话单,请稍候...");
    bool ok = Send(CmdClearStoredRecords(), offlineMode);
    CloseProgress();
    Report(ok, "存储器话但已成功清空", "清空存储器话单失败!", false);
    return ok;
}

bool ProgramRunner::CancelSecretaryTransfer() {
    ClearFailed();
    Progress("正在取消全部分机秘书转移功能,请稍候...");
    bool ok = Send(CmdCancelSecretaryTransfer(), offlineMode);
    CloseProgress();
    Report(ok, "分机秘书转移功能已成功取消", "取消分机秘书转移功能失败!", false);
    return ok;
}

bool ProgramRunner::FactoryReset() {
    ClearFailed();
    Progress("正在恢复出厂参数,请稍候...");
    bool ok = Send(CmdFactoryReset(), offlineMode);
    if (ok) {
        // Line names are loaded before the restore, which takes the first four extension number
        // texts from the board.
        board_.LoadLineNames(db_);
        // `ok` becomes the restore's result, so a failed restore reports failure even though the
        // exchange accepted the reset.
        ok = RestoreDefaultParams(db_, settings_, true, board_.ExtNumberText(0), board_.ExtNumberText(1),
                                  board_.ExtNumberText(2), board_.ExtNumberText(3));
        // ReloadAll follows the restore so that every view rereads the reset parameters.
        if (observer_) observer_->ReloadAll();
    }
    CloseProgress();
    Report(ok, "交换机参数已成功恢复到出厂状态!", "恢复出厂状态失败!", false);
    return ok;
}

}  // namespace halvern
