#pragma once
// The programmable parameters of the emulated exchange, the programming commands that
// change them ("*...#" digit texts), and the parameter messages of an upload.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "PbxCodec.h"

namespace halvern::pbxsim {

// Functions of a leading digit in the number plan.
enum class DigitFunction { Extension = 0, FirstCode = 1, SecondCode = 2, ThirdCode = 3, OneKey = 4, Paused = 5 };

struct PlanEntry {
    DigitFunction function = DigitFunction::Paused;
    int length = 0;     // extension numbers: 2, 3 or 4 digits
    int firstLine = 0;  // second and third outgoing codes: first line 1..16
    bool operator==(const PlanEntry&) const = default;
};

struct ExtensionParams {
    std::string number;  // empty: the port has no number
    bool recording = false;
    bool listening = false;
    bool abbreviated = false;
    bool direct = false;  // direct outward dialling
    int group = 0;        // 0..9
    int lineLimit = 0;    // 0: any line; 1..16: only that line
    int timeLimit = 0;    // minutes, 0: none
    int class1 = 0;       // class codes as the exchange keeps them (0..13, see ClassCode)
    int class2 = 0;
};

struct LineParams {
    bool inService = true;
    bool recording = false;
    int group = 0;
    std::string ipPrefix;
    std::vector<int> dedicatedPorts;  // at most 4
    bool computerDuty = false;        // false: manual duty
    std::vector<int> ringPorts;       // at most 8, ports 1..128
    bool queued = false;              // ring extensions take calls in a queue
};

struct TimeSwitch {
    bool set = false;
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    int mode = 0;  // 0 manual duty, 1 computer duty
};

struct DaySwitch {
    bool set = false;
    int weekday = 0;  // 1 Monday .. 7 Sunday
    int mode = 0;
};

struct PbxParameters {
    PbxParameters() { FactoryReset(); }
    void FactoryReset();
    void RestoreNumbers();  // every port back to 8000 + port

    std::array<ExtensionParams, kExtPorts> ext;  // index port - 1
    std::array<LineParams, kCoLines> line;       // index line - 1
    std::array<PlanEntry, 10> plan;           // index leading digit
    // Prefix groups: index 1..9 the restricted (1..6) and permitted (7..9) groups, index
    // 10 the secret prefixes; index 0 unused.
    std::array<std::vector<std::string>, 11> prefixes;
    int dutyPort1 = 2, dutyPort2 = 3;  // attendant ports of computer duty
    int navMode = 0;                   // 0 off, 1 ring in turn, 2 ring all at once
    std::array<std::vector<int>, 10> navKeys;  // ports per key digit
    int flashMs = 760;
    bool delayedCharging = true;
    int chargeDelay = 10;
    int faxPort = 0;
    TimeSwitch time1, time2;
    DaySwitch day1, day2;
    std::string password;  // empty: any programming password unlocks

    // Port (1..240) showing the number, or 0.
    int PortOfNumber(std::string_view number) const;
    // Length of extension numbers beginning with the digit, or 0 when the digit does not
    // begin extension numbers.
    int ExtensionLength(char first) const;
};

// Class-of-service codes the exchange keeps: 0 none, 10 internal only, 1..9 prefix
// groups (grade 2..10), 12 hot line, 13 abbreviated dialling only.
int ClassCodeOfDigit(int digit);

// What a programming command asks of the exchange beyond its parameters.
enum class CommandEffect {
    None,
    Upload,          // send every parameter
    FactoryReset,    // parameters back to the factory state
    ClearStored,     // forget the stored call records
    ClockDate,       // date set: year, month, day, weekday in the values
    ClockTime,       // time set: hour, minute in the values
};

struct CommandResult {
    bool accepted = false;
    CommandEffect effect = CommandEffect::None;
    int values[4] = {0, 0, 0, 0};
    std::string what;  // short description for the trace, or why it was refused
};

// Checks a command text against the catalogue and applies it. A refused command changes
// nothing.
CommandResult ApplyCommand(PbxParameters& params, std::string_view text);

// The parameter messages of an upload: 0x2F, one message per value that differs from the
// factory state, the number plan, and 0x42.
std::vector<Bytes> UploadMessages(const PbxParameters& params);

}  // namespace halvern::pbxsim
