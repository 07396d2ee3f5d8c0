/*
 * Turns each call-progress, line-state and answer message from the exchange into changes of the
 * board cells, the per-line records and the shared dialogue flags. Register binds each message
 * code to one handler. Each handler reads its parameters from frame byte 2 on, ignores the message
 * when a port (1..240), line (1..16) or key is out of range, and shifts these one-based numbers to
 * zero-based board indexes. An outgoing call runs Seizure or AccountCall, then Digit,
 * OutgoingAnswered and Released or FarEndReleased; an incoming call runs IncomingCall, Ringing,
 * IncomingAnswered and a release. The accounting steps go to the classifyNumber, checkDeposit and
 * recordCall callbacks, and each is skipped while unset.
 */
#include "CallProgressDecoder.h"

#include <fmt/format.h>

#include "DialogueFlags.h"
#include "UnitCommAPI.h"
#include "console/BoardModel.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "core/UnitPublic.h"

namespace halvern {

// Decodes one packed byte, high nibble first. 0x3A gives "3" then "0", so "30". 0x50 gives "5",
// since a zero low nibble adds nothing. 0x0A gives "", since a zero high nibble empties the whole
// byte. Nibbles 11 and 12 add nothing, and 13 to 15 are written as their decimal numbers.
std::string BcdDigits(std::uint8_t b) {
    int hi = b >> 4, lo = b & 0x0F;
    if (hi == 0) return {};
    auto one = [](int n) -> std::string {
        if (n == 10) return "0";
        if (n == 11 || n == 12) return {};
        return std::to_string(n);
    };
    std::string r = one(hi);
    if (lo != 0) r += one(lo);
    return r;
}

namespace {
bool PortOk(int p) { return p >= 1 && p <= 240; }
bool LineOk(int l) { return l >= 1 && l <= 16; }
// Key codes of the Digit message: 1 to 9 stand for themselves, 10 for '0', 11 for '*' and 12 for
// '#'.
std::string KeyText(int key) {
    if (key == 10) return "0";
    if (key == 11) return "*";
    if (key == 12) return "#";
    return std::to_string(key);
}
}  // namespace

CallProgressDecoder::CallProgressDecoder(EventLoop& loop, TMyAccess& db, BoardModel& board, DialogueFlags& flags)
    : loop_(loop), db_(db), board_(board), flags_(flags) {}

void CallProgressDecoder::Register(TCommAPI& comm) {
    // Wraps a member-function pointer in a handler that captures this, so the decoder must outlive
    // every handler it sets on comm.
    auto bind = [this, &comm](std::uint8_t code, void (CallProgressDecoder::*m)(const ReceivedFrame&)) {
        comm.SetHandler(code, [this, m](const ReceivedFrame& f) { (this->*m)(f); });
    };
    bind(0x10, &CallProgressDecoder::OffHook);
    bind(0x11, &CallProgressDecoder::InternalCall);
    bind(0x12, &CallProgressDecoder::BusyTone);
    bind(0x13, &CallProgressDecoder::Idle);
    bind(0x15, &CallProgressDecoder::Seizure);
    bind(0x16, &CallProgressDecoder::Digit);
    bind(0x17, &CallProgressDecoder::Released);
    bind(0x18, &CallProgressDecoder::IncomingCall);
    bind(0x19, &CallProgressDecoder::IncomingAnswered);
    bind(0x1A, &CallProgressDecoder::Ringing);
    bind(0x20, &CallProgressDecoder::LinkAnswer);
    bind(0x21, &CallProgressDecoder::LineStates);
    bind(0x23, &CallProgressDecoder::CommandAck);
    bind(0x24, &CallProgressDecoder::NoMoreDepositChecks);
    bind(0x4F, &CallProgressDecoder::AccountCall);
    bind(0x61, &CallProgressDecoder::OutgoingAnswered);
    bind(0x64, &CallProgressDecoder::OfflineAnswer);
    bind(0xA0, &CallProgressDecoder::FarEndReleased);
}

void CallProgressDecoder::OffHook(const ReceivedFrame& f) {
    if (PortOk(f.Byte(2))) board_.SetExtState(f.Byte(2) - 1, 9, "");
}
void CallProgressDecoder::BusyTone(const ReceivedFrame& f) {
    if (PortOk(f.Byte(2))) board_.SetExtState(f.Byte(2) - 1, 8, "");
}
void CallProgressDecoder::Idle(const ReceivedFrame& f) {
    if (PortOk(f.Byte(2))) board_.SetExtState(f.Byte(2) - 1, 7, "");
}

void CallProgressDecoder::InternalCall(const ReceivedFrame& f) {
    int a = f.Byte(2), b = f.Byte(3);
    if (!PortOk(a) || !PortOk(b)) return;
    // Each side of the internal call shows the other side's extension number, so both ports must
    // be valid before either cell changes.
    board_.SetExtState(a - 1, 13, "[内部通话] [" + board_.ExtNumberText(b - 1) + "]");
    board_.SetExtState(b - 1, 13, "[内部通话] [" + board_.ExtNumberText(a - 1) + "]");
}

void CallProgressDecoder::ShowLineInfo(int line, const char* type) {
    TLineInfo& r = board_.Line(line);
    std::string ext = r.extNo;
    // The extension text is extNo followed by the user name in brackets, or extNo alone when there
    // is no name.
    if (!r.userName.empty()) ext += " [" + r.userName + "]";
    board_.SetCoInfo(line, r.number, type, r.durationText, r.city, r.customer, ext);
}

// Resets the line record for a new outgoing call so that nothing carries over from the previous
// call. Billing is armed but not due; OutgoingAnswered makes it due. An account call is named by
// its two-digit account number (7 gives 07) and has no user name. An extension call takes the
// cell's number and name and is the only kind that clears depositCheckOff.
void CallProgressDecoder::StartOutgoing(int line, int cellIndex, bool account, int accountNo) {
    board_.SetExtState(cellIndex, 10, "[拨外线] [" + std::to_string(line + 1) + "线]");
    board_.SetCoState(line, 3, "");
    TLineInfo& r = board_.Line(line);
    r.billArmed = true;
    r.isAccount = account;
    r.billDue = r.dialStarted = r.incoming = r.talking = r.isMobile = false;
    if (!account) r.depositCheckOff = false;
    r.number.clear();
    r.ipPrefix.clear();
    r.city.clear();
    r.customer.clear();
    r.seconds = 0;
    r.durationText = "00:00";
    r.extIndex = cellIndex;
    r.callTime = FormatDateTime(loop_.Now());
    if (account) {
        r.extNo = fmt::format("账号{:02}", accountNo);
        r.userName.clear();
    } else {
        r.extNo = board_.ExtNumberText(cellIndex);
        r.userName = board_.ExtNameText(cellIndex);
    }
    ShowLineInfo(line, "去电");
}

void CallProgressDecoder::Seizure(const ReceivedFrame& f) {
    int port = f.Byte(2), line = f.Byte(3);
    if (!PortOk(port) || !LineOk(line)) return;
    StartOutgoing(line - 1, port - 1, false, 0);
    // The deposit check runs once at seizure, before any digit, and its result is not used here.
    if (checkDeposit) checkDeposit(line - 1);
}

void CallProgressDecoder::AccountCall(const ReceivedFrame& f) {
    int account = f.Byte(2), line = f.Byte(3);
    if (account < 1 || account > 99 || !LineOk(line)) return;
    StartOutgoing(line - 1, account - 1, true, account);
}

void CallProgressDecoder::Digit(const ReceivedFrame& f) {
    int line = f.Byte(2), key = f.Byte(3);
    if (!LineOk(line) || key < 1 || key > 12) return;
    int i = line - 1;
    TLineInfo& r = board_.Line(i);
    std::string digit = KeyText(key);
    // Until the first key that differs from the line's access code, every key equal to it is
    // dropped. The first other key starts dialling and records the start tick. With accessCode
    // "9", the keys 9, 9, 5 give the number "5".
    if (!r.dialStarted) {
        if (digit != r.accessCode) {
            r.dialStarted = true;
            r.startTick = loop_.TickCount();
        } else {
            digit.clear();  // the line's access digit is not part of the number
        }
    }
    // Keys pressed after the call is answered are not added to the number.
    if (r.talking) return;
    r.number += digit;
    // Past six digits, each further digit asks for classification while no city is known. It also
    // asks for a deposit check until NoMoreDepositChecks sets depositCheckOff.
    if (r.number.size() > 6) {
        if (r.city.empty() && classifyNumber) classifyNumber(i);
        if (!r.depositCheckOff && checkDeposit) checkDeposit(i);
    }
    // extIndex is -1 for an incoming call, so only outgoing calls update an extension hint.
    if (r.extIndex >= 0) board_.SetExtHint(r.extIndex, "[拨外线] [" + std::to_string(line) + "线] [" + r.number + "]");
    ShowLineInfo(i, "去电");
}

void CallProgressDecoder::Released(const ReceivedFrame& f) {
    int line = f.Byte(2);
    if (!LineOk(line)) return;
    TLineInfo& r = board_.Line(line - 1);
    r.dialStarted = false;
    r.talking = false;
    board_.SetCoState(line - 1, 1, "");
    if (recordCall) recordCall(line - 1, true);
}

// Same as Released except that the CO state shown is 2 instead of 1.
void CallProgressDecoder::FarEndReleased(const ReceivedFrame& f) {
    int line = f.Byte(2);
    if (!LineOk(line)) return;
    TLineInfo& r = board_.Line(line - 1);
    r.dialStarted = false;
    r.talking = false;
    board_.SetCoState(line - 1, 2, "");
    if (recordCall) recordCall(line - 1, true);
}

void CallProgressDecoder::IncomingCall(const ReceivedFrame& f) {
    int line = f.Byte(2);
    if (!LineOk(line)) return;
    int i = line - 1;
    TLineInfo& r = board_.Line(i);
    std::string number;
    // The caller digits run from byte 3 to the byte before the tail, one digit per byte, with 10
    // meaning '0'.
    for (int b = 3; b <= f.count - 2; ++b) {
        int d = f.Byte(b);
        number += d == 10 ? "0" : std::to_string(d);
    }
    // With caller-ID filtering on and a one-character access code, one leading copy of that code
    // is removed: access code "9" turns "9123456" into "123456".
    if (r.filterCallerId && !number.empty() && !r.accessCode.empty() && number.compare(0, 1, r.accessCode, 0, 1) == 0 &&
        r.accessCode.size() == 1)
        number.erase(0, 1);
    // An incoming call is due for billing from the start and belongs to no extension until it is
    // answered. rungPorts is cleared so that Ringing can fill it.
    r.billArmed = r.billDue = r.incoming = true;
    r.depositCheckOff = false;
    r.seconds = 0;
    r.durationText = "00:00";
    r.extIndex = -1;
    r.extNo.clear();
    r.userName.clear();
    r.city.clear();
    r.callTime = FormatDateTime(loop_.Now());
    r.number = number;
    r.unanswered = true;
    r.rungPorts.fill(-1);
    if (classifyNumber) classifyNumber(i);
    board_.SetCoState(i, 4, "");
    ShowLineInfo(i, "来电");
}

void CallProgressDecoder::IncomingAnswered(const ReceivedFrame& f) {
    int line = f.Byte(2), port = f.Byte(3);
    if (!LineOk(line) || !PortOk(port)) return;
    int i = line - 1;
    TLineInfo& r = board_.Line(i);
    // Only the first answer sets talking and startTick. A later answer by another port moves the
    // call to that port but keeps the original start time.
    if (!r.talking) {
        r.talking = true;
        r.startTick = loop_.TickCount();
    }
    r.unanswered = false;
    r.extIndex = port - 1;
    r.extNo = board_.ExtNumberText(port - 1);
    r.userName = board_.ExtNameText(port - 1);
    board_.SetCoState(i, 5, "");
    ShowLineInfo(i, "来电");
    board_.SetExtState(port - 1, 14, "[接听外线] [" + r.number + "]");
}

void CallProgressDecoder::Ringing(const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2))) return;
    int last = f.count - 2;  // the byte before the tail
    int p = -1;
    for (int b = 3; b <= last; ++b)
        if (f.Byte(b) == 0xF3) {
            p = b;
            break;
        }
    // Without the separator there are no digits: every parameter byte is a port.
    int portsEnd = p < 0 ? last + 1 : p;
    // When byte 0xF4 follows the separator, the digits start two bytes after that 0xF4 byte, for
    // example at byte 7 when the separator is at byte 4.
    int digitsStart = p < 0 ? last + 1 : (f.Byte(p + 1) == 0xF4 ? p + 3 : p + 1);
    std::string number;
    for (int b = digitsStart; b <= last; ++b) number += BcdDigits(f.Byte(b));
    int found = -1;
    // Only numbers longer than four digits are matched to a CO line. The first line holding the
    // same number is marked unanswered and records the ports that are ringing.
    if (number.size() > 4) {
        for (int l = 0; l < 16; ++l)
            if (board_.Line(l).number == number) {
                found = l;
                board_.Line(l).unanswered = true;
                break;
            }
    }
    // The check for exactly "0009" comes before the zero stripping, so that number stays whole.
    // Its ports get state 12 instead of the ringing text.
    bool alarm = number == "0009";
    if (!alarm && number.size() <= 4) number = StripLeadingZeros(number);
    size_t next = 0;
    for (int b = 2; b < portsEnd; ++b) {
        int port = f.Byte(b);
        if (!PortOk(port)) continue;
        if (alarm) {
            board_.SetExtState(port - 1, 12, "");
            continue;
        }
        board_.SetExtState(port - 1, 11, "[响铃] [" + number + "]");
        // Up to eight valid ports are stored in order. The loop below sets the remaining slots to
        // -1, so no port from an earlier ring remains.
        if (found >= 0 && next < 8) board_.Line(found).rungPorts[next++] = port - 1;
    }
    if (found >= 0)
        for (; next < 8; ++next) board_.Line(found).rungPorts[next] = -1;
}

