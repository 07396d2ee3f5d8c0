#include "PbxOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "core/TextUtil.h"

namespace halvern::pbxsim {

std::string UsageText() {
    return R"(Usage: halvern-pbxsim LINK [OPTIONS]

An emulated Halvern exchange. It answers the console's requests (link check, line states,
programming commands, stored call records, alarms, cut-off, going offline), keeps its own
parameters, stored call records and clock, and generates call traffic.

Link (exactly one):
  --udp PORT              listen on this UDP port and answer the console's address
                          (0: a free port, shown in the start line)
  --tcp PORT              listen on this TCP port; the console connects (one at a time)
  --pty                   create a pseudo-terminal and print its device path
  --serial DEVICE         use a serial device (see --baud)
  --bind ADDRESS          local address for --udp and --tcp (default 127.0.0.1)
  --baud N                baud rate for --serial (default 1200)

Traffic:
  --calls-per-minute N    random calls at this mean rate (default 0: none)
  --seed N                seed of the random traffic, for repeatable runs (default 1)
  --scenario FILE         play a scenario file: one event a line with its delay in seconds
                          after the previous event (out, account, in, internal, store,
                          frame, silent, drop, close, console; see
                          tools/pbxsim/scenarios/demo.scn)
  --stored N              start with N stored call records (0..100000)
  --access-digit D        digit dialled first by some outgoing calls, or "none" (default 9)
  --alarm-answer PERCENT  alarm rings that the guest answers (default 100)
  --duration SECONDS      stop by itself after this time (default: run until stopped)

Exchange state:
  --out-of-service LINES  lines reported out of service, e.g. 3,5,16
  --no-card GROUPS        port groups without an extension card; group n holds ports
                          16n-15 .. 16n, e.g. 15 for ports 225..240
  --password DIGITS       programming password that "*01...#" must give (default: any)
  --clock-report SECONDS  report the exchange clock this often while a console is there
                          (default 60, 0: never)
  --presence-timeout SECONDS
                          a console silent this long counts as gone (default 60, 0: never);
                          calls made without a console become stored call records

Misbehaviour and faults:
  --refuse PATTERN        refuse programming commands matching PATTERN (repeatable)
  --slow PATTERN          answer 2, then 1 after --slow-ms (repeatable)
  --ignore PATTERN        do not answer matching commands at all (repeatable)
                          PATTERN is the start of a command text, '?' matches any one
                          character, and a pattern ending with '#' must match whole:
                          --refuse '*45' --slow '*6000#' --ignore '*9?0#'
  --slow-ms MS            delay of the final answer of slow commands (default 3000)
  --drop FRACTION         lose this fraction of frames in both directions (0..1)
  --drop-in FRACTION      lose this fraction of the console's frames
  --drop-out FRACTION     lose this fraction of the exchange's frames
  --delay MS              delay every answer to a console request
  --silent-every SECONDS  go silent periodically (needs --silent-for)
  --silent-for SECONDS    length of each silence
  --close-every SECONDS   close the TCP connection periodically
  --gap MS                spacing between frames sent (default 2; 0: back to back)

Output:
  --trace                 print every frame in hex with its direction (RX from the
                          console, TX to it) and what the exchange did
  --help                  show this text

On start it prints one line with its link ("halvern-pbxsim: UDP 127.0.0.1:6000",
"halvern-pbxsim: pty /dev/pts/5"). It stops cleanly on SIGINT and SIGTERM.
Exit status: 0 after a clean stop, 1 when the link cannot be opened, 2 for bad options
or an unreadable scenario file.
)";
}

namespace {

bool ToDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return !errno && *end == 0 && std::isfinite(v);
}

bool ToIntList(const std::string& s, int lo, int hi, std::vector<int>& out) {
    for (const std::string& part : Split(s, ',')) {
        int v;
        if (!ParseInt(Trim(part), v) || v < lo || v > hi) return false;
        out.push_back(v);
    }
    return !out.empty();
}

bool ValidPattern(const std::string& p) {
    if (p.empty() || p[0] != '*') return false;
    for (std::size_t i = 1; i < p.size(); ++i) {
        char c = p[i];
        bool last = i + 1 == p.size();
        if (!((c >= '0' && c <= '9') || c == '?' || (c == '#' && last))) return false;
    }
    return true;
}

}  // namespace

