#pragma once
// The deposit check of an outgoing call: an extension whose deposit would not pay for the
// call 35 seconds ahead is cut off by the exchange.
#include <cstdint>
#include <functional>
#include <vector>

#include "billing/CallRecord.h"

namespace halvern {

class NumberRating;
class TMyAccess;
struct TDbSetting;

class DepositCheck {
public:
    using QueueFrameFn = std::function<void(int channel, std::vector<std::uint8_t> frame)>;
    // The call so far on a CO line (0..15), as the call tracker tells it.
    using CallOfLineFn = std::function<CallRecord(int line)>;

    DepositCheck(TMyAccess& db, const TDbSetting& settings, CallOfLineFn callOfLine, NumberRating& rating);

    // Deposit check of the outgoing call on CO line `line` (0..15). Returns true when the
    // balance is short; the cut-off frame is then queued for the exchange.
    bool CheckDeposit(int line);

    // The cut-off frame for port 1..240: FE 24 port FB.
    static std::vector<std::uint8_t> CutOffFrame(int port);

    QueueFrameFn queueFrame;  // puts a frame into the link manager's send ring

private:
    TMyAccess& db_;
    const TDbSetting& settings_;
    CallOfLineFn callOfLine_;
    NumberRating& rating_;
};

}  // namespace halvern
