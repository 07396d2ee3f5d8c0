#pragma once
// The host command interpreter: a frame from the hotel host is matched against the six
// command templates of the settings, its fields are taken out by the template, the command
// is carried out (classes of service through programming commands, a wake-up alarm rung at
// once, deposit control on or off in t_ext) and the reply built from the success or failure
// template is queued for the host. The host link's text is in the host encoding; inside,
// everything is UTF-8.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"

namespace halvern {

class TMyAccess;

// The host command templates, in the order of TDbSetting::hostCommands.
inline constexpr int kCmdExtGrade = 0;
inline constexpr int kCmdClock = 1;
inline constexpr int kCmdDepositOn = 2;
inline constexpr int kCmdDepositOff = 3;
inline constexpr int kCmdTroubleOn = 4;
inline constexpr int kCmdTroubleOff = 5;
static_assert(kCmdTroubleOff + 1 == kHostCommandCount);

// The fields taken from one host frame, in order.
struct HostField {
    std::string name;
    std::string value;
};
using HostFields = std::vector<HostField>;

// The value of the first field called `name`, without leading and trailing characters of
// code 32 or less; empty when there is none.
std::string HostFieldValue(const HostFields& fields, std::string_view name);

// The first command (0..5) whose template, up to its first "[", begins the text; -1 for none.
int MatchHostCommand(const std::array<TCmdFormat, kHostCommandCount>& commands, std::string_view text);

// Walks the command template and the text together and takes out the fields. A fixed
// width counts bytes of `encoding`; a field of variable width runs up to the character that
// follows it in the template. Parsing stops where the literal text does not match.
HostFields ParseHostFields(std::string_view commandTemplate, std::string_view text, const std::string& encoding);

// The reply from a success or failure template: literal text, "[CRLF]", and fields by
// name; a field with a width is right-aligned in four places.
std::string BuildHostReply(std::string_view replyTemplate, const HostFields& fields, const std::string& encoding);

// The programming command that sets the first class of service from a host class code
// (0..12) of extension `ext`; the second class is set only for codes 1..10.
std::string FirstGradeCommand(const std::string& ext, int grade);
std::string SecondGradeCommand(const std::string& ext, int grade);

class HostInterpreter {
public:
    HostInterpreter(TMyAccess& db, const TDbSetting& settings, std::string encoding);

    // One host frame (head and tail included) from the host ring.
    void InterpretHostFrame(const std::uint8_t* bytes, int count);

    // Sends a programming command and waits for its acknowledgement.
    std::function<bool(const std::string& command)> sendPbxCommand;
    // Rings the extension's wake-up alarm now (first alarm command, logged); true when the
    // exchange acknowledged it.
    std::function<bool(const std::string& extno)> sendAlarm;
    // The port index (0..239) that shows an extension number.
    std::function<std::optional<int>(const std::string& extno)> findPort;
    // Arms the second alarm command of port 1..240 for 180 seconds later.
    std::function<void(int port, const std::string& extno)> armReRing;
    // Queues a reply frame on a channel (the host's TCP connection, 3).
    std::function<bool(int channel, const std::vector<std::uint8_t>& frame)> queueFrame;

    // What the last frame did, for the headless console's output and the tests.
    struct Outcome {
        int command = -1;  // -1: no template matched
        bool success = false;
        std::string reply;  // UTF-8; empty when nothing was queued
    };
    const Outcome& Last() const { return last_; }

private:
    bool ExtGrade(const HostFields& f);
    bool Clock(const HostFields& f);
    bool DepositOn(const HostFields& f);
    bool DepositOff(const HostFields& f);
    // The extension number of the EXT field without its leading zeros; nothing when it is
    // not a number of an extension in t_ext.
    std::optional<std::string> Extension(const HostFields& f, bool mustExist);

    TMyAccess& db_;
    const TDbSetting& settings_;
    std::string encoding_;
    Outcome last_;
};

}  // namespace halvern
