#pragma once
// The sheet "外线参数": one line from its row, the all-line row, copying ring extensions
// and the computer-duty attendants.
#include <array>
#include <optional>
#include <string>

#include "ProgramSession.h"
#include "tables/CoTable.h"

namespace halvern {

// The values of one CO line as SetCoLineParams sends them.
struct CoLineParams {
    int index = 0;  // 0..15
    int spId = 1;   // carrier code 1..5
    std::string accessCode;
    bool filter = false;
    bool inService = true;
    bool recording = false;
    int group = 0;
    std::string ipPrefix;
    std::array<std::string, 4> dedicated;
    int dutyMode = 0;  // 0 manual, 1 computer duty
    bool queue = false;
    std::array<std::string, 8> ring;
};

class CoProgramming {
public:
    explicit CoProgramming(ProgramSession& session) : s_(session) {}

    // True when every command was accepted and its value stored (a failed read or write:
    // false, the reason in the session's DbFailure).
    bool SetCoLineParams(FailedCommandList* list, const CoLineParams& p, bool offline);
    // A queued line reports its first ring port with the top bit set (0x35), so the
    // extension of port 128 cannot ring first in a queue: the message for such a line, or
    // nothing when it may be sent. A failed read is the message.
    std::optional<std::string> CheckQueuedRing(const CoLineParams& p);
    // One line from its row: the failed list emptied, progress shown, the line programmed.
    bool SendCoLine(const CoLineParams& p, bool offline);
    // The row's "设置": SendCoLine in the window's mode, the board's CO cell when online,
    // the result message.
    bool RunCoLine(const CoLineParams& p);
    // The line's stored values (index 0..15; a line without a row gives the defaults), or
    // the failure of the read.
    Result<CoLineParams> ReadCoLine(int index);
    // The same for a window: a failed read is shown as a warning and gives the defaults.
    CoLineParams CoLineFromDatabase(int index);

    // ---- the all-line row
    bool SetAllLinesInService(bool on);
    bool SetAllCoRecording(bool on);
    bool SetAllCoGroup(int group);
    bool SetAllCoIpPrefix(const std::string& prefix);
    bool SetAllCoDuty(int mode);
    // Console-only values: stored, no command; a refused write is shown as a warning (false).
    bool SetAllCoCarrier(int spId);
    bool SetAllCoAccessDigit(const std::string& digit);
    bool SetAllCoFilter(bool on);
    bool ClearAllDedicated();
    // Copies the source row's ring extensions (sourceIndex 0..15) to line targetIndex, or to
    // every line when targetIndex is -1.
    bool CopyRingExtensions(int sourceIndex, int targetIndex, const std::array<std::string, 8>& ring);

    // ---- the computer-duty attendants
    bool SetAttendants(const std::string& ext1, const std::string& ext2);
    // "*25" with the first, "*26" with the second (an empty one sends nothing); both
    // accepted: stored in "AUTO_DUTY"; else both listed.
    bool SendAttendants(const std::string& ext1, const std::string& ext2, bool offline);

private:
    ProgramSession& s_;
};

}  // namespace halvern
