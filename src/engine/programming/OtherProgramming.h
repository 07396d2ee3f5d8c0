#pragma once
// The sheet "其他参数": charging, flash time, the automatic duty switching, the fax
// extension, and the maintenance commands (passwords, stored records, secretary transfer,
// factory reset).
#include <string>

#include "ProgramSession.h"

namespace halvern {

// The automatic duty switching of the CO lines. Mode and weekday choices are the item
// indexes of the window's lists: 0 the empty item (switch not set), modes 1 "人工值班",
// 2 "电脑值班", weekdays 1 Monday .. 7 Sunday.
struct DutySwitching {
    std::string start1, end1;  // "hh:mm"
    int mode1 = 0;
    std::string start2, end2;
    int mode2 = 0;
    int weekday1 = 0, dayMode1 = 0;
    int weekday2 = 0, dayMode2 = 0;
};

class OtherProgramming {
public:
    explicit OtherProgramming(ProgramSession& session) : s_(session) {}

    bool SendChargeMode(bool delayed, const std::string& delaySeconds, bool offline);
    bool SendFlashTime(const std::string& ms, bool offline);
    bool SendDutySwitching(const DutySwitching& d, bool offline);
    bool SendFaxExtension(const std::string& ext, bool offline);
    bool RunChargeMode(bool delayed, const std::string& delaySeconds);
    // A flash time or a duty-switch time left part way is refused with a message, never sent.
    bool RunFlashTime(const std::string& ms);
    bool RunDutySwitching(const DutySwitching& d);
    bool RunFaxExtension(const std::string& ext);
    // The stored duty switching, or the failure of the read.
    Result<DutySwitching> ReadDutySwitching();
    // The same for a window: a failed read is shown as a warning and gives none.
    DutySwitching StoredDutySwitching() { return s_.ShownOrWarned(ReadDutySwitching()); }

    // ---- maintenance
    bool ResetPassword(const std::string& ext);  // an empty field sends nothing
    bool ResetAllPasswords();
    bool ClearStoredRecords();
    bool CancelSecretaryTransfer();
    bool FactoryReset();

private:
    ProgramStep ChargeModeStep(bool delayed, const std::string& delaySeconds);
    ProgramStep FlashTimeStep(const std::string& ms);
    ProgramStep FaxExtensionStep(const std::string& ext);

    ProgramSession& s_;
};

}  // namespace halvern
