#pragma once
// The call in progress on one CO line as a state machine. The call tracker owns one per
// line and is the only one that moves it; everyone else gets values from it: the call so
// far (SoFar) for the deposit check, the finished CallRecord at the release.
//
//   Idle --Seize--> Seized --Digit--> Dialling --Answer / delay passed--> Talking
//   Idle --Ring--> Ringing --AnswerIncoming--> Talking
//   any --Release--> Idle (gives the call's record, at most once per call)
//
// Every field of a call starts empty at its seizure (or its incoming ring): nothing of the
// line's previous call is carried into the next one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CallRecord.h"
#include "NumberRating.h"
#include "board/LineInfo.h"

namespace halvern {

enum class CallPhase : std::uint8_t {
    Idle,      // no call: none yet, or the last one released
    Seized,    // an outgoing call took the line; no digit of the number yet
    Dialling,  // digits of the number are coming; not answered
    Ringing,   // an incoming call rings; nobody answered
    Talking,   // answered (or, with delayed charging, taken as answered after the delay)
};

// What a second of the board's clock did to a call.
enum class CallSecond : std::uint8_t {
    Nothing,
    Counted,         // a call in conversation: its duration grew
    TakenAsAnswered  // delayed charging: the unanswered call counts as answered from now
};

struct LiveCall {
    CallPhase phase = CallPhase::Idle;
    std::uint8_t spId = 0;  // the carrier of the line when the call began
    std::int32_t extIndex = 0;
    std::uint8_t numType = 0;
    bool isAccount = false;
    bool billDue = false;    // a record is made at the release
    bool billArmed = false;  // an answer makes the record due
    bool incoming = false;
    bool talking = false;
    bool dialStarted = false;
    bool isMobile = false;
    bool classified = false;  // the number's classification has been applied
    std::uint32_t startTick = 0;
    std::int32_t seconds = 0;
    std::string durationText;
    std::string callTime;
    std::string number;
    std::string ipPrefix;
    std::string city;
    std::string customer;
    std::string extNo;
    std::string userName;
    bool depositCheckOff = false;
    std::array<std::int32_t, 8> rungPorts{-1, -1, -1, -1, -1, -1, -1, -1};
    bool unanswered = false;

    // ---- transitions
    // An outgoing call seizes the line: from port `extIndex` (or under an account code,
    // extIndex then the account number - 1).
    void Seize(const LineConfig& line, int extIndex, bool account, std::string extNo, std::string userName,
               std::string callTime);
    // A dialled digit. The line's access digit before the number is dropped; the first
    // other digit starts the call's time. Returns false when the digit is not part of the
    // number (during a conversation).
    bool Digit(std::string digit, const LineConfig& line, std::uint32_t tick);
    // The far end answered an outgoing call.
    void Answer(std::uint32_t tick);
    // An incoming call rings on the line with the caller's number (may be empty).
    void Ring(const LineConfig& line, std::string number, std::string callTime);
    // The exchange rings `ports` (0-based, at most 8 kept) for this incoming call.
    void RingsAt(const std::vector<int>& ports);
    // Port `extIndex` answered the incoming call.
    void AnswerIncoming(int extIndex, std::string extNo, std::string userName, std::uint32_t tick);
    void StopDepositChecks() { depositCheckOff = true; }
    // One second of the board's clock at tick `now`; `chargingDelay` in seconds when calls
    // are taken as answered after a delay.
    CallSecond Second(std::uint32_t now, std::optional<int> chargingDelay);
    // Applies the classification of the number (an IP prefix found earlier stays when the
    // new classification has none).
    void Classify(NumberClass c);
    // The release of the call on CO line `line` (0..15): the call's record when one is due,
    // at most once per call and none without a number (a number not yet classified is
    // classified first by `classify`). The number stays until Recorded().
    template <typename ClassifyFn>
    std::optional<CallRecord> Release(int line, ClassifyFn&& classify) {
        if (billDue && !number.empty() && !classified) Classify(classify(number));
        return Release(line);
    }
    std::optional<CallRecord> Release(int line);
    // The released call's record has been taken: the line forgets its number.
    void Recorded() { number.clear(); }

    // The call so far on CO line `line` as a record (the deposit check prices it).
    CallRecord SoFar(int line) const;
};

}  // namespace halvern
