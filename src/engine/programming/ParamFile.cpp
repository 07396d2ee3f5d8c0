#include "ParamFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ConfigCheck.h"
#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "ParamReadBack.h"
#include "board/BoardModel.h"
#include "core/Encoding.h"
#include "core/ExchangeLimits.h"
#include "core/FileWriter.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"
#include "tables/NumberPlanTable.h"

namespace halvern {

namespace {

const char* TrueFalse(bool b) {
    return b ? "True" : "False";
}
const char* MinusOneZero(bool b) {
    return b ? "-1" : "0";
}

std::vector<std::string> Setting(TMyAccess& db, const std::string& item) {
    std::vector<std::string> v;
    if (auto read = ReadSettingItem(db, item)) v = std::move(*read); else v.clear();
    v.resize(6);
    return v;
}

std::string ExtSection(int port) {
    return fmt::format("EXT_{:03}", port);
}
std::string CoSection(int line) {
    return fmt::format("CO_{:02}", line);
}
std::string NumberSection(int digit) {
    return fmt::format("NUMBER_{}", digit);
}

// The six functions of a leading digit, by funcode.
const std::array<const char*, 6> kFunctions = {"分机号码",   "第一出局码", "第二出局码",
                                               "第三出局码", "一键呼叫",   "暂停使用"};

bool Digits(const std::string& s, std::size_t lo, std::size_t hi) {
    return s.size() >= lo && s.size() <= hi && AllDigits(s);
}
std::optional<int> Number(const std::string& s, int lo, int hi) {
    int v = 0;
    if (s.empty() || s.size() > 6 || !AllDigits(s) || !ParseInt(s, v) || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// At most kParamFileQuote bytes of a text for an error, cut between characters.
std::string Quote(const std::string& s) {
    if (s.size() <= kParamFileQuote) return s;
    std::size_t n = kParamFileQuote;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n) + "...";
}

// The file as read: its sections in file order, each with its keys in file order; names
// are found without regard to case through hash tables, so that reading stays linear in the
// file's size however many keys it holds.
class ParamText {
public:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::unordered_map<std::string, std::size_t> keys;  // upper-case key -> entry
    };

    // False with the reason for a section or key given twice or an overlong line.
    Status Parse(const std::string& raw);

    const Section* Find(std::string_view section) const {
        auto it = index_.find(Upper(section));
        return it == index_.end() ? nullptr : &sections_[it->second];
    }
    const std::string* Value(std::string_view section, std::string_view key) const {
        const Section* s = Find(section);
        if (!s) return nullptr;
        auto it = s->keys.find(Upper(key));
        return it == s->keys.end() ? nullptr : &s->entries[it->second].second;
    }
    const std::vector<Section>& Sections() const { return sections_; }

    static std::string Upper(std::string_view s) {
        std::string u(s);
        for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return u;
    }

private:
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> index_;
};

Status ParamText::Parse(const std::string& raw) {
    // Line lengths are those of the file's own bytes. No text of the file holds a control
    // character (a NUL, a lone carriage return): such a file is no parameter file.
    std::size_t lineNo = 1, lineStart = 0;
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i < raw.size() && raw[i] != '\n') {
            const auto c = static_cast<unsigned char>(raw[i]);
            const bool lineEnd = c == '\r' && (i + 1 == raw.size() || raw[i + 1] == '\n');
            if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F) {
                return Fail(fmt::format("line {} holds a control character", lineNo));
            }
            continue;
        }
        std::size_t len = i - lineStart;
        if (len > 0 && raw[i - 1] == '\r') --len;
        if (len > kMaxParamFileLine) {
            return Fail(fmt::format("line {} is longer than {} bytes", lineNo, kMaxParamFileLine));
        }
        ++lineNo;
        lineStart = i + 1;
    }
    const bool bom = raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string text = bom ? raw.substr(3) : GbkToUtf8(raw);

    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = Trim(std::string_view(text).substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string::npos) continue;
            std::string name = Trim(std::string_view(line).substr(1, close - 1));
            if (!index_.emplace(Upper(name), sections_.size()).second) {
                return Fail(fmt::format("[{}]: the section is given twice", Quote(name)));
            }
            sections_.push_back(Section{std::move(name), {}, {}});
            current = &sections_.back();
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || !current) continue;
        std::string key = Trim(std::string_view(line).substr(0, eq));
        if (!current->keys.emplace(Upper(key), current->entries.size()).second) {
            return Fail(fmt::format("[{}] {}: the key is given twice", Quote(current->name), Quote(key)));
        }
        current->entries.emplace_back(std::move(key), Trim(std::string_view(line).substr(eq + 1)));
    }
    return {};
}

