/*
 * Turns typed parameter values into the exchange's "*...#" digit texts and pairs each text with
 * its two waits and its always-sent flag. Cmd fills the defaults: 2000 and 5000, not always sent.
 * Slow gives the whole-exchange extension commands a 7000 first wait. Commands naming one
 * extension go through ExtCmd, whose refusal is an empty text that callers detect with Valid().
 * Numeric fields are zero-padded by D1, D2 and D3 and joined with no separators.
 */
#include "PbxCommands.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/TextUtil.h"

namespace halvern {
namespace {

PbxCommand Cmd(std::string text, std::uint32_t first = 2000, std::uint32_t second = 5000, bool always = false) {
    return PbxCommand{std::move(text), first, second, always};
}
PbxCommand Slow(std::string text) { return Cmd(std::move(text), 7000, 5000); }
std::string Flag(bool on) { return on ? "1" : "0"; }
// The width is a minimum: D2(5) is "05", but D2(123) stays "123" and D1(12) stays "12", so an
// out-of-range value lengthens the command instead of being cut.
std::string D1(int v) { return fmt::format("{:01d}", v); }
std::string D2(int v) { return fmt::format("{:02d}", v); }
std::string D3(int v) { return fmt::format("{:03d}", v); }
// "hh:mm" -> "hhmm": the first two and the fourth and fifth characters.
std::string HhMm(const std::string& t) { return t.substr(0, 2) + (t.size() > 3 ? t.substr(3, 2) : std::string()); }

// The extension field: 2 to 4 digits.
bool ExtOk(const std::string& ext) {
    return ext.size() >= 2 && ext.size() <= 4 &&
           AllDigits(ext);
}
// A command naming one extension: refused (empty) when the extension is malformed.
PbxCommand ExtCmd(const std::string& ext, std::string text, std::uint32_t first = 2000,
                  std::uint32_t second = 5000, bool always = false) {
    // The waits and the flag are kept; only the empty text marks the refusal.
    if (!ExtOk(ext)) return PbxCommand{std::string(), first, second, always};
    return Cmd(std::move(text), first, second, always);
}

}  // namespace

PbxCommand CmdExtNumber(int port, const std::string& ext) {
    // Port 5 and extension "8005" give "*70058005#".
    return ExtCmd(ext, "*7" + D3(port) + ext + "#");
}
PbxCommand CmdExtRecording(const std::string& ext, bool on) {
    return ExtCmd(ext, "*45" + ext + Flag(on) + "#");
}
PbxCommand CmdExtListen(const std::string& ext, bool on) {
    return ExtCmd(ext, "*49" + ext + Flag(on) + "#");
}
PbxCommand CmdExtShortDial(const std::string& ext, bool on) {
    return ExtCmd(ext, "*40" + ext + Flag(on) + "#");
}
PbxCommand CmdExtGroup(const std::string& ext, int group) {
    return ExtCmd(ext, "*47" + ext + D1(group) + "#");
}
PbxCommand CmdExtDialMode(const std::string& ext, int mode) {
    return ExtCmd(ext, "*82" + ext + D1(mode) + "#");
}

PbxCommand CmdExtLineLimit(const std::string& ext, int line) {
    return ExtCmd(ext, line > 0 ? "*41" + D2(line) + ext + "#" : "*43" + ext + "#");
}

PbxCommand CmdExtTimeLimit(const std::string& ext, int minutes) {
    // Here the minutes follow the extension: 5 minutes for "801" gives "*9180105#", and 0 or less
    // sends "*92801#".
    return ExtCmd(ext, minutes > 0 ? "*91" + ext + D2(minutes) + "#" : "*92" + ext + "#");
}

// Grades 1..10 send grade - 1 as one digit, so 1 gives "0" and 10 gives "9". Grades 11 and 12 send
// "92" and "91", and 0 clears with *53. A returned command can still be invalid when the extension
// is malformed, so callers check both the optional and Valid().
std::optional<PbxCommand> CmdFirstClass(const std::string& ext, int grade) {
    if (grade == 0) return ExtCmd(ext, "*53" + ext + "#");
    if (grade >= 1 && grade <= 10) return ExtCmd(ext, "*51" + ext + D1(grade - 1) + "#");
    if (grade == 11) return ExtCmd(ext, "*51" + ext + "92#");
    if (grade == 12) return ExtCmd(ext, "*51" + ext + "91#");
    return std::nullopt;
}

std::optional<PbxCommand> CmdSecondClass(const std::string& ext, int grade) {
    if (grade >= 1 && grade <= 10) return ExtCmd(ext, "*52" + ext + D1(grade - 1) + "#");
    return std::nullopt;
}

PbxCommand CmdAllExtRecording(bool on) { return Slow("*45" + Flag(on) + "#"); }
PbxCommand CmdAllExtGroup(int group) { return Slow("*47" + D1(group) + "#"); }
PbxCommand CmdAllExtDialMode(int mode) { return Slow(mode == 1 ? "*810#" : "*800#"); }
PbxCommand CmdAllExtNoLineLimit() { return Slow("*43#"); }

std::vector<PbxCommand> CmdAllExtClasses(int grade1, int grade2) {
    // Grade 0 clears the classes and ignores grade2.
    if (grade1 == 0) return {Slow("*53#")};
    if (grade1 < 1 || grade1 > 10 || grade2 < 1 || grade2 > 10) return {};
    // Grades 3 and 10 give "*542#" and then "*559#", in that order.
    return {Slow("*54" + D1(grade1 - 1) + "#"), Slow("*55" + D1(grade2 - 1) + "#")};
}

// 45 minutes give "*9345#"; 0 or less gives "*93#".
PbxCommand CmdAllExtTimeLimit(int minutes) { return Slow(minutes > 0 ? "*93" + D2(minutes) + "#" : "*93#"); }
PbxCommand CmdRestoreExtNumbers() { return Slow("*7000#"); }
PbxCommand CmdClearExtNumbers() { return Cmd("*7100#", 3000, 5000); }

PbxCommand CmdBankInService(int line, bool newChoice, const std::array<bool, kCoLines>& inService) {
    // Any line up to 8, 0 included, selects bank 0, and anything above 8 selects bank 1.
    int bank = line <= 8 ? 0 : 1;
    std::string text = bank == 0 ? "*31" : "*32";
    for (int k = 1; k <= 8; ++k) {
        int l = bank * 8 + k;
        bool on = l == line ? newChoice : inService[static_cast<size_t>(l - 1)];
        if (on) text += D1(k);
    }
    return Cmd(text + "#");
}

PbxCommand CmdCoRecording(int line, bool on) { return Cmd("*46" + D2(line) + Flag(on) + "#"); }
PbxCommand CmdCoGroup(int line, int group) { return Cmd("*48" + D2(line) + D1(group) + "#"); }
PbxCommand CmdCoIpPrefix(int line, const std::string& prefix) { return Cmd("*34" + D2(line) + prefix + "#"); }
PbxCommand CmdCoClearDedicated(int line) { return Cmd("*44" + D2(line) + "#"); }
PbxCommand CmdCoAddDedicated(int line, const std::string& ext) {
    return ExtCmd(ext, "*42" + D2(line) + ext + "#");
}
PbxCommand CmdCoDuty(int line, int mode) { return Cmd((mode == 1 ? "*20" : "*21") + D2(line) + "#"); }
PbxCommand CmdCoClearRing(int line) { return Cmd("*11" + D2(line) + "#"); }
PbxCommand CmdCoAddRing(int line, const std::string& ext, bool queue) {
    return ExtCmd(ext, (queue ? "*13" : "*12") + D2(line) + ext + "#");
}

std::vector<PbxCommand> CmdAllLinesInService(bool on) {
    // On sends both banks with all eight positions listed; off is the single "*3#".
    if (on) return {Cmd("*3112345678#"), Cmd("*3212345678#")};
    return {Cmd("*3#")};
}
PbxCommand CmdAllCoRecording(bool on) { return Cmd("*46" + Flag(on) + "#"); }
PbxCommand CmdAllCoGroup(int group) { return Cmd("*48" + D1(group) + "#"); }
PbxCommand CmdAllCoIpPrefix(const std::string& prefix) { return Cmd("*35" + prefix + "#"); }
PbxCommand CmdAllCoClearDedicated() { return Cmd("*44#"); }
PbxCommand CmdAllCoDuty(int mode) { return Cmd(mode == 1 ? "*20#" : "*21#"); }
PbxCommand CmdCopyRing(int sourceLine, int targetLine) { return Cmd("*16" + D2(sourceLine) + D2(targetLine) + "#"); }
PbxCommand CmdCopyRingToAll(int sourceLine) { return Cmd("*17" + D2(sourceLine) + "#"); }
PbxCommand CmdAttendant(int which, const std::string& ext) {
    return ExtCmd(ext, (which == 2 ? "*26" : "*25") + ext + "#");
}

PbxCommand CmdFirstCode(const std::string& firstDigit, const std::string& oneKeyDigit) {
    return Cmd("*0408" + firstDigit + oneKeyDigit + "#");
}
PbxCommand CmdSecondCode(const std::string& header, const std::string& lineText) {
    // Header "9" and line text "01外线开始" give "*971901#". substr counts bytes and returns only what
    // exists when the text is shorter.
    return Cmd("*971" + header.substr(0, 1) + lineText.substr(0, 2) + "#");
}
PbxCommand CmdNoSecondCode() { return Cmd("*971#"); }
PbxCommand CmdThirdCode(const std::string& header, const std::string& lineText) {
    return Cmd("*972" + header.substr(0, 1) + lineText.substr(0, 2) + "#");
}
PbxCommand CmdNoThirdCode() { return Cmd("*972#"); }
PbxCommand CmdExtNumberLength(const std::string& header, const std::string& lengthText) {
    // Header "8" and "4 位长度" give "*7284#"; the header is inserted whole.
    return Cmd("*72" + header + lengthText.substr(0, 1) + "#");
}
PbxCommand CmdNavigationMode(bool on, bool ringInTurn) {
    if (!on) return Cmd("*290#");
    return Cmd(ringInTurn ? "*291#" : "*292#");
}
PbxCommand CmdClearNavigationKey(int key) { return Cmd("*140" + D1(key) + "#"); }
PbxCommand CmdAddNavigationKey(int key, const std::string& ext) {
    return ExtCmd(ext, "*150" + D1(key) + ext + "#");
}

PbxCommand CmdClearPrefixGroup(int group) { return Cmd("*57" + D1(group) + "#"); }
// An empty prefix gives the same text as CmdClearPrefixGroup for that group.
PbxCommand CmdAddPrefix(int group, const std::string& prefix) { return Cmd("*57" + D1(group) + prefix + "#"); }
PbxCommand CmdClearSecretPrefixes() { return Cmd("*0810000#"); }
PbxCommand CmdAddSecretPrefix(const std::string& prefix) { return Cmd("*081" + prefix + "#"); }

PbxCommand CmdDelayedCharging(const std::string& seconds) { return Cmd("*850" + seconds + "#"); }
PbxCommand CmdReverseCharging() { return Cmd("*851#"); }
PbxCommand CmdFlashTime(const std::string& ms) { return Cmd("*83" + ms + "#"); }

PbxCommand CmdTimeSwitch(int which, const std::string& start, const std::string& end, int modeDigit) {
    // HhMm("08:30") is "0830", so switch 1 from "08:30" to "18:00" with mode digit 1 gives
    // "*87083018001#".
    return Cmd((which == 2 ? "*88" : "*87") + HhMm(start) + HhMm(end) + D1(modeDigit) + "#");
}
PbxCommand CmdCancelTimeSwitch(int which) { return Cmd(which == 2 ? "*88#" : "*87#"); }
PbxCommand CmdDaySwitch(int which, int weekday, int modeDigit) {
    // Switch 1, weekday 6 and mode digit 0 give "*89160#".
    return Cmd((which == 2 ? "*892" : "*891") + D1(weekday) + D1(modeDigit) + "#");
}
PbxCommand CmdCancelDaySwitch(int which) { return Cmd(which == 2 ? "*892#" : "*891#"); }
// An empty fax field sends the code alone ("*27#"); a malformed one is refused.
PbxCommand CmdFaxExtension(const std::string& ext) {
    return ext.empty() ? Cmd("*27#") : ExtCmd(ext, "*27" + ext + "#");
}
PbxCommand CmdResetPassword(const std::string& ext) {
    return ExtCmd(ext, "*94" + ext + "#", 2000, 5000, true);
}
PbxCommand CmdResetAllPasswords() { return Cmd("*94#", 2000, 5000, true); }
// This is the longest second wait in this file, and the command is not always sent.
PbxCommand CmdFactoryReset() { return Cmd("*6000#", 7000, 60000); }
PbxCommand CmdClearStoredRecords() { return Cmd("*9600#", 7000, 20000, true); }
PbxCommand CmdCancelSecretaryTransfer() { return Cmd("*98#", 7000, 10000, true); }
PbxCommand CmdRequestParams() { return Cmd("*034567#", 7000, 5000, true); }
PbxCommand CmdUnlock(const std::string& password) { return Cmd("*01" + password + "#", 2000, 5000, true); }
PbxCommand CmdSetDate(int year, int month, int day, int weekday) {
    // The year field is year - 2000 through D2, which has two digits only for years 2000..2099.
    return Cmd("*951" + D2(year - 2000) + D2(month) + D2(day) + D1(weekday) + "#", 2000, 5000, true);
}
PbxCommand CmdSetTime(int hour, int minute) { return Cmd("*952" + D2(hour) + D2(minute) + "#", 2000, 5000, true); }

}  // namespace halvern