void CallProgressDecoder::LinkAnswer(const ReceivedFrame&) { flags_.LinkAlive = true; }
void CallProgressDecoder::CommandAck(const ReceivedFrame& f) {
    // The code is stored before the flag, so a request that sees AckReceived reads the new code.
    flags_.AckCode = f.Byte(2);
    flags_.AckReceived = true;
}
void CallProgressDecoder::OfflineAnswer(const ReceivedFrame&) { flags_.OfflineAcknowledged = true; }

void CallProgressDecoder::NoMoreDepositChecks(const ReceivedFrame& f) {
    int line = f.Byte(2);
    // Stops the repeated deposit checks in Digit until a new extension call or incoming call on
    // this line clears the flag.
    if (LineOk(line)) board_.Line(line - 1).depositCheckOff = true;
}

void CallProgressDecoder::OutgoingAnswered(const ReceivedFrame& f) {
    int line = f.Byte(2);
    if (!LineOk(line)) return;
    TLineInfo& r = board_.Line(line - 1);
    // Unlike IncomingAnswered, every answer message here restarts startTick.
    r.startTick = loop_.TickCount();
    r.talking = true;
    r.billDue = r.billArmed;
    if (r.extIndex >= 0) board_.SetExtHint(r.extIndex, "[通话中] [" + std::to_string(line) + "线] [" + r.number + "]");
    board_.SetCoHint(line - 1, "[通话中]");
}