OptionsParse ParseOptions(const std::vector<std::string>& args) {
    OptionsParse r;
    ProgramOptions& o = r.options;
    int links = 0;
    auto fail = [&](const std::string& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        auto need = [&](const char* what) -> bool {
            if (i + 1 >= args.size()) {
                r.error = a + " needs " + what;
                return false;
            }
            value = args[++i];
            return true;
        };
        auto intArg = [&](const char* what, long lo, long hi, long& out) -> bool {
            if (!need(what)) return false;
            std::int64_t v;
            if (!ParseInt64(value, v) || v < lo || v > hi) {
                r.error = a + " needs " + what + " (" + std::to_string(lo) + ".." + std::to_string(hi) + "), not '" +
                          value + "'";
                return false;
            }
            out = static_cast<long>(v);
            return true;
        };
        auto numArg = [&](const char* what, double lo, double hi, double& out) -> bool {
            if (!need(what)) return false;
            if (!ToDouble(value, out) || out < lo || out > hi) {
                r.error = a + " needs " + what + ", not '" + value + "'";
                return false;
            }
            return true;
        };
        long n = 0;
        double d = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--udp" || a == "--tcp") {
            if (!intArg("a port", 0, 65535, n)) return fail(r.error);
            o.link.kind = a == "--udp" ? LinkOptions::Kind::Udp : LinkOptions::Kind::Tcp;
            o.link.port = static_cast<std::uint16_t>(n);
            ++links;
        } else if (a == "--pty") {
            o.link.kind = LinkOptions::Kind::Pty;
            ++links;
        } else if (a == "--serial") {
            if (!need("a device")) return fail(r.error);
            o.link.kind = LinkOptions::Kind::Serial;
            o.link.device = value;
            ++links;
        } else if (a == "--bind") {
            if (!need("an address")) return fail(r.error);
            o.link.bindAddress = value;
        } else if (a == "--baud") {
            if (!intArg("a baud rate", 50, 4000000, n)) return fail(r.error);
            o.link.baud = static_cast<int>(n);
        } else if (a == "--calls-per-minute") {
            if (!numArg("a rate of calls per minute (0..600)", 0, 600, d)) return fail(r.error);
            o.sim.callsPerMinute = d;
        } else if (a == "--seed") {
            if (!intArg("a number", 0, 4294967295L, n)) return fail(r.error);
            o.sim.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--scenario") {
            if (!need("a file")) return fail(r.error);
            o.scenarioFile = value;
        } else if (a == "--stored") {
            if (!intArg("a count", 0, 100000, n)) return fail(r.error);
            o.sim.storedAtStart = static_cast<int>(n);
        } else if (a == "--access-digit") {
            if (!need("a digit or none")) return fail(r.error);
            if (value == "none")
                o.sim.accessDigit.clear();
            else if (value.size() == 1 && value[0] >= '0' && value[0] <= '9')
                o.sim.accessDigit = value;
            else
                return fail("--access-digit needs one digit or none, not '" + value + "'");
        } else if (a == "--alarm-answer") {
            if (!intArg("a percentage", 0, 100, n)) return fail(r.error);
            o.sim.alarmAnswerPercent = static_cast<int>(n);
        } else if (a == "--duration") {
            if (!numArg("seconds", 0, 1e7, d)) return fail(r.error);
            o.durationSeconds = d;
        } else if (a == "--out-of-service") {
            if (!need("lines") || !ToIntList(value, 1, 16, o.sim.linesOutOfService))
                return fail("--out-of-service needs lines 1..16 separated by commas");
        } else if (a == "--no-card") {
            if (!need("groups") || !ToIntList(value, 1, 15, o.sim.groupsWithoutCard))
                return fail("--no-card needs port groups 1..15 separated by commas");
        } else if (a == "--password") {
            if (!need("digits")) return fail(r.error);
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return fail("--password needs digits");
            o.sim.password = value;
        } else if (a == "--clock-report" || a == "--presence-timeout" || a == "--silent-every" ||
                   a == "--silent-for" || a == "--close-every") {
            if (!numArg("seconds", 0, 1e6, d)) return fail(r.error);
            auto ms = static_cast<std::uint32_t>(std::llround(d * 1000));
            if (a == "--clock-report") o.sim.clockReportMs = ms;
            if (a == "--presence-timeout") o.sim.presenceTimeoutMs = ms;
            if (a == "--silent-every") o.sim.silentEveryMs = ms;
            if (a == "--silent-for") o.sim.silentForMs = ms;
            if (a == "--close-every") o.sim.closeEveryMs = ms;
        } else if (a == "--refuse" || a == "--slow" || a == "--ignore") {
            if (!need("a pattern")) return fail(r.error);
            if (!ValidPattern(value))
                return fail(a + " needs a pattern like '*45' or '*6000#' ('*', digits, '?', an optional final '#'), not '" +
                            value + "'");
            Misbehaviour m = a == "--refuse" ? Misbehaviour::Refuse
                             : a == "--slow" ? Misbehaviour::Slow
                                             : Misbehaviour::Ignore;
            o.sim.rules.push_back({value, m});
        } else if (a == "--slow-ms" || a == "--delay" || a == "--gap") {
            if (!intArg("milliseconds", 0, 600000, n)) return fail(r.error);
            if (a == "--slow-ms") o.sim.slowMs = static_cast<std::uint32_t>(n);
            if (a == "--delay") o.sim.answerDelayMs = static_cast<std::uint32_t>(n);
            if (a == "--gap") o.sim.frameGapMs = static_cast<std::uint32_t>(n);
        } else if (a == "--drop" || a == "--drop-in" || a == "--drop-out") {
            if (!numArg("a fraction 0..1", 0, 1, d)) return fail(r.error);
            if (a != "--drop-out") o.sim.dropIn = d;
            if (a != "--drop-in") o.sim.dropOut = d;
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    if (o.help) {
        r.ok = true;
        return r;
    }
    if (links == 0) return fail("choose a link: --udp PORT, --tcp PORT, --pty or --serial DEVICE");
    if (links > 1) return fail("choose only one link of --udp, --tcp, --pty and --serial");
    if ((o.sim.silentEveryMs > 0) != (o.sim.silentForMs > 0))
        return fail("--silent-every and --silent-for go together");
    if (o.sim.closeEveryMs > 0 && o.link.kind != LinkOptions::Kind::Tcp)
        return fail("--close-every needs a --tcp link");
    r.ok = true;
    return r;
}

}  // namespace halvern::pbxsim
