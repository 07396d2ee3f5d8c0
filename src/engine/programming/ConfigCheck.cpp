/*
 * Checks the whole stored configuration without writing anything. The number plan's extension
 * lengths are read first. A Checker then walks the connected extensions, the CO lines, the
 * attendant and fax settings and the navigation keys, adding a ConfigFault for each bad value. The
 * parts share the Checker's fault list, the plan lengths and the map from number to port.
 * Extensions must run before CoLines, because the queued-ring rule looks ports up in that map. The
 * first failed read ends the check, and its failure replaces any faults already found; the pending
 * mark is one row of t_pending.
 */
#include "ConfigCheck.h"

#include <fmt/format.h>

#include <map>

#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "ProgramSession.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"
#include "tables/NumberPlanTable.h"

namespace halvern {
namespace {

constexpr std::size_t kQuoted = 16;  // a bad text is quoted with at most this many bytes

// At most kQuoted bytes of a text, cut at a character boundary, "..." when cut.
std::string Quote(const std::string& text) {
    // A text that fits is quoted whole. A longer one is cut at byte kQuoted, then backed up past
    // UTF-8 continuation bytes (10xxxxxx) so the cut never splits a character. Example: for 20
    // bytes of three-byte characters, byte 16 is a continuation byte and byte 15 starts a
    // character, so 15 bytes (5 characters) are kept.
    if (text.size() <= kQuoted) return "\"" + text + "\"";
    std::size_t n = kQuoted;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return "\"" + text.substr(0, n) + "...\"";
}

std::string Port(int port) {
    return fmt::format("端口{:03d}", port);
}
std::string Line(int line) {
    return fmt::format("外线{:02d}", line);
}

// The number plan as the download sends it (the working columns): the length of the
// extension numbers of each leading digit, 0 where the digit is not an extension digit.
Result<std::map<char, int>> ExtLengths(TMyAccess& db) {
    // Only rows whose header is a single byte and whose working function is the extension function
    // count. A working length starting with '2'..'4' gives that digit, so "4 位长度" gives 4. Any
    // other length gives 0, which PlanFault treats the same as a missing digit. A later row for
    // the same digit replaces an earlier one.
    auto rows = NumberPlanTable(db).All();
    if (!rows) return rows.failure();
    std::map<char, int> out;
    for (const NumberPlanEntry& e : *rows) {
        const std::string& header = e.header;
        const std::string& len = e.workingLength;
        if (header.size() != 1 || e.workingFunction != "分机号码") continue;
        out[header[0]] = !len.empty() && len[0] >= '2' && len[0] <= '4' ? len[0] - '0' : 0;
    }
    return out;
}

// Why a number does not fit the number plan, or nothing.
std::optional<std::string> PlanFault(const std::map<char, int>& lengths, const std::string& ext) {
    // Needs a non-empty ext, since it reads ext[0]; every caller passes only numbers that
    // WellFormedExtNumber accepted. A leading digit that is absent or mapped to 0 is refused
    // first; otherwise the length must equal the plan's, so "123" under a plan of 4 for '1' is
    // refused.
    auto it = lengths.find(ext[0]);
    if (it == lengths.end() || it->second == 0)
        return fmt::format("号码资源中字头{}不是分机号码", ext.substr(0, 1));
    if (static_cast<int>(ext.size()) != it->second)
        return fmt::format("号码资源规定字头{}的分机号码为{}位", ext.substr(0, 1), it->second);
    return std::nullopt;
}

// Each part of the check returns the failure of its read, if any.
struct Checker {
    explicit Checker(TMyAccess& d, std::map<char, int> plan) : db(d), lengths(std::move(plan)) {}
    TMyAccess& db;
    std::vector<ConfigFault> faults;
    // Filled once by CheckConfiguration from ExtLengths and only read afterwards.
    std::map<char, int> lengths;              // the number plan
    // Filled by Extensions with the first port seen for each number; CoLines reads it for the
    // port-128 rule.
    std::map<std::string, int> portOfNumber;  // connected ports' numbers