void CallProgressDecoder::LineStates(const ReceivedFrame& f) {
    flags_.StatesReceived = true;
    std::vector<std::pair<std::string, TParams>> batch;
    // Bytes 2..5 carry the 16 lines in their low four bits. For example, bit 2 of byte 3 is line
    // (3-2)*4+2+1 = 7. A set bit writes coon 0 and CO state 0; a clear bit writes coon 1 and state
    // 1.
    for (int i = 2; i <= 5; ++i)
        for (int b = 0; b < 4; ++b) {
            int line = (i - 2) * 4 + b + 1;
            bool out = (f.Byte(i) >> b) & 1;
            batch.push_back({"update t_co set coon=? where cid=?", {out ? 0 : 1, line}});
            board_.SetCoState(line - 1, out ? 0 : 1, "");
            // Calling PumpOnce(0) after each line and after each port group lets the event loop do
            // other work during the update.
            loop_.PumpOnce(0);
        }
    for (int i = 6; i <= 9; ++i)
        for (int b = 0; b < 4; ++b) {
            int g = (i - 6) * 4 + b;
            bool noCard = (f.Byte(i) >> b) & 1;
            // Group g covers ports 16g+1 to 16g+16. Group 15 (ports 241..256) lies past the
            // 240-port limit and changes nothing.
            for (int port = 16 * g + 1; port <= 16 * g + 16 && port <= 240; ++port) {
                batch.push_back({"update t_ext set connected=? where eid=?", {noCard ? 0 : 1, port}});
                board_.SetExtState(port - 1, noCard ? 6 : 7, "");
            }
            loop_.PumpOnce(0);
        }
    // All 256 rows are written in one batch after the board shows them, and then onStatesApplied
    // is called.
    db_.ExecBatchParams(batch);
    if (onStatesApplied) onStatesApplied();
}

}  // namespace halvern
