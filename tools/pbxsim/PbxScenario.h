#pragma once
// Scenario files of the emulated exchange: one event a line, each with its delay after the
// previous event, for repeatable demos and tests.
//
//   # delay(s)  event      arguments
//   0           out        PORT LINE NUMBER [ring=S] [talk=S] [noanswer] [farend]
//   1.5         account    ACCOUNT PORT LINE NUMBER [ring=S] [talk=S] [noanswer] [farend]
//   2           in         LINE CALLER|- [ring=P,P,..] [answer=PORT|none] [after=S] [talk=S] [farend]
//   0.5         internal   FROM TO [after=S] [talk=S] [noanswer]
//   0           store      PORT LINE NUMBER MINUTES
//   0           frame      HEX BYTES...
//   10          silent     SECONDS
//   0           drop       FRACTION
//   0           close
//   0           console    (wait until a console is there)
#include <cstdint>
#include <string>
#include <vector>

namespace halvern::pbxsim {

struct ScenarioEvent {
    std::uint32_t delayMs = 0;  // after the previous event
    std::string verb;
    std::vector<std::string> args;  // positional arguments
    std::vector<std::pair<std::string, std::string>> options;  // key=value and bare words
    int lineNo = 0;

    // The option's value, or `def` when absent.
    std::string Option(const std::string& key, const std::string& def = "") const;
    bool Flag(const std::string& key) const;
};

struct ScenarioParse {
    bool ok = false;
    std::string error;  // "LINE: reason"
    std::vector<ScenarioEvent> events;
};

ScenarioParse ParseScenario(const std::string& text);
// Reads and parses a file; an unreadable file gives ok = false and the reason.
ScenarioParse LoadScenarioFile(const std::string& path);

}  // namespace halvern::pbxsim