    void Add(std::string where, std::string field, std::string reason) {
        faults.push_back({std::move(where), std::move(field), std::move(reason)});
    }

    Status Extensions() {
        // An empty or malformed number is reported once and is neither checked against the plan
        // nor entered in portOfNumber, so it cannot also raise a duplicate fault.
        auto rows = ExtTable(db).Connected();
        if (!rows) return rows.failure();
        for (const ExtRow& r : *rows) {
            const int port = r.port;
            const std::string where = Port(port);
            const std::string& ext = r.extNo;
            if (ext.empty()) {
                Add(where, "分机", "分机号码为空");
            } else if (!WellFormedExtNumber(ext)) {
                Add(where, "分机", "分机号码 " + Quote(ext) + " 不是2到4位数字");
            } else {
                if (auto why = PlanFault(lengths, ext)) Add(where, "分机", "分机号码 " + ext + ": " + *why);
                // emplace keeps the first port that holds the number, so each later port with the
                // same number gets a fault naming that first port.
                auto [it, fresh] = portOfNumber.emplace(ext, port);
                if (!fresh) Add(where, "分机", "分机号码 " + ext + " 与" + Port(it->second) + "重复");
            }
            // A fault is added only when a text is not one the strict readers or the known
            // dial-mode and grade texts accept; a text that is accepted adds nothing.
            auto text = [&](const std::string& value, const char* field, bool known) {
                if (!known) Add(where, field, "无法识别的值 " + Quote(value));
            };
            const std::string& dial = r.dialMode;
            text(r.group, "所属群组", ParseGroupText(r.group).has_value());
            text(dial, "出局模式", dial == DialModeText(0) || dial == DialModeText(1));
            text(r.lineLimit, "呼出线路", ParseLineLimitText(r.lineLimit).has_value());
            text(r.timeLimit, "呼出限时", ParseTimeLimitText(r.timeLimit).has_value());
            text(r.grade1, "等级1", GradeOfText(r.grade1) >= 0);
            text(r.grade2, "等级2", GradeOfText(r.grade2) >= 0);
        }
        return {};
    }

    // An extension named by a CO line, an attendant, the fax or a navigation key: empty, or
    // a well-formed number that fits the number plan.
    void Reference(const std::string& where, const std::string& field, const std::string& ext) {
        // An empty reference means no extension is named and is accepted; the plan is checked only
        // for a well-formed number.
        if (ext.empty()) return;
        if (!WellFormedExtNumber(ext))
            Add(where, field, "分机号码 " + Quote(ext) + " 不是2到4位数字");
        else if (auto why = PlanFault(lengths, ext))
            Add(where, field, "分机号码 " + ext + ": " + *why);
    }

    Status CoLines() {
        auto rows = CoTable(db).All();
        if (!rows) return rows.failure();
        for (const CoRow& r : *rows) {
            const std::string where = Line(r.line);
            const std::string& ip = r.ipPrefix;
            // The IP prefix must be at most 6 bytes, all of them digits.
            if (ip.size() > 6 || !CharsInSet(ip, kDigitChars))
                Add(where, "IP字头", "IP字头 " + Quote(ip) + " 不是1到6位数字");
            for (int i = 1; i <= 4; ++i)
                Reference(where, fmt::format("专线分机{}", i), r.dedicated[static_cast<std::size_t>(i - 1)]);
            // The first ring extension is the first non-empty slot, not slot 1. Example: with slot
            // 1 empty and slot 2 holding the number of port 128 on a queued line, the fault names
            // "响铃分机2". A number held by no connected port is not in portOfNumber and passes this
            // rule.
            bool first = true;
            for (int i = 1; i <= 8; ++i) {
                const std::string& ext = r.ring[static_cast<std::size_t>(i - 1)];
                Reference(where, fmt::format("响铃分机{}", i), ext);
                if (ext.empty()) continue;
                // The queue flag rides in the port's top bit of 0x35, so a queued line cannot
                // ring port 128 first.
                if (first && r.queue) {
                    auto it = portOfNumber.find(ext);
                    if (it != portOfNumber.end() && it->second == 128)
                        Add(where, fmt::format("响铃分机{}", i),
                            "排队响铃的第一个响铃分机不能是128端口的分机 " + ext);
                }
                first = false;
            }
        }
        return {};
    }

