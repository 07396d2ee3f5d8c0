#include "ConfigCheck.h"

#include <fmt/format.h>

#include <map>

#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "core/Settings.h"
#include "core/TextUtil.h"

namespace halvern {
namespace {

constexpr std::size_t kQuoted = 16;  // a bad text is quoted with at most this many bytes

// At most kQuoted bytes of a text, cut at a character boundary, "..." when cut.
std::string Quote(const std::string& text) {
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
std::map<char, int> ExtLengths(TMyAccess& db) {
    std::map<char, int> out;
    DataSet ds;
    (void)db.OpenSnapshot("select header,funtxt_s,len_s from t_number order by header", &ds);
    for (; !ds.Eof(); ds.Next()) {
        const std::string header = ds.FieldByName("header").AsString();
        const std::string len = ds.FieldByName("len_s").AsString();
        if (header.size() != 1 || ds.FieldByName("funtxt_s").AsString() != "分机号码") continue;
        out[header[0]] = !len.empty() && len[0] >= '2' && len[0] <= '4' ? len[0] - '0' : 0;
    }
    return out;
}

// Why a number does not fit the number plan, or nothing.
std::optional<std::string> PlanFault(const std::map<char, int>& lengths, const std::string& ext) {
    auto it = lengths.find(ext[0]);
    if (it == lengths.end() || it->second == 0)
        return fmt::format("号码资源中字头{}不是分机号码", ext.substr(0, 1));
    if (static_cast<int>(ext.size()) != it->second)
        return fmt::format("号码资源规定字头{}的分机号码为{}位", ext.substr(0, 1), it->second);
    return std::nullopt;
}

struct Checker {
    explicit Checker(TMyAccess& d) : db(d), lengths(ExtLengths(d)) {}
    TMyAccess& db;
    std::vector<ConfigFault> faults;
    std::map<char, int> lengths;              // the number plan
    std::map<std::string, int> portOfNumber;  // connected ports' numbers

    void Add(std::string where, std::string field, std::string reason) {
        faults.push_back({std::move(where), std::move(field), std::move(reason)});
    }

    void Extensions() {
        DataSet ds;
        (void)db.OpenSnapshot(
            "select eid,extno,groupidx,dialmode,linelimit,timelimit,grade1,grade2 from t_ext where "
            "connected=1 "
            "order by eid",
            &ds);
        for (; !ds.Eof(); ds.Next()) {
            const int port = ds.FieldByName("eid").AsInteger();
            const std::string where = Port(port);
            const std::string ext = ds.FieldByName("extno").AsString();
            if (ext.empty()) {
                Add(where, "分机", "分机号码为空");
            } else if (!WellFormedExtNumber(ext)) {
                Add(where, "分机", "分机号码 " + Quote(ext) + " 不是2到4位数字");
            } else {
                if (auto why = PlanFault(lengths, ext)) Add(where, "分机", "分机号码 " + ext + ": " + *why);
                auto [it, fresh] = portOfNumber.emplace(ext, port);
                if (!fresh) Add(where, "分机", "分机号码 " + ext + " 与" + Port(it->second) + "重复");
            }
            auto text = [&](const char* column, const char* field, bool known) {
                if (!known) Add(where, field, "无法识别的值 " + Quote(ds.FieldByName(column).AsString()));
            };
            const std::string dial = ds.FieldByName("dialmode").AsString();
            text("groupidx", "所属群组", ParseGroupText(ds.FieldByName("groupidx").AsString()).has_value());
            text("dialmode", "出局模式", dial == DialModeText(0) || dial == DialModeText(1));
            text("linelimit", "呼出线路",
                 ParseLineLimitText(ds.FieldByName("linelimit").AsString()).has_value());
            text("timelimit", "呼出限时",
                 ParseTimeLimitText(ds.FieldByName("timelimit").AsString()).has_value());
            text("grade1", "等级1", GradeOfText(ds.FieldByName("grade1").AsString()) >= 0);
            text("grade2", "等级2", GradeOfText(ds.FieldByName("grade2").AsString()) >= 0);
        }
    }

    // An extension named by a CO line, an attendant, the fax or a navigation key: empty, or
    // a well-formed number that fits the number plan.
    void Reference(const std::string& where, const std::string& field, const std::string& ext) {
        if (ext.empty()) return;
        if (!WellFormedExtNumber(ext))
            Add(where, field, "分机号码 " + Quote(ext) + " 不是2到4位数字");
        else if (auto why = PlanFault(lengths, ext))
            Add(where, field, "分机号码 " + ext + ": " + *why);
    }

    void CoLines() {
        DataSet ds;
        (void)db.OpenSnapshot(
            "select "
            "cid,ipprefix,queueon,zx_ext1,zx_ext2,zx_ext3,zx_ext4,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,"
            "r_ext7,r_ext8 from t_co order by cid",
            &ds);
        for (; !ds.Eof(); ds.Next()) {
            const std::string where = Line(ds.FieldByName("cid").AsInteger());
            const std::string ip = ds.FieldByName("ipprefix").AsString();
            if (ip.size() > 6 || !CharsInSet(ip, kDigitChars))
                Add(where, "IP字头", "IP字头 " + Quote(ip) + " 不是1到6位数字");
            for (int i = 1; i <= 4; ++i)
                Reference(where, fmt::format("专线分机{}", i),
                          ds.FieldByName(fmt::format("zx_ext{}", i)).AsString());
            bool first = true;
            for (int i = 1; i <= 8; ++i) {
                const std::string ext = ds.FieldByName(fmt::format("r_ext{}", i)).AsString();
                Reference(where, fmt::format("响铃分机{}", i), ext);
                if (ext.empty()) continue;
                // The queue flag rides in the port's top bit of 0x35, so a queued line cannot
                // ring port 128 first.
                if (first && ds.FieldByName("queueon").AsBoolean()) {
                    auto it = portOfNumber.find(ext);
                    if (it != portOfNumber.end() && it->second == 128)
                        Add(where, fmt::format("响铃分机{}", i),
                            "排队响铃的第一个响铃分机不能是128端口的分机 " + ext);
                }
                first = false;
            }
        }
    }

    void Settings() {
        std::vector<std::string> v;
        if (auto read = ReadSettingItem(db, "AUTO_DUTY")) v = std::move(*read); else v.clear();
        v.resize(2);
        Reference("电脑值班分机", "分机1", v[0]);
        Reference("电脑值班分机", "分机2", v[1]);
        if (auto read = ReadSettingItem(db, "AUTO_FAX")) v = std::move(*read); else v.clear();
        v.resize(1);
        Reference("传真分机", "分机", v[0]);
    }

    void NavigationKeys() {
        DataSet ds;
        (void)db.OpenSnapshot(
            "select keycode,r_ext1_s,r_ext2_s,r_ext3_s,r_ext4_s,r_ext5_s,r_ext6_s,r_ext7_s,r_ext8_s from "
            "t_bindkey "
            "order by keycode",
            &ds);
        for (; !ds.Eof(); ds.Next()) {
            const std::string where = "导航键" + ds.FieldByName("keycode").AsString();
            for (int i = 1; i <= 8; ++i)
                Reference(where, fmt::format("分机{}", i),
                          ds.FieldByName(fmt::format("r_ext{}_s", i)).AsString());
        }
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
    for (std::size_t i = 0; i < faults.size() && i < maxLines; ++i) out += ConfigFaultText(faults[i]) + "\n";
    if (faults.size() > maxLines) out += fmt::format("...共{}处\n", faults.size());
    return out;
}

std::vector<ConfigFault> CheckConfiguration(TMyAccess& db) {
    Checker c(db);
    c.Extensions();
    c.CoLines();
    c.Settings();
    c.NavigationKeys();
    return c.faults;
}

BoundStatement MarkConfigurationPending() {
    return {"insert or replace into t_pending(what) values('configuration')", {}};
}

bool ConfigurationPending(TMyAccess& db) {
    DataSet ds;
    return db.OpenSnapshot("select what from t_pending where what='configuration'", &ds) && !ds.Eof();
}

BoundStatement ConfigurationSentStatement() {
    return {"delete from t_pending where what='configuration'", {}};
}

bool ClearConfigurationPending(TMyAccess& db) {
    return db.ExecBatchParams({ConfigurationSentStatement()});
}

}  // namespace halvern
