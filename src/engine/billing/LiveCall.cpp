/*
 * Implements the state machine for the call on one line. Seize or Ring resets every field and
 * starts a call, and Digit builds the dialled number. Answer, AnswerIncoming or the charging delay
 * in Second moves the call to Talking, and Release returns it to Idle. An outgoing call sets
 * billArmed at seizure, and billArmed becomes billDue only when the call is answered. An incoming
 * call is due from its ring. Release hands out a record at most once by clearing both flags.
 */
#include "LiveCall.h"

#include <utility>

namespace halvern {

void LiveCall::Seize(const LineConfig& line, int port, bool account, std::string ext, std::string user,
                     std::string when) {
    *this = LiveCall{};
    phase = CallPhase::Seized;
    spId = line.spId;
    billArmed = true;
    isAccount = account;
    durationText = "00:00";
    extIndex = port;
    callTime = std::move(when);
    extNo = std::move(ext);
    userName = std::move(user);
}

bool LiveCall::Digit(std::string digit, const LineConfig& line, std::uint32_t tick) {
    if (!dialStarted) {
        // The access digit is dropped only before dialling starts; e.g. with access "9", the
        // digits 9, 1, 9 give the number "19".
        if (digit != line.accessCode) {
            dialStarted = true;
            startTick = tick;
            if (!talking) phase = CallPhase::Dialling;
        } else {
            digit.clear();  // the line's access digit is not part of the number
        }
    }
    // Digits after the answer are never appended, but the dial-start check above still runs for
    // them.
    if (talking) return false;
    number += digit;
    return true;
}

void LiveCall::Answer(std::uint32_t tick) {
    phase = CallPhase::Talking;
    startTick = tick;
    talking = true;
    // An outgoing call becomes billable here, or through the charging delay, and only if Seize
    // armed it.
    billDue = billArmed;
}

void LiveCall::Ring(const LineConfig& line, std::string caller, std::string when) {
    // With caller-ID filtering and a one-character access code, one leading copy of that code is
    // stripped from the caller's number.
    if (line.filterCallerId && !caller.empty() && line.accessCode.size() == 1 &&
        caller[0] == line.accessCode[0])
        caller.erase(0, 1);
    *this = LiveCall{};
    phase = CallPhase::Ringing;
    spId = line.spId;
    // An incoming call is due from the ring, so an unanswered one still yields a record marked
    // unanswered.
    billArmed = billDue = incoming = true;
    durationText = "00:00";
    extIndex = -1;
    callTime = std::move(when);
    number = std::move(caller);
    unanswered = true;
}

void LiveCall::RingsAt(const std::vector<int>& ports) {
    unanswered = true;
    size_t next = 0;
    for (int port : ports)
        if (next < rungPorts.size()) rungPorts[next++] = port;
    for (; next < rungPorts.size(); ++next) rungPorts[next] = -1;
}

void LiveCall::AnswerIncoming(int port, std::string ext, std::string user, std::uint32_t tick) {
    phase = CallPhase::Talking;
    // A call that is already talking keeps its startTick, so a later answer does not restart the
    // duration.
    if (!talking) {
        talking = true;
        startTick = tick;
    }
    unanswered = false;
    extIndex = port;
    extNo = std::move(ext);
    userName = std::move(user);
}

CallSecond LiveCall::Second(std::uint32_t now, std::optional<int> chargingDelay) {
    if (talking) {
        // Unsigned subtraction survives a tick wraparound; e.g. start 1000 and now 62500 give 61
        // seconds.
        seconds = static_cast<std::int32_t>((now - startTick) / 1000);
        durationText = DurationText(seconds);
        return CallSecond::Counted;
    }
    if (dialStarted && chargingDelay &&
        (now - startTick) / 1000 > static_cast<std::uint32_t>(*chargingDelay)) {
        startTick = now;
        talking = true;
        billDue = billArmed;
        phase = CallPhase::Talking;
        return CallSecond::TakenAsAnswered;
    }
    return CallSecond::Nothing;
}

void LiveCall::Classify(NumberClass c) {
    // An empty new IP prefix keeps the one already found, while the other fields are always
    // overwritten.
    if (!c.ipPrefix.empty()) ipPrefix = std::move(c.ipPrefix);
    isMobile = c.isMobile;
    numType = c.numType;
    city = std::move(c.city);
    classified = true;
}

CallRecord LiveCall::SoFar(int line) const {
    CallRecord c;
    c.incoming = incoming;
    c.account = isAccount;
    c.unanswered = unanswered;
    c.coIndex = line;
    c.extIndex = extIndex;
    c.spId = spId;
    c.number = number;
    c.ipPrefix = ipPrefix;
    c.city = city;
    c.numType = numType;
    c.isMobile = isMobile;
    c.extNo = extNo;
    c.userName = userName;
    c.callTime = callTime;
    c.durationText = durationText;
    c.seconds = seconds;
    c.rungPorts = rungPorts;
    return c;
}

std::optional<CallRecord> LiveCall::Release(int line) {
    phase = CallPhase::Idle;
    dialStarted = false;
    talking = false;
    // At most one record per call, and none without a number.
    if (!billDue) return std::nullopt;
    billDue = false;
    billArmed = false;
    // The flags are already cleared here, so a call without a number is consumed without producing
    // a record.
    if (number.empty()) return std::nullopt;
    return SoFar(line);
}

}  // namespace halvern