    Status Settings() {
        auto duty = ReadSettingValues(db, "AUTO_DUTY");
        if (!duty) return duty.failure();
        // resize pads a missing setting value with empty texts, so an absent attendant or fax is
        // accepted rather than read out of range.
        duty->resize(2);
        Reference("电脑值班分机", "分机1", (*duty)[0]);
        Reference("电脑值班分机", "分机2", (*duty)[1]);
        auto fax = ReadSettingValues(db, "AUTO_FAX");
        if (!fax) return fax.failure();
        fax->resize(1);
        Reference("传真分机", "分机", (*fax)[0]);
        return {};
    }

    Status NavigationKeys() {
        Result<DataSet> keys = db.Read(
            "select keycode,r_ext1_s,r_ext2_s,r_ext3_s,r_ext4_s,r_ext5_s,r_ext6_s,r_ext7_s,r_ext8_s from "
            "t_bindkey "
            "order by keycode");
        if (!keys) return keys.failure();
        // Keys are taken in keycode order; each of the r_ext1_s..r_ext8_s columns is checked as a
        // reference.
        for (DataSet& ds = *keys; !ds.Eof(); ds.Next()) {
            const std::string where = "导航键" + ds.FieldByName("keycode").AsString();
            for (int i = 1; i <= 8; ++i)
                Reference(where, fmt::format("分机{}", i),
                          ds.FieldByName(fmt::format("r_ext{}_s", i)).AsString());
        }
        return {};
    }
};

}  // namespace

bool WellFormedExtNumber(const std::string& ext) {
    return ext.size() >= 2 && ext.size() <= 4 && CharsInSet(ext, kDigitChars);
}

std::string ConfigFaultText(const ConfigFault& f) {
    return f.where + " " + f.field + ": " + f.reason;
}

std::string ConfigFaultsText(const std::vector<ConfigFault>& faults, std::size_t maxLines) {
    std::string out;
    // The last line gives the total count, not the number left out. Example: 25 faults with
    // maxLines 20 give 20 lines, then "...共25处".
    for (std::size_t i = 0; i < faults.size() && i < maxLines; ++i) out += ConfigFaultText(faults[i]) + "\n";
    if (faults.size() > maxLines) out += fmt::format("...共{}处\n", faults.size());
    return out;
}

Result<std::vector<ConfigFault>> CheckConfiguration(TMyAccess& db) {
    auto plan = ExtLengths(db);
    if (!plan) return plan.failure();
    Checker c(db, std::move(*plan));
    // Parts run in this fixed order, which is also the order of the faults. The order matters
    // because CoLines depends on the map that Extensions builds.
    for (Status (Checker::*part)() :
         {&Checker::Extensions, &Checker::CoLines, &Checker::Settings, &Checker::NavigationKeys}) {
        Status s = (c.*part)();
        if (!s) return s.failure();
    }
    return c.faults;
}

BoundStatement MarkConfigurationPending() {
    // "insert or replace" keeps a single mark row even when the configuration is marked twice.
    return {"insert or replace into t_pending(what) values('configuration')", {}};
}

Result<bool> ConfigurationPending(TMyAccess& db) {
    Result<DataSet> ds = db.Read("select what from t_pending where what='configuration'");
    if (!ds) return ds.failure();
    // Pending exactly when the mark row exists.
    return !ds->Eof();
}

BoundStatement ConfigurationSentStatement() {
    return {"delete from t_pending where what='configuration'", {}};
}

bool ClearConfigurationPending(TMyAccess& db) {
    // Sends the removal as a one-statement batch; the result is whether that write succeeded.
    return db.ExecBatchParams({ConfigurationSentStatement()});
}

}  // namespace halvern
