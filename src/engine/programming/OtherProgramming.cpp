// Charging, flash time, the duty switching, the fax extension and the maintenance commands.
#include "OtherProgramming.h"

#include "ParamDefaults.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/TextUtil.h"

namespace halvern {
namespace {
// The flash-time field when filled as its pattern asks: 500 to 999 in three digits or 1000
// to 1999 in four. A field left part way ("12") is not a flash time.
bool CompleteFlashTime(const std::string& ms) {
    // Worked examples: "500" and "1999" pass. "499", "0500" and "2000" fail.
    if (ms.empty() || !CharsInSet(ms, kDigitChars)) return false;
    return (ms.size() == 3 && ms[0] >= '5') || (ms.size() == 4 && ms[0] == '1');
}

// A time field filled as its pattern asks: "hh:mm", hh 00 to 23, mm 00 to 59.
bool CompleteTime(const std::string& t) {
    auto digit = [&t](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    if (t.size() != 5 || t[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
    // Only the tens digit of the minutes is checked against '5', which gives 00 to 59. For
    // example, "12:60" fails.
    return (t[0] - '0') * 10 + (t[1] - '0') <= 23 && t[3] <= '5';
}
}  // namespace

ProgramStep OtherProgramming::ChargeModeStep(bool delayed, const std::string& delaySeconds) {
    // The store lambda captures delayed and delaySeconds by value, so it stays valid after this
    // call returns. It returns SaveSettings' result.
    ProgramStep step{"正在设置计费模式,请稍候...",
                     {delayed ? CmdDelayedCharging(delaySeconds) : CmdReverseCharging()},
                     [this, delayed, delaySeconds] {
                         TDbSetting& settings = s_.Settings();
                         settings.delayedCharging = delayed;
                         // The delay field is kept in both modes, so that a later change back to
                         // delayed charging offers the delay the operator chose.
                         if (CharsInSet(delaySeconds, kDigitChars) && !delaySeconds.empty() && delaySeconds.size() <= 2)
                             settings.chargingDelay = static_cast<std::uint8_t>(std::stoi(delaySeconds));
                         return SaveSettings(s_.Db(), settings);
                     },
                     "设置计费模式"};
    step.clearFailed = true;
    return step;
}

bool OtherProgramming::SendChargeMode(bool delayed, const std::string& delaySeconds, bool offline) {
    // Send and Run build the same step, so both store the same way. Run adds the report texts.
    return s_.Step(ChargeModeStep(delayed, delaySeconds), offline);
}

bool OtherProgramming::RunChargeMode(bool delayed, const std::string& delaySeconds) {
    return s_.RunStep(ChargeModeStep(delayed, delaySeconds), {"设置计费模式成功!", "设置计费模式失败!", true});
}

ProgramStep OtherProgramming::FlashTimeStep(const std::string& ms) {
    ProgramStep step{"正在设置闪断时间参数,请稍候...", {CmdFlashTime(ms)},
                     [this, ms] { return WriteSettingItem(s_.Db(), "FLASH_TIME", {ms}); }, "设置闪断时间"};
    step.clearFailed = true;
    return step;
}

bool OtherProgramming::SendFlashTime(const std::string& ms, bool offline) {
    return s_.Step(FlashTimeStep(ms), offline);
}

bool OtherProgramming::RunFlashTime(const std::string& ms) {
    // The check runs before the step is built, so an incomplete field sends nothing.
    if (!CompleteFlashTime(ms)) {
        s_.Warn("闪断时间必须是500到1999之间的毫秒数");
        return false;  // nothing sent
    }
    return s_.RunStep(FlashTimeStep(ms), {"设置闪断时间成功!", "设置闪断时间失败!", true});
}

bool OtherProgramming::SendDutySwitching(const DutySwitching& d, bool offline) {
    s_.Progress("正在设置外线值班模式切换参数,请稍候...");
    s_.ClearFailed();
    auto step = [&](bool set, const PbxCommand& setCmd, const PbxCommand& cancelCmd, const std::string& item,
                    const std::vector<std::string>& setValues, const std::vector<std::string>& cancelValues,
                    const char* setText, const char* cancelText) {
        // Chooses the set or cancel command from `set`. The stored values and the failure text
        // follow the same choice.
        const PbxCommand& c = set ? setCmd : cancelCmd;
        if (s_.Send(c, offline))
            s_.WriteSetting(item, set ? setValues : cancelValues);  // a refusal fails the step
        else
            s_.AddFailedCommand(set ? setText : cancelText, c.text);
    };
    const std::vector<std::string> noTime{"", "", "0"}, noDay{"0", "0"};
    // A time switch is set only when both times are non-empty and a mode is chosen, otherwise it
    // is cancelled, for example when start1 is empty.
    step(!d.start1.empty() && !d.end1.empty() && d.mode1 > 0,
         CmdTimeSwitch(1, d.start1, d.end1, ModeDigit(d.mode1)), CmdCancelTimeSwitch(1), "AUTO_TIME1",
         {d.start1, d.end1, std::to_string(d.mode1)}, noTime, "设置外线第一组值班转换时间",
         "取消外线第一组值班转换时间");
    step(!d.start2.empty() && !d.end2.empty() && d.mode2 > 0,
         CmdTimeSwitch(2, d.start2, d.end2, ModeDigit(d.mode2)), CmdCancelTimeSwitch(2), "AUTO_TIME2",
         {d.start2, d.end2, std::to_string(d.mode2)}, noTime, "设置外线第二组值班转换时间",
         "取消外线第二组值班转换时间");
    // A day switch needs both a weekday and a mode above 0.
    step(d.weekday1 > 0 && d.dayMode1 > 0, CmdDaySwitch(1, d.weekday1, ModeDigit(d.dayMode1)), CmdCancelDaySwitch(1),
         "AUTO_DAY1", {std::to_string(d.weekday1), std::to_string(d.dayMode1)}, noDay, "设置外线第一组值班转换日",
         "取消外线第一组值班转换日");
    step(d.weekday2 > 0 && d.dayMode2 > 0, CmdDaySwitch(2, d.weekday2, ModeDigit(d.dayMode2)), CmdCancelDaySwitch(2),
         "AUTO_DAY2", {std::to_string(d.weekday2), std::to_string(d.dayMode2)}, noDay, "设置外线第二组值班转换日",
         "取消外线第二组值班转换日");
    s_.CloseProgress();
    return !s_.commandFailed;
}

bool OtherProgramming::RunDutySwitching(const DutySwitching& d) {
    // A time switch that is set needs both of its times whole.
    if ((d.mode1 > 0 && (!CompleteTime(d.start1) || !CompleteTime(d.end1))) ||
        (d.mode2 > 0 && (!CompleteTime(d.start2) || !CompleteTime(d.end2)))) {
        s_.Warn("值班转换时间必须是完整的时间(00:00--23:59)");
        return false;  // nothing sent
    }
    // Modes at 0 skip the time check above, because their switches are cancelled.
    bool ok = SendDutySwitching(d, s_.offlineMode);
    s_.Report(ok, {"设置值班模式切换参数成功", "设置值班模式切换参数失败", true});
    return ok;
}

Result<DutySwitching> OtherProgramming::ReadDutySwitching() {
    // Values other than one or two digits read as 0, meaning not set: "3" gives 3 and "abc" gives
    // 0.
    auto num = [](const std::string& s) { return CharsInSet(s, kDigitChars) && !s.empty() && s.size() < 3 ? std::stoi(s) : 0; };
    std::vector<std::string> v[4];
    const char* items[4] = {"AUTO_TIME1", "AUTO_TIME2", "AUTO_DAY1", "AUTO_DAY2"};
    for (int i = 0; i < 4; ++i) {
        auto r = s_.SettingValues(items[i]);
        // The first failed read is returned before any field is filled, so no partially read
        // switching is returned.
        if (!r) return r.failure();
        v[i] = std::move(*r);
        // Padding lets indices 0..2 be read when an item holds fewer values.
        v[i].resize(6);
    }
    DutySwitching d;
    d.start1 = v[0][0], d.end1 = v[0][1], d.mode1 = num(v[0][2]);
    d.start2 = v[1][0], d.end2 = v[1][1], d.mode2 = num(v[1][2]);
    d.weekday1 = num(v[2][0]), d.dayMode1 = num(v[2][1]);
    d.weekday2 = num(v[3][0]), d.dayMode2 = num(v[3][1]);
    return d;
}

ProgramStep OtherProgramming::FaxExtensionStep(const std::string& ext) {
    ProgramStep step{"正在设置自动接收传真分机...", {CmdFaxExtension(ext)},
                     [this, ext] { return WriteSettingItem(s_.Db(), "AUTO_FAX", {ext}); }};
    step.clearFailed = true;
    return step;
}

bool OtherProgramming::SendFaxExtension(const std::string& ext, bool offline) {
    return s_.Step(FaxExtensionStep(ext), offline);
}

bool OtherProgramming::RunFaxExtension(const std::string& ext) {
    return s_.RunStep(FaxExtensionStep(ext), {"设置成功!", "设置失败!"});
}

// ---------------------------------------------------------------- maintenance

namespace {
// A maintenance command: nothing to store.
ProgramStep Maintenance(const std::string& progress, PbxCommand c, bool clearFailed = true) {
    // There is no store action. clearFailed defaults to true, and ResetAllPasswords passes false.
    ProgramStep step{progress, {std::move(c)}};
    step.clearFailed = clearFailed;
    return step;
}
}  // namespace

bool OtherProgramming::ResetPassword(const std::string& ext) {
    // An empty extension returns false before any step runs.
    if (ext.empty()) return false;
    return s_.RunStep(Maintenance("正在恢复分机密码,请稍候...", CmdResetPassword(ext)), {"设置成功!", "设置失败!"});
}

bool OtherProgramming::ResetAllPasswords() {
    return s_.RunStep(Maintenance("正在恢复全部分机密码,请稍候...", CmdResetAllPasswords(), false),
                      {"设置成功!", "设置失败!"});
}

bool OtherProgramming::ClearStoredRecords() {
    return s_.RunStep(Maintenance("正在清空存储器中的话单,请稍候...", CmdClearStoredRecords()),
                      {"存储器话但已成功清空", "清空存储器话单失败!"});
}

bool OtherProgramming::CancelSecretaryTransfer() {
    return s_.RunStep(Maintenance("正在取消全部分机秘书转移功能,请稍候...", CmdCancelSecretaryTransfer()),
                      {"分机秘书转移功能已成功取消", "取消分机秘书转移功能失败!"});
}

bool OtherProgramming::FactoryReset() {
    ProgramStep step = Maintenance("正在恢复出厂参数,请稍候...", CmdFactoryReset());
    // If the line names cannot be loaded, the restore is skipped and the store returns false.
    step.store = [this] {
        BoardModel& board = s_.Board();
        if (!board.LoadLineNames(s_.Db())) return false;  // the restore names the delivered numbers
        const bool restored = RestoreDefaultParams(s_.Db(), s_.Settings(), true, board.ExtNumberText(0),
                                                   board.ExtNumberText(1), board.ExtNumberText(2),
                                                   board.ExtNumberText(3));
        // ReloadAll runs even when the restore returned false, so the views reread whatever the
        // database now holds.
        s_.Observer().ReloadAll();
        return restored;
    };
    return s_.RunStep(step, {"交换机参数已成功恢复到出厂状态!", "恢复出厂状态失败!"});
}

}  // namespace halvern
