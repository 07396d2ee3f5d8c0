/*
 * Builds the halvern-pbxsim command line on a cli::CommandLine and fills a ProgramOptions from it.
 * Each option is registered with a help group and a callback or target field, and each callback
 * checks its own value and throws BadUsage on a bad one. Cross-option rules can only be judged
 * once every option has been seen, so the final app callback checks them: exactly one link, paired
 * silence settings, and --close-every only with TCP. The result of cl.Parse is returned unchanged,
 * so an empty optional means the simulator should run.
 */
#include "PbxOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "core/CommandLine.h"
#include "core/ExchangeLimits.h"
#include "core/TextUtil.h"

namespace halvern::pbxsim {

namespace {

using cli::BadUsage;

const char* const kUsage = "halvern-pbxsim LINK [OPTIONS]";

const char* const kIntro =
    "An emulated Halvern exchange. It answers the console's requests (link check, line states,\n"
    "programming commands, stored call records, alarms, cut-off, going offline), keeps its own\n"
    "parameters, stored call records and clock, and generates call traffic.";

const char* const kFooter =
    "On start it prints one line with its link (\"halvern-pbxsim: UDP 127.0.0.1:6000\",\n"
    "\"halvern-pbxsim: pty /dev/pts/5\"). It stops cleanly on SIGINT and SIGTERM.\n"
    "Exit status: 0 after a clean stop, 1 when the link cannot be opened, 2 for bad options\n"
    "or an unreadable scenario file.";

// Resets errno so that an overflow reported by strtod (ERANGE) can be told from an earlier error.
// The value is refused when it is empty, has trailing characters ("1.5x" stops at 'x') or is
// infinite or NaN, since strtod accepts "inf". Leading whitespace is still accepted by strtod.
bool ToDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return !errno && *end == 0 && std::isfinite(v);
}

// Parses into a local list first, so `out` is untouched when any item fails. Items are appended,
// so repeating the option adds more entries. With lo 1 and hi 16, "3, 5,16" gives 3, 5 and 16,
// while "3,0" is refused as a whole. The result is false when no item was read.
bool ToIntList(const std::string& s, int lo, int hi, std::vector<int>& out) {
    std::vector<int> list;
    for (const std::string& part : Split(s, ',')) {
        int v;
        if (!ParseInt(Trim(part), v) || v < lo || v > hi) return false;
        list.push_back(v);
    }
    out.insert(out.end(), list.begin(), list.end());
    return !list.empty();
}

// Accepts '*' followed by digits or '?', with '#' allowed only as the last character. "*9?0#"
// passes and "*4#5" fails. A lone "*" is valid.
bool ValidPattern(const std::string& p) {
    if (p.empty() || p[0] != '*') return false;
    for (std::size_t i = 1; i < p.size(); ++i) {
        char c = p[i];
        bool last = i + 1 == p.size();
        if (!((c >= '0' && c <= '9') || c == '?' || (c == '#' && last))) return false;
    }
    return true;
}

// A number with a fraction from `lo` to `hi`; `what` names it with its range.
CLI::Option& Real(cli::CommandLine& cl, const std::string& name, const std::string& valueName,
                  const std::string& what, double lo, double hi, const std::string& description,
                  std::function<void(double)> take) {
    // The lambda runs during Parse, after this function has returned, so it captures name, range
    // and sink by value. A value outside [lo, hi] is refused with the range text in the message.
    return cl.Value(cl.Root(), name, valueName, what, description,
                    [name, what, lo, hi, take = std::move(take)](const std::string& v) {
                        double d = 0;
                        if (!ToDouble(v, d) || d < lo || d > hi)
                            throw BadUsage(name + " needs " + what + ", not '" + v + "'");
                        take(d);
                    });
}

std::uint32_t Ms(double seconds) {
    // Rounds to the nearest millisecond: 0.0015 s gives 2 and 2.5 s gives 2500. Callers cap the
    // input at 1e6 s, which is 1e9 ms and fits in 32 bits.
    return static_cast<std::uint32_t>(std::llround(seconds * 1000));
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, const char* const* argv, ProgramOptions& o) {
    cli::CommandLine cl("halvern-pbxsim", kUsage, kIntro, kFooter);
    CLI::App& app = cl.Root();
    // Returns a setter that files an option under the named help section. It keeps a reference to
    // app, so it must not outlive this function.
    auto group = [&app](const char* name) { return [&app, name](CLI::Option& opt) { opt.group(name); }; };

    auto link = group("Link (exactly one)");
    // Every link callback writes o.link.kind. A second link option would overwrite it, but the
    // final callback counts link options and refuses more than one.
    CLI::Option& udp = cl.Number(app, "--udp", "PORT", "a port", 0, 65535,
                                 "listen on this UDP port and answer the console's address\n"
                                 "(0: a free port, shown in the start line)",
                                 [&o](std::int64_t n) {
                                     o.link.kind = LinkOptions::Kind::Udp;
                                     o.link.port = static_cast<std::uint16_t>(n);
                                 });
    link(udp);
    CLI::Option& tcp =
        cl.Number(app, "--tcp", "PORT", "a port", 0, 65535,
                  "listen on this TCP port; the console connects (one at a time)", [&o](std::int64_t n) {
                      o.link.kind = LinkOptions::Kind::Tcp;
                      o.link.port = static_cast<std::uint16_t>(n);
                  });
    link(tcp);
    // --pty is a plain flag bound to this local rather than a callback, so its link kind is
    // applied in the final callback.
    bool pty = false;
    CLI::Option& ptyOpt = cl.Flag(app, "--pty", "create a pseudo-terminal and print its device path", pty);
    link(ptyOpt);
    CLI::Option& serial = cl.Value(app, "--serial", "DEVICE", "a device", "use a serial device (see --baud)",
                                   [&o](const std::string& v) {
                                       o.link.kind = LinkOptions::Kind::Serial;
                                       o.link.device = v;
                                   });
    link(serial);
    // --bind and --baud only sit in the link help group. They do not count toward the one-link
    // rule and are accepted with any link.
    link(cl.Text(app, "--bind", "ADDRESS", "an address",
                 "local address for --udp and --tcp (default 127.0.0.1)", o.link.bindAddress));
    link(cl.Number(app, "--baud", "N", "a baud rate", 50, 4000000, "baud rate for --serial (default 1200)",
                   o.link.baud));

    auto traffic = group("Traffic");
    traffic(Real(cl, "--calls-per-minute", "N", "a rate of calls per minute (0..600)", 0, 600,
                 "random calls at this mean rate (default 0: none)",
                 [&o](double d) { o.sim.callsPerMinute = d; }));
    // The range covers the full unsigned 32-bit span, 0..4294967295.
    traffic(cl.Number(app, "--seed", "N", "a number", 0, 4294967295LL,
                      "seed of the random traffic, for repeatable runs (default 1)", o.sim.seed));
    traffic(cl.Text(app, "--scenario", "FILE", "a file",
                    "play a scenario file: one event a line with its delay in seconds\n"
                    "after the previous event (out, account, in, internal, store,\n"
                    "frame, silent, drop, close, console; see\n"
                    "tools/pbxsim/scenarios/demo.scn)",
                    o.scenarioFile));
    traffic(cl.Number(app, "--stored", "N", "a count", 0, 100000,
                      "start with N stored call records (0..100000)", o.sim.storedAtStart));
    traffic(cl.Value(app, "--access-digit", "D", "a digit or none",
                     "digit dialled first by some outgoing calls, or \"none\" (default 9)",
                     [&o](const std::string& v) {
                         if (v == "none")
                             o.sim.accessDigit.clear();
                         else if (v.size() == 1 && v[0] >= '0' && v[0] <= '9')
                             o.sim.accessDigit = v;
                         else
                             throw BadUsage("--access-digit needs one digit or none, not '" + v + "'");
                     }));
    traffic(cl.Number(app, "--alarm-answer", "PERCENT", "a percentage", 0, 100,
                      "alarm rings that the guest answers (default 100)", o.sim.alarmAnswerPercent));
    traffic(Real(cl, "--duration", "SECONDS", "seconds", 0, 1e7,
                 "stop by itself after this time (default: run until stopped)",
                 [&o](double d) { o.durationSeconds = d; }));

    auto state = group("Exchange state");
    // Repeating the option adds more lines, because ToIntList appends to linesOutOfService.
    state(cl.Value(app, "--out-of-service", "LINES", "lines", "lines reported out of service, e.g. 3,5,16",
                   [&o](const std::string& v) {
                       if (!ToIntList(v, 1, kCoLines, o.sim.linesOutOfService))
                           throw BadUsage("--out-of-service needs lines 1.." + std::to_string(kCoLines) +
                                          " separated by commas");
                   }));
    // Group numbers map to port ranges of 16: group 1 is ports 1..16 and group 15 is ports
    // 225..240.
    state(cl.Value(app, "--no-card", "GROUPS", "groups",
                   "port groups without an extension card; group n holds ports\n"
                   "16n-15 .. 16n, e.g. 15 for ports 225..240",
                   [&o](const std::string& v) {
                       if (!ToIntList(v, 1, 15, o.sim.groupsWithoutCard))
                           throw BadUsage("--no-card needs port groups 1..15 separated by commas");
                   }));
    state(cl.Value(app, "--password", "DIGITS", "digits",
                   "programming password that \"*01...#\" must give (default: any)",
                   [&o](const std::string& v) {
                       // Only a non-empty string of decimal digits is accepted. An empty password
                       // in SimConfig is treated elsewhere as "any password".
                       if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
                           throw BadUsage("--password needs digits");
                       o.sim.password = v;
                   }));
    state(Real(cl, "--clock-report", "SECONDS", "seconds", 0, 1e6,
               "report the exchange clock this often while a console is there\n"
               "(default 60, 0: never)",
               [&o](double d) { o.sim.clockReportMs = Ms(d); }));
    state(Real(cl, "--presence-timeout", "SECONDS", "seconds", 0, 1e6,
               "a console silent this long counts as gone (default 60, 0: never);\n"
               "calls made without a console become stored call records",
               [&o](double d) { o.sim.presenceTimeoutMs = Ms(d); }));

    auto faults = group("Misbehaviour and faults");
    // Called immediately three times, so capturing by reference is fine here. The inner callback
    // runs later during Parse and therefore copies name and m. Each use appends one rule, in the
    // order the options arrive.
    auto rule = [&](const std::string& name, Misbehaviour m, const std::string& description) {
        faults(cl.Value(app, name, "PATTERN", "a pattern", description, [&o, name, m](const std::string& v) {
            if (!ValidPattern(v))
                throw BadUsage(name +
                               " needs a pattern like '*45' or '*6000#' ('*', digits, '?', an optional final "
                               "'#'), not '" +
                               v + "'");
            o.sim.rules.push_back({v, m});
        }));
    };
    rule("--refuse", Misbehaviour::Refuse, "refuse programming commands matching PATTERN (repeatable)");
    rule("--slow", Misbehaviour::Slow, "answer 2, then 1 after --slow-ms (repeatable)");
    rule("--ignore", Misbehaviour::Ignore,
         "do not answer matching commands at all (repeatable)\n"
         "PATTERN is the start of a command text, '?' matches any one\n"
         "character, and a pattern ending with '#' must match whole:\n"
         "--refuse '*45' --slow '*6000#' --ignore '*9?0#'");
    faults(cl.Number(app, "--slow-ms", "MS", "milliseconds", 0, 600000,
                     "delay of the final answer of slow commands (default 3000)", o.sim.slowMs));
    faults(Real(cl, "--drop", "FRACTION", "a fraction 0..1", 0, 1,
                "lose this fraction of frames in both directions (0..1)",
                [&o](double d) { o.sim.dropIn = o.sim.dropOut = d; }));
    faults(Real(cl, "--drop-in", "FRACTION", "a fraction 0..1", 0, 1,
                "lose this fraction of the console's frames", [&o](double d) { o.sim.dropIn = d; }));
    faults(Real(cl, "--drop-out", "FRACTION", "a fraction 0..1", 0, 1,
                "lose this fraction of the exchange's frames", [&o](double d) { o.sim.dropOut = d; }));
    faults(cl.Number(app, "--delay", "MS", "milliseconds", 0, 600000,
                     "delay every answer to a console request", o.sim.answerDelayMs));
    faults(Real(cl, "--silent-every", "SECONDS", "seconds", 0, 1e6,
                "go silent periodically (needs --silent-for)",
                [&o](double d) { o.sim.silentEveryMs = Ms(d); }));
    faults(Real(cl, "--silent-for", "SECONDS", "seconds", 0, 1e6, "length of each silence",
                [&o](double d) { o.sim.silentForMs = Ms(d); }));
    faults(Real(cl, "--close-every", "SECONDS", "seconds", 0, 1e6, "close the TCP connection periodically",
                [&o](double d) { o.sim.closeEveryMs = Ms(d); }));
    faults(cl.Number(app, "--gap", "MS", "milliseconds", 0, 600000,
                     "spacing between frames sent (default 2; 0: back to back)", o.sim.frameGapMs));

    auto output = group("Output");
    output(cl.Flag(app, "--trace",
                   "print every frame in hex with its direction (RX from the\n"
                   "console, TX to it) and what the exchange did",
                   o.trace));
    // Moves the built-in help flag into the Output section of the help text.
    app.get_help_ptr()->group("Output");

    // Runs after every option has been stored. count() reports how many times each link option
    // appeared, so giving "--udp 1 --udp 2" already counts as two links.
    app.callback([&] {
        const std::size_t links = udp.count() + tcp.count() + ptyOpt.count() + serial.count();
        // Applied before the count checks. If --pty is combined with another link, the run is
        // refused anyway because the count exceeds one.
        if (pty) o.link.kind = LinkOptions::Kind::Pty;
        if (links == 0) throw BadUsage("choose a link: --udp PORT, --tcp PORT, --pty or --serial DEVICE");
        if (links > 1) throw BadUsage("choose only one link of --udp, --tcp, --pty and --serial");
        // Both silence options must be set or both left at zero. One without the other would give
        // either no period or no length.
        if ((o.sim.silentEveryMs > 0) != (o.sim.silentForMs > 0))
            throw BadUsage("--silent-every and --silent-for go together");
        // This is checked after the pty kind has been applied, so --pty with --close-every is also
        // refused.
        if (o.sim.closeEveryMs > 0 && o.link.kind != LinkOptions::Kind::Tcp)
            throw BadUsage("--close-every needs a --tcp link");
    });
    return cl.Parse(argc, argv);
}

}  // namespace halvern::pbxsim
