/*
 * Holds the emulated exchange's programmable parameters, applies console programming commands of
 * the form "*digits#" to them, and encodes them as an upload message stream. ApplyCommand checks
 * the framing and sends the digits to Extensions, Lines or Others by their first two digits. It
 * works on a copy of the parameters and keeps the copy only when the command is accepted. Some
 * commands change no parameter and instead return an effect (factory reset, clearing stored
 * records, upload, clock date or time) for the caller to carry out. UploadMessages compares the
 * parameters with a default-constructed PbxParameters and mostly emits only the values that
 * differ, between an upload start message and an upload end message.
 */
#include "PbxParams.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/DateTime.h"
#include "core/TextUtil.h"

namespace halvern::pbxsim {

// Every ring list starts as ports 1..4. In the number plan, digit 0 is the first outgoing code, 8
// starts four-digit extensions, 9 is the one-key call, and all other digits keep PlanEntry's
// default.
void PbxParameters::FactoryReset() {
    for (auto& e : ext) e = ExtensionParams{};
    RestoreNumbers();
    for (auto& l : line) {
        l = LineParams{};
        l.ringPorts = {1, 2, 3, 4};
    }
    for (auto& p : plan) p = PlanEntry{};
    plan[0] = {DigitFunction::FirstCode, 0, 0};
    plan[8] = {DigitFunction::Extension, 4, 0};
    plan[9] = {DigitFunction::OneKey, 0, 0};
    for (auto& g : prefixes) g.clear();
    dutyPort1 = 2;
    dutyPort2 = 3;
    navMode = 0;
    for (auto& k : navKeys) k.clear();
    flashMs = 760;
    delayedCharging = true;
    chargeDelay = 10;
    faxPort = 0;
    time1 = time2 = TimeSwitch{};
    day1 = day2 = DaySwitch{};
}

void PbxParameters::RestoreNumbers() {
    // Port p gets the number 8000+p, so port 1 is "8001" and port 12 is "8012". These fit the
    // factory plan, where digit 8 starts four-digit extensions.
    for (int p = 1; p <= kExtPorts; ++p) ext[p - 1].number = std::to_string(8000 + p);
}

// Searches linearly and returns the 1-based port, or 0. An empty number returns 0 at once, so
// cleared extensions never match. If a number appears twice, the lowest port wins.
int PbxParameters::PortOfNumber(std::string_view number) const {
    if (number.empty()) return 0;
    for (int p = 1; p <= kExtPorts; ++p)
        if (ext[p - 1].number == number) return p;
    return 0;
}

// Gives the digit count of extension numbers starting with `first`, or 0 when that digit is not an
// extension digit. With the factory plan, '8' gives 4.
int PbxParameters::ExtensionLength(char first) const {
    if (first < '0' || first > '9') return 0;
    const PlanEntry& e = plan[first - '0'];
    return e.function == DigitFunction::Extension ? e.length : 0;
}

// Maps digit 0 to class 10 and leaves 1..9 unchanged, so class value 0 stays free to mean "no
// restriction".
int ClassCodeOfDigit(int digit) { return digit == 0 ? 10 : digit; }

namespace {


// The value of the leading digits of a text; 0 when there are none.
int Num(std::string_view s) {
    int v = 0;
    // from_chars stops at the first non-digit and leaves v at 0 when there is none: "07" gives 7
    // and "" gives 0.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Reads the arguments of one command (the digits after its code).
class Args {
public:
    // A read cursor over the command's argument digits, which ApplyCommand has already checked.
    // Each read advances the position by the width it consumed, and reads that fail for lack of
    // input do not move it.
    Args(const PbxParameters& p, std::string_view s) : p_(p), s_(s) {}
    bool AtEnd() const { return pos_ == s_.size(); }
    std::size_t Left() const { return s_.size() - pos_; }
    std::string_view Rest() const { return s_.substr(pos_); }
    // A fixed-width number.
    std::optional<int> Fixed(std::size_t width) {
        // Returns nothing without moving when fewer than `width` characters remain.
        if (Left() < width) return std::nullopt;
        int v = Num(s_.substr(pos_, width));
        pos_ += width;
        return v;
    }
    std::optional<int> Line() {
        // Reads two digits as a line number from 1 to kCoLines. If the value is out of range the
        // two digits are still consumed, but callers refuse the command in that case.
        auto v = Fixed(2);
        if (!v || *v < 1 || *v > kCoLines) return std::nullopt;
        return v;
    }
    // An extension number as dialled: its length follows the number plan; it must be
    // the number of a port. Gives the port.
    std::optional<int> Extension() {
        if (AtEnd()) return std::nullopt;
        // The first digit picks the length from the plan. With the factory plan, "80051" reads
        // "8005", giving port 5 and leaving "1". Nothing is consumed on failure.
        int len = p_.ExtensionLength(s_[pos_]);
        if (len == 0 || Left() < static_cast<std::size_t>(len)) return std::nullopt;
        int port = p_.PortOfNumber(s_.substr(pos_, len));
        if (port == 0) return std::nullopt;
        pos_ += len;
        return port;
    }

private:
    const PbxParameters& p_;
    std::string_view s_;
    std::size_t pos_ = 0;
};

CommandResult Ok(std::string what) {
    CommandResult r;
    r.accepted = true;
    r.what = std::move(what);
    return r;
}
// Sets only the reason. `accepted` keeps CommandResult's default, and only Ok sets it to true.
CommandResult Refuse(std::string why) {
    CommandResult r;
    r.what = std::move(why);
    return r;
}

using Ext = ExtensionParams;

// "*<code><ext><flag>#": a per-extension switch.
CommandResult ExtFlag(PbxParameters& p, std::string_view rest, bool Ext::*field, const char* name) {
    // The argument is an extension followed by one 0/1 digit and nothing more. The chosen flag is
    // written through the member pointer. For example, "*4580051#" gives port 5 recording on.
    Args a(p, rest);
    auto port = a.Extension();
    auto flag = a.Fixed(1);
    if (!port || !flag || *flag > 1 || !a.AtEnd()) return Refuse(std::string("bad ") + name);
    p.ext[*port - 1].*field = *flag == 1;
    return Ok(name);
}

CommandResult Extensions(PbxParameters& p, std::string_view code, std::string_view rest) {
    // Codes with an all-extensions form are told apart by their argument length.
    if (code == "45") {
        // An extension number is never a single digit, because plan lengths are 2..4. So "*451#"
        // or "*450#" switches recording for all extensions.
        if (rest.size() == 1 && (rest == "0" || rest == "1")) {
            for (auto& e : p.ext) e.recording = rest == "1";
            return Ok("recording of every extension");
        }
        return ExtFlag(p, rest, &Ext::recording, "recording");
    }
    if (code == "49") return ExtFlag(p, rest, &Ext::listening, "listening");
    if (code == "40") return ExtFlag(p, rest, &Ext::abbreviated, "abbreviated dialling");
    if (code == "47") {
        if (rest.size() == 1) {
            // A single digit sets that group number on every extension.
            for (auto& e : p.ext) e.group = Num(rest);
            return Ok("group of every extension");
        }
        Args a(p, rest);
        auto port = a.Extension();
        auto g = a.Fixed(1);
        if (!port || !g || !a.AtEnd()) return Refuse("bad group command");
        p.ext[*port - 1].group = *g;
        return Ok("extension group");
    }
    if (code == "82") {
        Args a(p, rest);
        auto port = a.Extension();
        auto f = a.Fixed(1);
        if (!port || !f || *f > 1 || !a.AtEnd()) return Refuse("bad dialling mode");
        p.ext[*port - 1].direct = *f == 1;
        return Ok("dialling mode");
    }
    if (code == "41") {
        // The line comes first and then the extension. The limit is stored as the line number, and
        // 0 means no limit.
        Args a(p, rest);
        auto l = a.Line();
        auto port = a.Extension();
        if (!l || !port || !a.AtEnd()) return Refuse("bad line limit");
        p.ext[*port - 1].lineLimit = *l;
        return Ok("line limit");
    }
    if (code == "43") {
        if (rest.empty()) {
            for (auto& e : p.ext) e.lineLimit = 0;
            return Ok("no line limit for any extension");
        }
        Args a(p, rest);
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad line limit");
        p.ext[*port - 1].lineLimit = 0;
        return Ok("no line limit");
    }
    if (code == "91") {
        Args a(p, rest);
        auto port = a.Extension();
        auto m = a.Fixed(2);
        // The time limit must be a two-digit value from 01 to 60. Zero is reserved for "no limit"
        // (*92, *93).
        if (!port || !m || *m < 1 || *m > 60 || !a.AtEnd()) return Refuse("bad time limit");
        p.ext[*port - 1].timeLimit = *m;
        return Ok("time limit");
    }
    if (code == "92") {
        Args a(p, rest);
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad time limit");
        p.ext[*port - 1].timeLimit = 0;
        return Ok("no time limit");
    }
    if (code == "93") {
        if (rest.empty()) {
            for (auto& e : p.ext) e.timeLimit = 0;
            return Ok("no time limit for any extension");
        }
        Args a(p, rest);
        auto m = a.Fixed(2);
        if (!m || *m < 1 || *m > 60 || !a.AtEnd()) return Refuse("bad time limit");
        for (auto& e : p.ext) e.timeLimit = *m;
        return Ok("time limit of every extension");
    }
    if (code == "51") {
        Args a(p, rest);
        auto port = a.Extension();
        if (!port) return Refuse("bad class");
        auto& e = p.ext[*port - 1];
        std::string_view tail = a.Rest();
        // "91" and "92" after the extension select the special classes 12 (hot line) and 13
        // (abbreviated dialling only) for both class fields.
        if (tail == "91" || tail == "92") {
            e.class1 = e.class2 = tail == "91" ? 12 : 13;
            return Ok(tail == "91" ? "hot line" : "abbreviated dialling only");
        }
        if (tail.size() != 1) return Refuse("bad class");
        // The first class applies to both: a second class ("*52") differs from it only when
        // set after it. The read-back reports a second class of "none" as no restriction at
        // all, so a first class alone must not leave the second at "none".
        e.class1 = e.class2 = ClassCodeOfDigit(Num(tail));
        return Ok("first class");
    }
    if (code == "52") {
        Args a(p, rest);
        auto port = a.Extension();
        auto d = a.Fixed(1);
        if (!port || !d || !a.AtEnd()) return Refuse("bad class");
        p.ext[*port - 1].class2 = ClassCodeOfDigit(*d);
        return Ok("second class");
    }
    if (code == "53") {
        if (rest.empty()) {
            for (auto& e : p.ext) e.class1 = e.class2 = 0;
            return Ok("no restriction for every extension");
        }
        Args a(p, rest);
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad class");
        p.ext[*port - 1].class1 = p.ext[*port - 1].class2 = 0;
        return Ok("no restriction");
    }
    // "*54d#" sets both classes of every extension, and "*55d#" sets only the second class.
    if (code == "54" || code == "55") {
        if (rest.size() != 1) return Refuse("bad class");
        int c = ClassCodeOfDigit(Num(rest));
        for (auto& e : p.ext) {
            if (code == "54") e.class1 = c;  // as "*51": the second class follows the first
            e.class2 = c;
        }
        return Ok("class of every extension");
    }
    return Refuse("unknown command");
}

std::optional<std::string> Prefix(std::string_view s, std::size_t maxLen) {
    // A prefix is 1 to maxLen digits. The text is copied because the argument view points into the
    // command text.
    if (s.empty() || s.size() > maxLen) return std::nullopt;
    return std::string(s);
}

CommandResult AddPrefix(PbxParameters& p, int group, std::string_view prefix) {
    auto pre = Prefix(prefix, 4);
    if (!pre) return Refuse("bad prefix");
    auto& g = p.prefixes[group];
    // A prefix already in the group is accepted without being added again. A new one is refused
    // once the group holds 30 prefixes.
    if (std::find(g.begin(), g.end(), *pre) == g.end()) {
        if (g.size() >= 30) return Refuse("prefix group full");
        g.push_back(*pre);
    }
    return Ok("prefix added");
}

// Lines 1..8 ("31") or 9..16 ("32") in service: ascending digits 1..8.
CommandResult InService(PbxParameters& p, int bank, std::string_view rest) {
    int last = 0;
    std::array<bool, 8> on{};
    for (char c : rest) {
        int k = c - '0';
        if (k < 1 || k > 8 || k <= last) return Refuse("bad in-service list");
        on[k - 1] = true;
        last = k;
    }
    for (int k = 0; k < 8; ++k) p.line[bank * 8 + k].inService = on[k];
    return Ok("lines in service");
}

CommandResult AddPortToList(std::vector<int>& list, int port, std::size_t max, int maxPort) {
    // The port bound is checked before duplicates. A port already listed is accepted as a no-op
    // even when the list is full.
    if (port > maxPort) return Refuse("port out of range");
    if (std::find(list.begin(), list.end(), port) != list.end()) return Ok("already listed");
    if (list.size() >= max) return Refuse("list full");
    list.push_back(port);
    return Ok("extension added");
}

CommandResult Lines(PbxParameters& p, std::string_view text) {
    // text: the digits after '*'.
    if (text == "3") {
        // "*3#" takes every line out of service.
        for (auto& l : p.line) l.inService = false;
        return Ok("no line in service");
    }
    std::string_view code = text.substr(0, 2);
    std::string_view rest = text.substr(2);
    // Reads the two-digit line number from the argument and passes the line and the cursor on to
    // fn, which must check the rest.
    auto perLine = [&](auto fn) -> CommandResult {
        Args a(p, rest);
        auto l = a.Line();
        if (!l) return Refuse("bad line");
        return fn(p.line[*l - 1], a);
    };
    if (code == "31") return InService(p, 0, rest);
    if (code == "32") return InService(p, 1, rest);
    if (code == "46") {
        // A single digit sets recording for every line. Otherwise the argument is a two-digit line
        // followed by a 0/1 flag.
        if (rest.size() == 1) {
            if (rest != "0" && rest != "1") return Refuse("bad flag");
            for (auto& l : p.line) l.recording = rest == "1";
            return Ok("recording of every line");
        }
        return perLine([](LineParams& l, Args& a) {
            auto f = a.Fixed(1);
            if (!f || *f > 1 || !a.AtEnd()) return Refuse("bad flag");
            l.recording = *f == 1;
            return Ok("line recording");
        });
    }
    if (code == "48") {
        if (rest.size() == 1) {
            for (auto& l : p.line) l.group = Num(rest);
            return Ok("group of every line");
        }
        return perLine([](LineParams& l, Args& a) {
            auto g = a.Fixed(1);
            if (!g || !a.AtEnd()) return Refuse("bad group");
            l.group = *g;
            return Ok("line group");
        });
    }
    if (code == "34") {
        return perLine([](LineParams& l, Args& a) {
            // Up to six digits follow the line. An empty rest stores an empty prefix, which clears
            // it.
            if (a.Left() > 6) return Refuse("IP prefix too long");
            l.ipPrefix = std::string(a.Rest());
            return Ok("IP prefix");
        });
    }
    if (code == "35") {
        if (rest.size() > 6) return Refuse("IP prefix too long");
        for (auto& l : p.line) l.ipPrefix = std::string(rest);
        return Ok("IP prefix of every line");
    }
    if (code == "44") {
        if (rest.empty()) {
            for (auto& l : p.line) l.dedicatedPorts.clear();
            return Ok("dedicated extensions of every line cleared");
        }
        return perLine([](LineParams& l, Args& a) {
            if (!a.AtEnd()) return Refuse("bad line");
            l.dedicatedPorts.clear();
            return Ok("dedicated extensions cleared");
        });
    }
    if (code == "42") {
        return perLine([](LineParams& l, Args& a) {
            auto port = a.Extension();
            if (!port || !a.AtEnd()) return Refuse("bad extension");
            // A line can have at most four dedicated extensions.
            return AddPortToList(l.dedicatedPorts, *port, 4, kExtPorts);
        });
    }
    if (code == "21" || code == "20") {
        // "*20" sets computer duty and "*21" clears it, for one line or for all lines when no line
        // is given.
        bool computer = code == "20";
        if (rest.empty()) {
            for (auto& l : p.line) l.computerDuty = computer;
            return Ok("duty mode of every line");
        }
        return perLine([computer](LineParams& l, Args& a) {
            if (!a.AtEnd()) return Refuse("bad line");
            l.computerDuty = computer;
            return Ok("duty mode");
        });
    }
    if (code == "11") {
        return perLine([](LineParams& l, Args& a) {
            if (!a.AtEnd()) return Refuse("bad line");
            l.ringPorts.clear();
            l.queued = false;
            return Ok("ring extensions cleared");
        });
    }
    if (code == "12" || code == "13") {
        bool queued = code == "13";
        return perLine([queued](LineParams& l, Args& a) {
            auto port = a.Extension();
            if (!port || !a.AtEnd()) return Refuse("bad extension");
            // Ring extensions are limited to ports 1..128: the first port byte of the
            // read-back carries the queue flag above 128.
            CommandResult r = AddPortToList(l.ringPorts, *port, 8, 128);
            // The queue flag belongs to the whole line, so the last accepted *12 or *13 decides
            // it.
            if (r.accepted) l.queued = queued;
            return r;
        });
    }
    if (code == "16") {
        Args a(p, rest);
        auto from = a.Line();
        auto to = a.Line();
        if (!from || !to || !a.AtEnd()) return Refuse("bad lines");
        p.line[*to - 1].ringPorts = p.line[*from - 1].ringPorts;
        p.line[*to - 1].queued = p.line[*from - 1].queued;
        return Ok("ring extensions copied");
    }
    if (code == "17") {
        Args a(p, rest);
        auto from = a.Line();
        if (!from || !a.AtEnd()) return Refuse("bad line");
        // The source is copied first, because the loop also assigns to the source line itself.
        LineParams src = p.line[*from - 1];
        for (auto& l : p.line) {
            l.ringPorts = src.ringPorts;
            l.queued = src.queued;
        }
        return Ok("ring extensions copied to every line");
    }
    if (code == "25" || code == "26") {
        Args a(p, rest);
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad extension");
        (code == "25" ? p.dutyPort1 : p.dutyPort2) = *port;
        return Ok("duty attendant");
    }
    if (code == "27") {
        if (rest.empty()) {
            p.faxPort = 0;
            return Ok("no fax extension");
        }
        Args a(p, rest);
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad extension");
        p.faxPort = *port;
        return Ok("fax extension");
    }
    if (code == "29") {
        // The mode must be one digit from 0 to 2.
        if (rest.size() != 1 || rest[0] > '2') return Refuse("bad navigation mode");
        p.navMode = Num(rest);
        return Ok("navigation mode");
    }
    if (code == "14") {
        // The argument is "0k", where k is the key 0..9 to clear.
        if (rest.size() != 2 || rest[0] != '0') return Refuse("bad navigation key");
        p.navKeys[rest[1] - '0'].clear();
        return Ok("navigation key cleared");
    }
    if (code == "15") {
        // The argument is "0k" followed by an extension: "*15038005#" adds port 5 to key 3, with
        // at most eight ports per key, each up to 128.
        if (rest.size() < 2 || rest[0] != '0') return Refuse("bad navigation key");
        Args a(p, rest.substr(2));
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad extension");
        return AddPortToList(p.navKeys[rest[1] - '0'], *port, 8, 128);
    }
    return Refuse("unknown command");
}

bool ValidTime(int h, int m) { return h >= 0 && h < 24 && m >= 0 && m < 60; }

// `text` is all the digits between '*' and '#', code included.
CommandResult Others(PbxParameters& p, std::string_view text) {
    std::string_view code2 = text.substr(0, 2);
    // These commands only return an effect; the caller resets, clears or uploads.
    if (text == "6000") return CommandResult{true, CommandEffect::FactoryReset, {}, "factory reset"};
    if (text == "9600") return CommandResult{true, CommandEffect::ClearStored, {}, "stored records cleared"};
    if (text == "034567") return CommandResult{true, CommandEffect::Upload, {}, "parameter upload"};
    if (text == "7000") {
        p.RestoreNumbers();
        return Ok("extension numbers restored");
    }
    if (text == "7100") {
        for (auto& e : p.ext) e.number.clear();
        return Ok("extension numbers cleared");
    }
    if (text == "98") return Ok("secretary transfers cancelled");
    if (code2 == "94") {
        if (text.size() == 2) return Ok("every password reset");
        Args a(p, text.substr(2));
        auto port = a.Extension();
        if (!port || !a.AtEnd()) return Refuse("bad extension");
        return Ok("password reset");
    }
    if (code2 == "01") {
        std::string_view pw = text.substr(2);
        if (pw.empty()) return Refuse("no password");
        // An empty stored password accepts any non-empty password.
        if (!p.password.empty() && pw != p.password) return Refuse("wrong password");
        return Ok("programming unlocked");
    }
    // "*72dL#" makes digit d start extensions of length L, where L is 2 to 4. For example,
    // "*7234#" makes numbers starting with 3 four digits long. This branch is checked before the
    // general "*7..." one.
    if (text.size() == 4 && code2 == "72") {
        int d = text[2] - '0';
        int len = text[3] - '0';
        if (len < 2 || len > 4) return Refuse("bad number length");
        p.plan[d] = {DigitFunction::Extension, len, 0};
        return Ok("number plan: extension digit");
    }
    // "*7PPPN...#" gives port PPP the number N, which must be at least two digits and match the
    // plan. For example, "*70058012#" gives port 5 and number "8012", but it is refused while port
    // 12 still holds 8012.
    if (text[0] == '7' && text.size() >= 6) {
        int port = Num(text.substr(1, 3));
        std::string_view number = text.substr(4);
        if (port < 1 || port > kExtPorts) return Refuse("bad port");
        if (p.ExtensionLength(number[0]) != static_cast<int>(number.size()))
            return Refuse("number does not fit the number plan");
        int owner = p.PortOfNumber(number);
        if (owner != 0 && owner != port) return Refuse("number in use");
        p.ext[port - 1].number = std::string(number);
        return Ok("extension number");
    }
    // "*0408FO#" moves the first outgoing code to digit F and the one-key call to digit O. The old
    // entries are cleared first, and if F equals O only the first code is kept.
    if (text.size() == 6 && text.substr(0, 4) == "0408") {
        int first = text[4] - '0', oneKey = text[5] - '0';
        for (auto& e : p.plan)
            if (e.function == DigitFunction::FirstCode || e.function == DigitFunction::OneKey)
                e = PlanEntry{};
        p.plan[first] = {DigitFunction::FirstCode, 0, 0};
        if (oneKey != first) p.plan[oneKey] = {DigitFunction::OneKey, 0, 0};
        return Ok("first outgoing code and one-key call");
    }
    if (text.substr(0, 3) == "971" || text.substr(0, 3) == "972") {
        DigitFunction f = text[2] == '1' ? DigitFunction::SecondCode : DigitFunction::ThirdCode;
        std::string_view rest = text.substr(3);
        if (!rest.empty() && rest.size() != 3) return Refuse("bad outgoing code");
        int digit = rest.empty() ? -1 : rest[0] - '0';
        int line = rest.empty() ? 0 : Num(rest.substr(1));
        if (!rest.empty() && (line < 1 || line > kCoLines)) return Refuse("bad line");
        for (auto& e : p.plan)
            if (e.function == f) e = PlanEntry{};
        if (digit >= 0) p.plan[digit] = {f, 0, line};
        return Ok(rest.empty() ? "no outgoing code" : "outgoing code");
    }
    if (code2 == "57") {
        // Groups 1..9 are reachable here, and group 10 holds the secret prefixes of "*081".
        // "*57g#" clears group g.
        if (text.size() < 3 || text[2] == '0') return Refuse("bad prefix group");
        int g = text[2] - '0';
        if (text.size() == 3) {
            p.prefixes[g].clear();
            return Ok("prefix group cleared");
        }
        return AddPrefix(p, g, text.substr(3));
    }
    // This exact text clears group 10, so "0000" can never be added as a secret prefix.
    if (text == "0810000") {
        p.prefixes[10].clear();
        return Ok("secret prefixes cleared");
    }
    if (text.substr(0, 3) == "081") return AddPrefix(p, 10, text.substr(3));
    if (text == "851") {
        p.delayedCharging = false;
        return Ok("charging on polarity reversal");
    }
    if (text.substr(0, 3) == "850") {
        std::string_view s = text.substr(3);
        // The delay has one or two digits without a leading zero, so it ranges from 1 to 99.
        if (s.empty() || s.size() > 2 || s[0] == '0') return Refuse("bad charging delay");
        p.delayedCharging = true;
        p.chargeDelay = Num(s);
        return Ok("delayed charging");
    }
    if (code2 == "83") {
        std::string_view s = text.substr(2);
        // The flash time is up to four digits, in milliseconds, from 100 to 4000.
        if (s.empty() || s.size() > 4) return Refuse("bad flash time");
        int ms = Num(s);
        if (ms < 100 || ms > 4000) return Refuse("bad flash time");
        p.flashMs = ms;
        return Ok("flash time");
    }
    if (code2 == "87" || code2 == "88") {
        TimeSwitch& t = code2 == "87" ? p.time1 : p.time2;
        std::string_view s = text.substr(2);
        if (s.empty()) {
            t = TimeSwitch{};
            return Ok("time switch cancelled");
        }
        // The switch is given as HHMMHHMMm: "083017000" means 08:30 to 17:00 in mode 0. Any other
        // non-empty length is refused.
        if (s.size() != 9) return Refuse("bad time switch");
        TimeSwitch n{true, Num(s.substr(0, 2)), Num(s.substr(2, 2)), Num(s.substr(4, 2)), Num(s.substr(6, 2)),
                     s[8] - '0'};
        if (!ValidTime(n.startHour, n.startMinute) || !ValidTime(n.endHour, n.endMinute) || n.mode > 1)
            return Refuse("bad time switch");
        t = n;
        return Ok("time switch");
    }
    if (text.substr(0, 3) == "891" || text.substr(0, 3) == "892") {
        DaySwitch& d = text[2] == '1' ? p.day1 : p.day2;
        std::string_view s = text.substr(3);
        if (s.empty()) {
            d = DaySwitch{};
            return Ok("day switch cancelled");
        }
        // A weekday from 1 to 7 followed by a 0/1 mode.
        if (s.size() != 2 || s[0] < '1' || s[0] > '7' || s[1] > '1') return Refuse("bad day switch");
        d = DaySwitch{true, s[0] - '0', s[1] - '0'};
        return Ok("day switch");
    }
    if (text.substr(0, 3) == "951") {
        std::string_view s = text.substr(3);
        // The date is YYMMDDw: a two-digit year taken as 2000+YY, month, day and a weekday from 1
        // to 7. The values go back in the effect for the caller's clock.
        if (s.size() != 7) return Refuse("bad date");
        int y = Num(s.substr(0, 2)), mo = Num(s.substr(2, 2)), d = Num(s.substr(4, 2)), w = s[6] - '0';
        if (!IsValidDate(2000 + y, mo, d) || w < 1 || w > 7) return Refuse("bad date");
        return CommandResult{true, CommandEffect::ClockDate, {y, mo, d, w}, "date set"};
    }
    if (text.substr(0, 3) == "952") {
        std::string_view s = text.substr(3);
        if (s.size() != 4) return Refuse("bad time");
        int h = Num(s.substr(0, 2)), m = Num(s.substr(2, 2));
        if (!ValidTime(h, m)) return Refuse("bad time");
        return CommandResult{true, CommandEffect::ClockTime, {h, m, 0, 0}, "time set"};
    }
    if (code2 == "81" || code2 == "80") {
        // Only "*810#" (direct dialling for all extensions) and "*800#" (not direct) are accepted.
        if (text.size() != 3 || text[2] != '0') return Refuse("unknown command");
        for (auto& e : p.ext) e.direct = code2 == "81";
        return Ok("dialling mode of every extension");
    }
    return Refuse("unknown command");
}

}  // namespace

CommandResult ApplyCommand(PbxParameters& params, std::string_view text) {
    // The shortest command is "*x#". The text must be framed by '*' and '#' with only digits
    // between.
    if (text.size() < 3 || text.front() != '*' || text.back() != '#') return Refuse("not a command");
    std::string_view d = text.substr(1, text.size() - 2);
    if (!AllDigits(d)) return Refuse("not a command");
    // Work on a copy so that a refused command changes nothing.
    PbxParameters work = params;
    CommandResult r;
    // Codes in this table go to Extensions with the argument after the code. Codes in the next
    // table go to Lines with the whole text, and any other text goes to Others.
    static const char* kExtCodes[] = {"45", "49", "40", "47", "82", "41", "43", "91", "92", "93",
                                      "51", "52", "53", "54", "55"};
    static const char* kLineCodes[] = {"31", "32", "46", "48", "34", "35", "44", "42", "21", "20",
                                       "11", "12", "13", "16", "17", "25", "26", "27", "29", "14", "15"};
    std::string_view code = d.substr(0, 2);
    bool done = false;
    if (d.size() >= 2) {
        for (const char* c : kExtCodes)
            if (code == c) {
                r = Extensions(work, code, d.substr(2));
                done = true;
                break;
            }
        if (!done)
            for (const char* c : kLineCodes)
                if (code == c) {
                    r = Lines(work, d);
                    done = true;
                    break;
                }
    } else if (d == "3") {
        r = Lines(work, d);
        done = true;
    }
    if (!done) r = Others(work, d);
    // Only an accepted command replaces the parameters. A refusal discards the copy, even if a
    // handler had changed it before refusing.
    if (r.accepted) params = std::move(work);
    return r;
}

// ------------------------------------------------------------------ upload

namespace {

std::uint8_t PlanValue(const PlanEntry& e) {
    // Extension digits report their length (2..4), so the codes 0, 1, 5, 6 and 7 never clash with
    // a length.
    switch (e.function) {
        case DigitFunction::FirstCode: return 0;
        case DigitFunction::OneKey: return 1;
        case DigitFunction::Extension: return static_cast<std::uint8_t>(e.length);
        case DigitFunction::Paused: return 5;
        // The outgoing codes are reported by their own messages.
        case DigitFunction::SecondCode: return 6;
        case DigitFunction::ThirdCode: return 7;
    }
    return 5;
}

Bytes PortList(const std::vector<int>& ports) {
    Bytes b;
    // Each port becomes one byte.
    for (int p : ports) b.push_back(static_cast<std::uint8_t>(p));
    return b;
}

}  // namespace

std::vector<Bytes> UploadMessages(const PbxParameters& p) {
    // The reference values: only fields that differ from it are reported for most settings.
    const PbxParameters factory;
    std::vector<Bytes> out;
    out.push_back(Message(kMsgUploadStart));
    std::vector<bool> rec(kExtPorts), direct(kExtPorts), listen(kExtPorts), abbrev(kExtPorts);
    for (int port = 1; port <= kExtPorts; ++port) {
        const ExtensionParams& e = p.ext[port - 1];
        auto pb = static_cast<std::uint8_t>(port);
        // A number is sent only when it differs from the reference number for that port. A cleared
        // number differs, so it is sent too.
        if (e.number != factory.ext[port - 1].number) {
            Bytes b{pb};
            Bytes digits = PackDigitsFixed(e.number, 2);
            b.insert(b.end(), digits.begin(), digits.end());
            out.push_back(Message(kMsgExtNumber, b));
        }
        if (e.class1 != 0 || e.class2 != 0)
            out.push_back(Message(kMsgClasses, {pb, static_cast<std::uint8_t>((e.class2 << 4) | e.class1)}));
        if (e.timeLimit != 0) out.push_back(Message(kMsgTimeLimit, {pb, static_cast<std::uint8_t>(e.timeLimit)}));
        if (e.group != 0) out.push_back(Message(kMsgExtGroup, {pb, static_cast<std::uint8_t>(e.group)}));
        if (e.lineLimit != 0)
            out.push_back(Message(kMsgLineLimit, {pb, static_cast<std::uint8_t>((e.lineLimit - 1) & 0x0F)}));
        rec[port - 1] = e.recording;
        direct[port - 1] = e.direct;
        listen[port - 1] = e.listening;
        abbrev[port - 1] = e.abbreviated;
    }
    auto bitmap = [&](std::uint8_t code, const std::vector<bool>& v) {
        // A bitmap message is sent only when at least one port or line is set.
        if (std::find(v.begin(), v.end(), true) != v.end()) out.push_back(Message(code, MemberBitmap(v)));
    };
    bitmap(kMsgRecordingPorts, rec);
    bitmap(kMsgDirectPorts, direct);
    bitmap(kMsgListenPorts, listen);
    bitmap(kMsgAbbrevPorts, abbrev);
    // Groups 1..10 are sent, including the secret group 10.
    for (int g = 1; g <= 10; ++g)
        for (const std::string& pre : p.prefixes[g]) {
            Bytes b{static_cast<std::uint8_t>(g)};
            Bytes d = PackDigitsFixed(pre, 2);
            b.insert(b.end(), d.begin(), d.end());
            out.push_back(Message(kMsgPrefix, b));
        }
    Bytes groups, lineRec;
    std::vector<bool> outOfService(kCoLines), duty(kCoLines);
    for (int l = 1; l <= kCoLines; ++l) {
        const LineParams& lp = p.line[l - 1];
        const LineParams& f = factory.line[l - 1];
        auto lb = static_cast<std::uint8_t>(l);
        // An empty ring list cannot be told (its first byte would be the tail); the
        // console fills empty lists with ports 1..4 at the end of the upload.
        if (!lp.ringPorts.empty() && (lp.ringPorts != f.ringPorts || lp.queued)) {
            Bytes b{lb};
            Bytes ports = PortList(lp.ringPorts);
            // The top bit of the first port byte marks a queued ring list.
            if (lp.queued) ports[0] |= 0x80;
            b.insert(b.end(), ports.begin(), ports.end());
            out.push_back(Message(kMsgRingExts, b));
        }
        if (!lp.dedicatedPorts.empty()) {
            Bytes b{lb};
            Bytes ports = PortList(lp.dedicatedPorts);
            b.insert(b.end(), ports.begin(), ports.end());
            out.push_back(Message(kMsgDedicatedExts, b));
        }
        if (!lp.ipPrefix.empty()) {
            Bytes b{lb};
            Bytes d = PackDigits(lp.ipPrefix);
            b.insert(b.end(), d.begin(), d.end());
            out.push_back(Message(kMsgIpPrefix, b));
        }
        // One byte per line. The whole list is sent only when some line has a non-zero group.
        groups.push_back(static_cast<std::uint8_t>(lp.group));
        lineRec.push_back(lp.recording ? 1 : 0);
        outOfService[l - 1] = !lp.inService;
        duty[l - 1] = lp.computerDuty;
    }
    if (std::any_of(groups.begin(), groups.end(), [](std::uint8_t g) { return g != 0; }))
        out.push_back(Message(kMsgLineGroups, groups));
    if (std::any_of(lineRec.begin(), lineRec.end(), [](std::uint8_t g) { return g != 0; }))
        out.push_back(Message(kMsgLineRecording, lineRec));
    // The bitmap carries the out-of-service set, so it is sent only when some line is out of
    // service.
    bitmap(kMsgLinesInService, outOfService);
    bitmap(kMsgLineDuty, duty);
    // Both duty attendants are sent when either one differs from the reference.
    if (p.dutyPort1 != factory.dutyPort1 || p.dutyPort2 != factory.dutyPort2) {
        out.push_back(Message(kMsgDutyExt, {1, static_cast<std::uint8_t>(p.dutyPort1)}));
        out.push_back(Message(kMsgDutyExt, {2, static_cast<std::uint8_t>(p.dutyPort2)}));
    }
    // The number plan is always reported: the console's reset of its copy leaves it alone.
    Bytes plan;
    for (const PlanEntry& e : p.plan) plan.push_back(PlanValue(e));
    out.push_back(Message(kMsgNumberPlan, plan));
    // Second and third outgoing codes also get their own message with the digit and first line.
    for (int d = 0; d <= 9; ++d) {
        const PlanEntry& e = p.plan[d];
        if (e.function == DigitFunction::SecondCode || e.function == DigitFunction::ThirdCode)
            out.push_back(Message(e.function == DigitFunction::SecondCode ? kMsgSecondCode : kMsgThirdCode,
                                  {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(e.firstLine)}));
    }
    // Sent in 20 ms units: 800 ms becomes 40.
    if (p.flashMs != factory.flashMs) out.push_back(Message(kMsgFlashTime, {static_cast<std::uint8_t>(p.flashMs / 20)}));
    auto timeSwitch = [&](std::uint8_t code, const TimeSwitch& t) {
        if (!t.set) return;
        out.push_back(Message(code, {static_cast<std::uint8_t>(t.startHour), static_cast<std::uint8_t>(t.startMinute),
                                     static_cast<std::uint8_t>(t.endHour), static_cast<std::uint8_t>(t.endMinute),
                                     static_cast<std::uint8_t>(t.mode)}));
    };
    timeSwitch(kMsgTimeSwitch1, p.time1);
    timeSwitch(kMsgTimeSwitch2, p.time2);
    auto daySwitch = [&](std::uint8_t code, const DaySwitch& d) {
        if (d.set) out.push_back(Message(code, {static_cast<std::uint8_t>(d.weekday), static_cast<std::uint8_t>(d.mode)}));
    };
    daySwitch(kMsgDaySwitch1, p.day1);
    daySwitch(kMsgDaySwitch2, p.day2);
    for (int k = 0; k <= 9; ++k)
        if (!p.navKeys[k].empty()) {
            Bytes b{static_cast<std::uint8_t>(k)};
            Bytes ports = PortList(p.navKeys[k]);
            b.insert(b.end(), ports.begin(), ports.end());
            out.push_back(Message(kMsgNavKey, b));
        }
    if (p.faxPort != 0) out.push_back(Message(kMsgFaxExt, {static_cast<std::uint8_t>(p.faxPort)}));
    if (p.navMode != 0) out.push_back(Message(kMsgNavMode, {static_cast<std::uint8_t>(p.navMode)}));
    if (p.delayedCharging != factory.delayedCharging || p.chargeDelay != factory.chargeDelay)
        out.push_back(Message(kMsgChargeMode, {static_cast<std::uint8_t>(p.delayedCharging ? 0 : 1),
                                               static_cast<std::uint8_t>(p.chargeDelay)}));
    out.push_back(Message(kMsgUploadEnd));
    return out;
}

}  // namespace halvern::pbxsim