// Reads the file whole, but never more than the limit: a device or a huge file is refused
// after at most kMaxParamFileBytes + 1 bytes, a pipe without a writer is not waited for.
Result<std::string> ReadBounded(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Fail("cannot read " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return Fail("cannot read " + path + ": not a file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out;
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Failure failure = Fail("cannot read " + path + ": " + std::strerror(errno));
            ::close(fd);
            return failure;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > kMaxParamFileBytes) {
            ::close(fd);
            return Fail(fmt::format("{} is larger than {} MB", path, kMaxParamFileBytes / (1024 * 1024)));
        }
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Reads and checks the values of the file; the first bad value stops it with its section
// and key.
class Reader {
public:
    explicit Reader(const ParamText& file) : file_(file) {}
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    bool Has(const std::string& section, const std::string& key) const {
        return file_.Value(section, key) != nullptr;
    }
    std::string Text(const std::string& section, const std::string& key, const std::string& def = {}) const {
        const std::string* v = file_.Value(section, key);
        return v ? *v : def;
    }
    // "True"/"False" (a non-zero number is true as well).
    bool Bool(const std::string& section, const std::string& key, bool def) {
        if (!Has(section, key)) return def;
        std::string v = Text(section, key);
        if (EqualsIgnoreCase(v, "true")) return true;
        if (EqualsIgnoreCase(v, "false")) return false;
        if (auto n = Number(v.starts_with('-') ? v.substr(1) : v, 0, 999999)) return *n != 0;
        Fail(section, key, v, "is neither True nor False");
        return def;
    }
    int Int(const std::string& section, const std::string& key, int def, int lo, int hi) {
        if (!Has(section, key)) return def;
        std::string v = Text(section, key);
        auto n = Number(v, lo, hi);
        if (!n) Fail(section, key, v, fmt::format("is not a number from {} to {}", lo, hi));
        return n.value_or(def);
    }
    // An extension number of 1 to 4 digits (the exchange reports numbers without their
    // leading zeros), or empty when allowed.
    std::string Ext(const std::string& section, const std::string& key, bool emptyOk = true) {
        std::string v = Text(section, key);
        if ((v.empty() && !emptyOk) || (!v.empty() && !Digits(v, 1, 4)))
            Fail(section, key, v, "is not an extension number of 1 to 4 digits");
        return v;
    }
    // One of a set of texts.
    std::string OneOf(const std::string& section, const std::string& key, const std::string& def,
                      const std::vector<std::string>& allowed) {
        std::string v = Text(section, key, def);
        if (std::find(allowed.begin(), allowed.end(), v) == allowed.end())
            Fail(section, key, v, "is not a valid value");
        return v;
    }
    // A text that `make` builds from a number lo..hi, found by the digits it holds; or the
    // plain text when one is given.
    std::string Made(const std::string& section, const std::string& key, const std::string& def,
                     const std::string& plain, int lo, int hi, std::string (*make)(int)) {
        std::string v = Text(section, key, def);
        if (!plain.empty() && v == plain) return v;
        std::string digits;
        for (char c : v)
            if (c >= '0' && c <= '9') digits += c;
        const auto n = Number(digits, lo, hi);
        if (!n || make(*n) != v) Fail(section, key, v, "is not a valid value");
        return v;
    }
    // A text that `parse` reads (the texts of an extension's parameters).
    std::string Parsed(const std::string& section, const std::string& key, const std::string& def,
                       std::optional<int> (*parse)(std::string_view)) {
        std::string v = Text(section, key, def);
        if (!parse(v)) Fail(section, key, v, "is not a valid value");
        return v;
    }
    // A time of day "hh:mm", or empty.
    std::string Time(const std::string& section, const std::string& key) {
        std::string v = Text(section, key);
        if (v.empty()) return v;
        if (v.size() != 5 || v[2] != ':' || !Number(v.substr(0, 2), 0, 23) || !Number(v.substr(3, 2), 0, 59))
            Fail(section, key, v, "is not a time of day hh:mm");
        return v;
    }
    void Fail(const std::string& section, const std::string& key, const std::string& value,
              const std::string& why) {
        if (error_.empty())
            error_ = fmt::format("[{}] {}: \"{}\" {}", section, Quote(key), Quote(value), why);
    }

private:
    const ParamText& file_;
    std::string error_;
};

std::vector<std::string> GradeTexts() {
    std::vector<std::string> v(kGradeTexts.begin(), kGradeTexts.end());
    v.emplace_back();  // a class the exchange reported without a text
    return v;
}

// The file as it is written: sections in the order they are first named, keys in the order
// they are first written (a key written again takes the new value).
class OutFile {
public:
    void Section(const std::string& name) {
        if (sections_.empty() || sections_.back().name != name) sections_.push_back({name, {}, {}});
    }
    void WriteString(const std::string& section, const std::string& key, const std::string& value) {
        Section(section);
        auto& s = sections_.back();
        auto [it, added] = s.keys.emplace(key, s.entries.size());
        if (added)
            s.entries.emplace_back(key, value);
        else
            s.entries[it->second].second = value;
    }
    std::string Bytes() const {
        std::string out;
        for (const auto& s : sections_) {
            out += "[" + s.name + "]\r\n";
            for (const auto& [k, v] : s.entries) out += k + "=" + v + "\r\n";
            out += "\r\n";
        }
        // GBK as the format asks; a text GBK cannot hold (a name typed in another script)
        // would come back changed, so such a file is written in UTF-8 with its mark.
        std::string gbk = Utf8ToGbk(out);
        if (GbkToUtf8(gbk) == out) return gbk;
        return "\xEF\xBB\xBF" + out;
    }

private:
    struct Sec {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::unordered_map<std::string, std::size_t> keys;
    };
    std::vector<Sec> sections_;
};

}  // namespace

Status ExportParamFile(TMyAccess& db, const TDbSetting& settings, const std::string& path) {
    OutFile ini;
    ini.WriteString("FILEFLAG", "PABX", kParamFileFlag);

    // Every port: a port that is not connected has an empty number.
    const auto exts = ExtTable(db).All();
    if (!exts) {
        return Fail("cannot read the extensions: " + exts.error());
    }
    std::map<int, const ExtRow*> connected;
    for (const ExtRow& r : *exts)
        if (r.connected) connected[r.port] = &r;
    for (int port = 1; port <= kExtPorts; ++port) {
        const std::string s = ExtSection(port);
        const auto it = connected.find(port);
        if (it == connected.end()) {
            ini.WriteString(s, "EXT", "");
            continue;
        }
        const ExtRow& ext = *it->second;
        ini.WriteString(s, "EXT", ext.extNo);
        ini.WriteString(s, "USER", ext.userName);
        ini.WriteString(s, "RECON", TrueFalse(ext.recording));
        ini.WriteString(s, "LISTENON", TrueFalse(ext.listen));
        ini.WriteString(s, "FASTDIAL", TrueFalse(ext.shortDial));
        const std::pair<const char*, const std::string*> texts[] = {
            {"GROUPIDX", &ext.group},      {"DIALMODE", &ext.dialMode}, {"LINELIMIT", &ext.lineLimit},
            {"TIMELIMIT", &ext.timeLimit}, {"GRADE1", &ext.grade1},     {"GRADE2", &ext.grade2}};
        for (auto [k, value] : texts) ini.WriteString(s, k, *value);
    }

    const auto lines = CoTable(db).All();
    if (!lines) {
        return Fail("cannot read the CO lines: " + lines.error());
    }
    for (int cid = 1; cid <= kCoLines; ++cid) {
        const std::string s = CoSection(cid);
        const auto co =
            std::find_if(lines->begin(), lines->end(), [cid](const CoRow& r) { return r.line == cid; });
        if (co == lines->end()) {
            ini.WriteString(s, "SPID", "");  // no such line here: left as it is on import
            continue;
        }
        const int sp = co->spId;
        ini.WriteString(s, "SPID", std::to_string(sp >= 1 && sp <= 5 ? sp : 0));
        ini.WriteString(s, "AD", co->accessCode);
        ini.WriteString(s, "FLITER", TrueFalse(co->filter));
        ini.WriteString(s, "COON", TrueFalse(co->inService));
        ini.WriteString(s, "RECON", TrueFalse(co->recording));
        ini.WriteString(s, "GROUPIDX", std::to_string(co->group));
        ini.WriteString(s, "IPPREFIX", co->ipPrefix);
        for (int i = 1; i <= 4; ++i)
            ini.WriteString(s, fmt::format("ZX_EXT{}", i), co->dedicated[static_cast<std::size_t>(i - 1)]);
        ini.WriteString(s, "DUTYMODE", std::to_string(co->dutyMode));
        for (int i = 1; i <= 8; ++i)
            ini.WriteString(s, fmt::format("RING_EXT{}", i), co->ring[static_cast<std::size_t>(i - 1)]);
        ini.WriteString(s, "QUEUEON", TrueFalse(co->queue));
    }

    auto duty = Setting(db, "AUTO_DUTY");
    ini.WriteString("DUTY_EXT", "EXT1", duty[0]);
    ini.WriteString("DUTY_EXT", "EXT2", duty[1]);

    // A prefix in several groups stays once, with the highest group.
    ini.Section("PREFIX");
    DataSet pre;
    if (!db.OpenSnapshot("select ptype,prefix from t_limitprefix order by ptype,rowid", &pre)) {
        return Fail("cannot read the prefixes: " + db.LastFailure().text);
    }
    for (; !pre.Eof(); pre.Next())
        ini.WriteString("PREFIX", pre.FieldByName("prefix").AsString(), pre.FieldByName("ptype").AsString());

    const auto num = NumberPlanTable(db).All();
    if (!num) {
        return Fail("cannot read the number plan: " + num.error());
    }
    std::array<std::optional<std::pair<std::string, std::string>>, 10> plan;
    for (const NumberPlanEntry& e : *num) {
        const std::string& h = e.header;
        if (h.size() != 1 || !AllDigits(h)) continue;
        plan[static_cast<std::size_t>(h[0] - '0')] = {e.workingFunction, e.workingLength};
    }
    for (int d = 0; d <= 9; ++d) {
        const auto& row = plan[static_cast<std::size_t>(d)];
        ini.Section(NumberSection(d));  // a digit without a row: no FUNTXT, left as it is on import
        if (!row) continue;
        ini.WriteString(NumberSection(d), "FUNTXT", row->first);
        ini.WriteString(NumberSection(d), "LEN", row->second);
    }

    auto key = Setting(db, "AUTO_KEY");
    ini.WriteString("NAVIGATION", "ACTIVE", MinusOneZero(key[0] == "1"));
    ini.WriteString("NAVIGATION", "BYTURNS", MinusOneZero(key[1] == "1"));
    DataSet nav;
    if (!db.OpenSnapshot("select * from t_bindkey order by keycode", &nav)) {
        return Fail("cannot read the navigation keys: " + db.LastFailure().text);
    }
    for (; !nav.Eof(); nav.Next()) {
        std::string v;
        for (int i = 1; i <= 8; ++i) v += nav.FieldByName(fmt::format("r_ext{}_s", i)).AsString() + ";";
        ini.WriteString("NAVIGATION", nav.FieldByName("keycode").AsString(), v);
    }

    ini.WriteString("CHARGE_MODE", "DELAYMODE", TrueFalse(settings.delayedCharging));
    ini.WriteString("CHARGE_MODE", "DELAYSEC", std::to_string(settings.chargingDelay));

    auto t1 = Setting(db, "AUTO_TIME1"), t2 = Setting(db, "AUTO_TIME2");
    auto d1 = Setting(db, "AUTO_DAY1"), d2 = Setting(db, "AUTO_DAY2");
    ini.WriteString("AUTO_DUTY", "STARTTIME1", t1[0]);
    ini.WriteString("AUTO_DUTY", "ENDTIME1", t1[1]);
    ini.WriteString("AUTO_DUTY", "TIMEMODE1", t1[2].empty() ? "0" : t1[2]);
    ini.WriteString("AUTO_DUTY", "STARTTIME2", t2[0]);
    ini.WriteString("AUTO_DUTY", "ENDTIME2", t2[1]);
    ini.WriteString("AUTO_DUTY", "TIMEMODE2", t2[2].empty() ? "0" : t2[2]);
    ini.WriteString("AUTO_DUTY", "STARTDAY1", d1[0].empty() ? "0" : d1[0]);
    ini.WriteString("AUTO_DUTY", "DAYMODE1", d1[1].empty() ? "0" : d1[1]);
    ini.WriteString("AUTO_DUTY", "STARTDAY2", d2[0].empty() ? "0" : d2[0]);
    ini.WriteString("AUTO_DUTY", "DAYMODE2", d2[1].empty() ? "0" : d2[1]);

    ini.WriteString("OTHER", "FLASHTIME", Setting(db, "FLASH_TIME")[0]);
    ini.WriteString("OTHER", "AUTOFAXEXT", Setting(db, "AUTO_FAX")[0]);

    // Never over the installation's own files (the live database, Install.ini, the lock).
    FileWriteOptions options;
    options.protectedPaths = InstallationOwnFiles(db.Connection().Path());
    return WriteFileWhole(path, ini.Bytes(), options);  // the failure names the file and the reason
}

Status ImportParamFile(TMyAccess& db, TDbSetting& settings, const std::string& path, BoardModel* board) {
    Result<std::string> read = ReadBounded(path);
    if (!read) return read.failure();
    std::string raw = std::move(*read);
    ParamText file;
    if (Status parsed = file.Parse(raw); !parsed) return parsed;
    raw.clear();
    raw.shrink_to_fit();
    {
        const std::string* flag = file.Value("FILEFLAG", "PABX");
        if (!flag || *flag != kParamFileFlag) {
            return Fail(kBadParamFile);
        }
    }
    // Sections that name a port, line or digit out of range make the file bad.
    for (const auto& section : file.Sections()) {
        const std::string up = ParamText::Upper(section.name);
        auto check = [&](const std::string& head, std::size_t width, int lo, int hi) {
            if (!up.starts_with(head)) return true;
            std::string n = up.substr(head.size());
            return n.size() == width && Number(n, lo, hi).has_value();
        };
        if (!check("EXT_", 3, 1, kExtPorts) || !check("CO_", 2, 1, kCoLines) || !check("NUMBER_", 1, 0, 9)) {
            return Fail("[" + Quote(section.name) + "]: no such port, line or digit");
        }
    }
    // A port without a section is not connected: parameter files have always listed only the
    // connected ports. Every section that follows the ports is required, and the last one
    // with its keys, so that a file cut anywhere (inside the ports as well) lacks its end
    // and is refused rather than taken for one that disconnects the ports it lost.
    {
        std::vector<std::string> required;
        for (int l = 1; l <= kCoLines; ++l) required.push_back(CoSection(l));
        required.insert(required.end(), {"DUTY_EXT", "PREFIX"});
        for (int d = 0; d <= 9; ++d) required.push_back(NumberSection(d));
        required.insert(required.end(), {"NAVIGATION", "CHARGE_MODE", "AUTO_DUTY", "OTHER"});
        for (const auto& name : required)
            if (!file.Find(name)) {
                return Fail(fmt::format("{}: [{}]", kIncompleteParamFile, name));
            }
        for (const char* key : {"FLASHTIME", "AUTOFAXEXT"})
            if (!file.Value("OTHER", key)) {
                return Fail(fmt::format("{}: [OTHER] {}", kIncompleteParamFile, key));
            }
    }

    Reader r(file);
    std::vector<BoundStatement> s;

    // Number plan. The exchange reports the first line of an outgoing code as a byte.
    const std::vector<std::string> functions(kFunctions.begin(), kFunctions.end());
    for (int d = 0; d <= 9; ++d) {
        const std::string sec = NumberSection(d);
        if (!r.Has(sec, "FUNTXT")) continue;  // a digit the file does not tell stays as it is
        std::string fun = r.OneOf(sec, "FUNTXT", "", functions);
        std::string len = r.Text(sec, "LEN");
        const int code =
            static_cast<int>(std::find(functions.begin(), functions.end(), fun) - functions.begin());
        if (code == 0)
            len = r.Made(sec, "LEN", "", "", 2, 4, [](int n) { return fmt::format("{} 位长度", n); });
        else if (code == 2 || code == 3)
            len = r.Made(sec, "LEN", "", "", 0, 255, [](int n) { return fmt::format("{:02}外线开始", n); });
        else if (!len.empty())
            r.Fail(sec, "LEN", len, "must be empty for this function");
        s.push_back(NumberPlanTable::Set(std::to_string(d), code, fun, len));
    }

    // Extensions: only the ports of the file are connected. Groups and time limits are
    // taken as the exchange reports them (a byte each).
    struct PortRow {
        int port;
        std::string ext, user;
    };
    std::vector<PortRow> ports;
    s.push_back(ExtTable::UpdateAll({.connected = false}));
    s.push_back(MarkConfigurationPending());  // kept through start-ups until downloaded
    const std::vector<std::string> grades = GradeTexts();
    for (int p = 1; p <= kExtPorts; ++p) {
        const std::string sec = ExtSection(p);
        if (r.Text(sec, "EXT").empty()) continue;
        std::string ext = r.Ext(sec, "EXT", false);
        std::string user = r.Text(sec, "USER");
        bool rec = r.Bool(sec, "RECON", false), listen = r.Bool(sec, "LISTENON", false),
             fast = r.Bool(sec, "FASTDIAL", false);
        std::string group = r.Made(sec, "GROUPIDX", GroupText(0), "", 0, 255, GroupText);
        std::string dial = r.OneOf(sec, "DIALMODE", DialModeText(0), ExtDialModeItems());
        std::string lineLimit = r.Parsed(sec, "LINELIMIT", LineLimitText(0), ParseLineLimitText);
        std::string timeLimit =
            r.Made(sec, "TIMELIMIT", TimeLimitText(0), TimeLimitText(0), 0, 255, MinutesText);
        std::string g1 = r.OneOf(sec, "GRADE1", "0-无限制", grades),
                    g2 = r.OneOf(sec, "GRADE2", "0-无限制", grades);
        s.push_back(ExtTable::Update(p, {.extNo = ext,
                                         .userName = user,
                                         .connected = true,
                                         .recording = rec,
                                         .listen = listen,
                                         .shortDial = fast,
                                         .group = group,
                                         .dialMode = dial,
                                         .lineLimit = lineLimit,
                                         .timeLimit = timeLimit,
                                         .grade1 = g1,
                                         .grade2 = g2}));
        ports.push_back({p, ext, user});
    }

    // CO lines. A queued line reports its first ring port with the top bit set, so port 128
    // cannot be its first ring extension.
    auto portOf = [&ports](const std::string& ext) {
        for (const auto& p : ports)
            if (p.ext == ext) return p.port;
        return 0;
    };
    for (int l = 1; l <= kCoLines; ++l) {
        const std::string sec = CoSection(l);
        if (r.Text(sec, "SPID").empty()) continue;
        CoChange c;
        c.spId = r.Int(sec, "SPID", 0, 0, 5);
        std::string ad = r.Text(sec, "AD");
        if (!ad.empty() && !Digits(ad, 1, 1)) r.Fail(sec, "AD", ad, "is not one digit");
        c.accessCode = ad;
        c.filter = r.Bool(sec, "FLITER", false);
        c.inService = r.Bool(sec, "COON", false);
        c.recording = r.Bool(sec, "RECON", false);
        c.group = r.Int(sec, "GROUPIDX", 0, 0, 255);
        std::string ip = r.Text(sec, "IPPREFIX");
        if (!ip.empty() && !Digits(ip, 1, 6)) r.Fail(sec, "IPPREFIX", ip, "is not a prefix of 1 to 6 digits");
        c.ipPrefix = ip;
        for (std::size_t i = 0; i < 4; ++i) c.dedicated[i] = r.Ext(sec, fmt::format("ZX_EXT{}", i + 1));
        c.dutyMode = r.Int(sec, "DUTYMODE", 0, 0, 1);
        const bool queue = r.Bool(sec, "QUEUEON", false);
        c.queue = queue;
        bool first = true;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string key = fmt::format("RING_EXT{}", i + 1);
            std::string ext = r.Ext(sec, key);
            if (!ext.empty() && first && queue && portOf(ext) == 128)
                r.Fail(sec, key, ext, "is on port 128, which cannot ring first in a queue");
            if (!ext.empty()) first = false;
            c.ring[i] = std::move(ext);
        }
        s.push_back(CoTable::Update(l, c));
    }

    // Attendants.
    s.push_back(SettingStatement("AUTO_DUTY", {r.Ext("DUTY_EXT", "EXT1"), r.Ext("DUTY_EXT", "EXT2")}));

    // Prefixes, in file order.
    s.push_back({"delete from t_limitprefix", {}});
    if (const auto* prefixes = file.Find("PREFIX"))
        for (const auto& [prefix, value] : prefixes->entries) {
            if (!Digits(prefix, 1, 4)) r.Fail("PREFIX", prefix, prefix, "is not a prefix of 1 to 4 digits");
            const int group = r.Int("PREFIX", prefix, 1, 1, 10);
            s.push_back({"insert into t_limitprefix (ptype,prefix) values (?,?)", {group, prefix}});
        }

    // Navigation.
    const bool active = r.Bool("NAVIGATION", "ACTIVE", false),
               byTurns = r.Bool("NAVIGATION", "BYTURNS", false);
    s.push_back(SettingStatement("AUTO_KEY", {BoolText(active), BoolText(byTurns)}));
    for (int k = 1; k <= 9; ++k) {
        const std::string key = std::to_string(k);
        std::string v = r.Text("NAVIGATION", key);
        if (v.empty()) continue;
        std::vector<std::string> entries;
        std::size_t pos = 0;
        while (pos < v.size() && entries.size() <= 8) {
            std::size_t semi = v.find(';', pos);
            if (semi == std::string::npos) semi = v.size();
            entries.push_back(v.substr(pos, semi - pos));
            pos = semi + 1;
        }
        if (entries.size() > 8) r.Fail("NAVIGATION", key, v, "holds more than eight extensions");
        for (const auto& e : entries)
            if (!e.empty() && !Digits(e, 1, 4))
                r.Fail("NAVIGATION", key, v, "holds a value that is no extension number");
        if (entries.empty() || entries.size() > 8) continue;
        std::string sql = "update t_bindkey set ";
        DbParams p;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            sql += fmt::format("{}r_ext{}=?", i ? "," : "", i + 1);
            p.emplace_back(entries[i]);
        }
        p.emplace_back(k);
        s.push_back({sql + " where keycode=?", std::move(p)});
    }

    // Charging; the exchange reports the delay as a byte.
    const std::string delayMode = r.OneOf("CHARGE_MODE", "DELAYMODE", "True", {"True", "False"});
    const int delay = r.Int("CHARGE_MODE", "DELAYSEC", 10, 0, 255);
    s.push_back(SettingStatement("FEE_MODE", {BoolText(delayMode == "True"), std::to_string(delay)}));

    // Duty switches.
    const std::string st1 = r.Time("AUTO_DUTY", "STARTTIME1"), et1 = r.Time("AUTO_DUTY", "ENDTIME1");
    const std::string st2 = r.Time("AUTO_DUTY", "STARTTIME2"), et2 = r.Time("AUTO_DUTY", "ENDTIME2");
    const int tm1 = r.Int("AUTO_DUTY", "TIMEMODE1", 0, 0, 2), tm2 = r.Int("AUTO_DUTY", "TIMEMODE2", 0, 0, 2);
    const int sd1 = r.Int("AUTO_DUTY", "STARTDAY1", 0, 0, 7), dm1 = r.Int("AUTO_DUTY", "DAYMODE1", 0, 0, 2);
    const int sd2 = r.Int("AUTO_DUTY", "STARTDAY2", 0, 0, 7), dm2 = r.Int("AUTO_DUTY", "DAYMODE2", 0, 0, 2);
    s.push_back(SettingStatement("AUTO_TIME1", {st1, et1, std::to_string(tm1)}));
    s.push_back(SettingStatement("AUTO_TIME2", {st2, et2, std::to_string(tm2)}));
    s.push_back(SettingStatement("AUTO_DAY1", {std::to_string(sd1), std::to_string(dm1)}));
    s.push_back(SettingStatement("AUTO_DAY2", {std::to_string(sd2), std::to_string(dm2)}));

    // Other. The exchange reports the flash time in steps of 20 ms as a byte (0 to 5100 ms);
    // a flash time never set is empty.
    std::string flash = r.Text("OTHER", "FLASHTIME", "760");
    if (!flash.empty()) flash = std::to_string(r.Int("OTHER", "FLASHTIME", 760, 0, 5100));
    s.push_back(SettingStatement("FLASH_TIME", {flash}));
    s.push_back(SettingStatement("AUTO_FAX", {r.Ext("OTHER", "AUTOFAXEXT")}));

    AddWorkingColumnsReload(s);

    if (!r.ok()) return Fail(r.error());
    if (!db.ExecBatchParams(s)) {
        return Fail("the database refused the parameters: " + db.LastFailure().text);
    }
    settings.delayedCharging = delayMode == "True";
    settings.chargingDelay = static_cast<std::uint8_t>(delay);
    if (board) {
        std::vector<bool> connected(kExtPorts, false);
        for (const auto& p : ports) {
            connected[static_cast<std::size_t>(p.port - 1)] = true;
            board->SetExtNumberText(p.port - 1, p.ext);
            board->SetExtNameText(p.port - 1, p.user);
            if (board->Ext(p.port - 1).state == static_cast<std::uint8_t>(ExtState::NotConnected))
                board->SetExtState(p.port - 1, ExtState::Free, "");
        }
        for (int i = 0; i < kExtPorts; ++i)
            if (!connected[static_cast<std::size_t>(i)]) board->SetExtState(i, ExtState::NotConnected, "");
    }
    return {};
}

}  // namespace halvern
