/*
 * Parses scenario text into ScenarioEvent values, one line at a time. Each line loses its '#'
 * comment and is skipped if blank; otherwise it is split on whitespace. The first word is the
 * delay in seconds and the second is the verb. The verb's Rule sorts the remaining words into
 * key=value options, bare flags and positional arguments, and CheckEvent then checks the argument
 * count and the values. The first bad line ends the parse, empties the event list and gives "line
 * N: reason". LoadScenarioFile reads a whole file and puts the path in front of that error.
 */
#include "PbxScenario.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "PbxCodec.h"
#include "core/TextUtil.h"

namespace halvern::pbxsim {

// Gives the first entry with that key. Flags are stored with an empty value, so asking Option for
// a flag gives "", which looks the same as an absent option when `def` is "".
std::string ScenarioEvent::Option(const std::string& key, const std::string& def) const {
    for (auto& [k, v] : options)
        if (k == key) return v;
    return def;
}

// True for any entry with the key, so a key=value option also counts as set.
bool ScenarioEvent::Flag(const std::string& key) const {
    for (auto& [k, v] : options)
        if (k == key) return true;
    return false;
}

namespace {

// Accepts only a whole decimal text: trailing characters ("1.5s"), negative, infinite or NaN
// values and anything above one week (604800 s) are refused. The value is rounded to milliseconds,
// e.g. "1.5" gives 1500 and "0.0004" gives 0.
bool ParseSeconds(const std::string& s, std::uint32_t& ms) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    if (errno || *end || !std::isfinite(v) || v < 0 || v > 86400.0 * 7) return false;
    ms = static_cast<std::uint32_t>(std::llround(v * 1000));
    return true;
}

// Both bounds are inclusive.
bool InRange(const std::string& s, int lo, int hi) {
    int v;
    return ParseInt(s, v) && v >= lo && v <= hi;
}

// Only ASCII digits, 1..20 of them; signs, spaces and '*' or '#' are refused.
bool IsNumber(const std::string& s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The argument counts are inclusive bounds. A word is treated as a key only when it contains '=',
// and as a flag only when it matches exactly.
struct Rule {
    std::size_t minArgs, maxArgs;
    std::set<std::string> keys;   // key=value options
    std::set<std::string> flags;  // bare words
};

// Built once, on first use, and shared by ParseScenario and its error messages.
const std::map<std::string, Rule>& Rules() {
    static const std::map<std::string, Rule> rules = {
        {"out", {3, 3, {"ring", "talk"}, {"noanswer", "farend"}}},
        {"account", {4, 4, {"ring", "talk"}, {"noanswer", "farend"}}},
        {"in", {2, 2, {"ring", "answer", "after", "talk"}, {"farend"}}},
        {"internal", {2, 2, {"after", "talk"}, {"noanswer"}}},
        {"store", {4, 4, {}, {}}},
        {"frame", {1, 200, {}, {}}},
        {"silent", {1, 1, {}, {}}},
        {"drop", {1, 1, {}, {}}},
        {"close", {0, 0, {}, {}}},
        {"console", {0, 0, {}, {}}},
    };
    return rules;
}

// Checks the values of one event; gives the reason when one is wrong.
std::string CheckEvent(const ScenarioEvent& e) {
    // ParseScenario has already checked the argument count against the Rule, so every a[i] used
    // below exists for its verb.
    const auto& a = e.args;
    auto port = [](const std::string& s) { return InRange(s, 1, kExtPorts); };
    auto line = [](const std::string& s) { return InRange(s, 1, kCoLines); };
    const std::string portRange = "1.." + std::to_string(kExtPorts);
    const std::string lineRange = "1.." + std::to_string(kCoLines);
    std::uint32_t ms;
    // Only options that are present and non-empty are checked, so "talk=" passes as if absent. For
    // "in", ring= is a port list rather than seconds, so it is left to the check further down.
    for (const char* k : {"ring", "talk", "after"}) {
        std::string v = e.Option(k, "");
        if (!v.empty() && !(std::string(k) == "ring" && e.verb == "in") && !ParseSeconds(v, ms))
            return std::string(k) + "= needs seconds";
    }
    if (e.verb == "out") {
        if (!port(a[0])) return "port must be " + portRange;
        if (!line(a[1])) return "line must be " + lineRange;
        if (!IsNumber(a[2])) return "number must be 1..20 digits";
    } else if (e.verb == "account") {
        if (!InRange(a[0], 1, 99)) return "account must be 1..99";
        if (!port(a[1])) return "port must be " + portRange;
        if (!line(a[2])) return "line must be " + lineRange;
        if (!IsNumber(a[3])) return "number must be 1..20 digits";
    } else if (e.verb == "in") {
        if (!line(a[0])) return "line must be " + lineRange;
        // "-" stands for a call with no caller number.
        if (a[1] != "-" && !IsNumber(a[1])) return "caller must be digits or -";
        std::string ring = e.Option("ring", "");
        if (!ring.empty()) {
            auto ports = Split(ring, ',');
            if (ports.size() > 8) return "at most 8 ringing ports";
            for (auto& p : ports)
                if (!port(p)) return "ring= needs ports " + portRange + " separated by commas";
        }
        std::string ans = e.Option("answer", "");
        // Whether the answering port is among the ringing ones is not checked here; PlaceIncoming
        // refuses the call when it is not.
        if (!ans.empty() && ans != "none" && !port(ans)) return "answer= needs a port or none";
    } else if (e.verb == "internal") {
        if (!port(a[0]) || !port(a[1])) return "ports must be " + portRange;
        if (a[0] == a[1]) return "an extension cannot call itself";
    } else if (e.verb == "store") {
        if (!port(a[0])) return "port must be " + portRange;
        if (!line(a[1])) return "line must be " + lineRange;
        if (!IsNumber(a[2])) return "number must be 1..20 digits";
        if (!InRange(a[3], 0, 240)) return "minutes must be 0..240";
    } else if (e.verb == "frame") {
        // The words are joined, so "02 4A" and "024A" give the same bytes.
        std::string joined;
        for (auto& s : a) joined += s;
        if (!ParseHex(joined)) return "frame needs hex bytes";
    } else if (e.verb == "silent") {
        if (!ParseSeconds(a[0], ms)) return "silent needs seconds";
    } else if (e.verb == "drop") {
        char* end = nullptr;
        double f = std::strtod(a[0].c_str(), &end);
        // The negated range test also refuses NaN.
        if (*end || !(f >= 0 && f <= 1)) return "drop needs a fraction 0..1";
    }
    return "";
}

}  // namespace

ScenarioParse ParseScenario(const std::string& text) {
    ScenarioParse r;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::size_t hash = raw.find('#');
        std::string line = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty()) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // Returns a copy with the events cleared and ok still false, so a failed parse never hands
        // back part of a scenario.
        auto fail = [&](const std::string& why) {
            r.error = "line " + std::to_string(lineNo) + ": " + why;
            r.events.clear();
            return r;
        };
        if (w.size() < 2) return fail("expected a delay in seconds and an event");
        ScenarioEvent e;
        e.lineNo = lineNo;
        if (!ParseSeconds(w[0], e.delayMs)) return fail("bad delay '" + w[0] + "' (seconds expected)");
        e.verb = w[1];
        auto it = Rules().find(e.verb);
        if (it == Rules().end())
            return fail("unknown event '" + e.verb +
                        "' (expected out, account, in, internal, store, frame, silent, drop, close or console)");
        const Rule& rule = it->second;
        // A word with '=' must have a key listed for the verb. A bare word that is not a listed
        // flag becomes a positional argument, so a misspelt flag is caught by the argument count.
        // Repeated options are all kept, and Option returns the first.
        for (std::size_t i = 2; i < w.size(); ++i) {
            std::size_t eq = w[i].find('=');
            if (eq != std::string::npos) {
                std::string k = w[i].substr(0, eq);
                if (!rule.keys.count(k)) return fail("option '" + k + "' does not belong to " + e.verb);
                e.options.emplace_back(k, w[i].substr(eq + 1));
            } else if (rule.flags.count(w[i])) {
                e.options.emplace_back(w[i], "");
            } else {
                e.args.push_back(w[i]);
            }
        }
        // For "frame" this reads "frame expects 1 or more arguments".
        if (e.args.size() < rule.minArgs || e.args.size() > rule.maxArgs)
            return fail(e.verb + " expects " + std::to_string(rule.minArgs) +
                        (rule.maxArgs != rule.minArgs ? " or more" : "") + " arguments");
        std::string why = CheckEvent(e);
        if (!why.empty()) return fail(why);
        r.events.push_back(std::move(e));
    }
    // Text with no events, such as only comments, still parses as ok with an empty list.
    r.ok = true;
    return r;
}

ScenarioParse LoadScenarioFile(const std::string& path) {
    // Opened in binary so the bytes reach ParseScenario unchanged.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        ScenarioParse r;
        r.error = "cannot read " + path + ": " + std::strerror(errno);
        return r;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    // Checks for a failure during the read itself, after the open has succeeded.
    if (f.bad()) {
        ScenarioParse r;
        r.error = "cannot read " + path;
        return r;
    }
    ScenarioParse r = ParseScenario(ss.str());
    // A parse error then reads "path: line N: reason".
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}

}  // namespace halvern::pbxsim
