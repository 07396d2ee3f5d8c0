#pragma once
// The CO line dialog without its widgets: one line's t_co row, the check of its twelve
// extension fields and its "设置": locked, the console-only values (carrier, access digit,
// telephone number, strip flag) stored and copied into the line's record so that the next
// call is priced with them; unlocked, the line programmed through SetCoLineParams.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "core/Rights.h"

namespace halvern {

class BoardModel;

// A line as the dialog shows it.
struct CoDialogValues {
    int spId = 0;  // 0 none chosen, 1..5 "电信" .. "移动"
    std::string accessCode;
    std::string telNo;
    bool filter = false;
    bool inService = true;
    bool recording = false;
    std::string ipPrefix;
    std::array<std::string, 4> dedicated;
    int group = 0;
    int dutyMode = 0;  // 0 "人工值班", 1 "电脑值班"
    std::array<std::string, 8> ring;
    bool queue = false;
    bool operator==(const CoDialogValues&) const = default;
};

std::vector<std::string> CoCarrierItems();  // "电信", "联通", "网通", "铁通", "移动"
std::vector<std::string> CoDutyItems();     // "人工值班", "电脑值班"

class FormCoModel {
public:
    // `user` is the logged-in user: both "设置" need its CO_PARAM at the moment they run.
    FormCoModel(ProgramRunner& runner, TMyAccess& db, BoardModel& board, const TUserInfo& user);

    // Reads the line's t_co row (index 0..15) and remembers its twelve extension values; a
    // failure when there is no such line or the read failed (its reason).
    Status Load(int index);
    int Index() const { return index_; }
    const CoDialogValues& Loaded() const { return loaded_; }
    // The loaded value of extension field 0..11 (four dedicated, then eight ring fields).
    const std::string& LoadedExtField(int field) const;
    std::string Caption() const;       // "外线设置 [ 端口:3 ]"
    std::string FrameCaption() const;  // "线路3"
    std::string NumberMask() { return runner_.Ext().ExtNumberMask(); }

    // Leaving a non-empty extension field: the warning to show (and the loaded value to
    // put back) when no connected port has the number or its port is above 128.
    std::optional<std::string> CheckExtField(const std::string& ext);

    // "设置" unlocked: the telephone number stored and shown, the line programmed online.
    struct SetResult {
        bool ok = false;
        MessageKind kind = MessageKind::Information;
        std::string message;
    };
    SetResult SetUnlocked(const CoDialogValues& v);
    // "设置" locked: carrier, access digit, telephone number and strip flag stored, shown
    // and copied into the line's record. No command. A refused write: a warning with its
    // reason, nothing shown.
    SetResult SetLocked(const CoDialogValues& v);

private:
    // The number stored and shown; false (nothing shown) when the write was refused.
    bool StoreTelNo(const std::string& telNo, int spId);
    ProgramRunner& runner_;
    TMyAccess& db_;
    BoardModel& board_;
    const TUserInfo& user_;
    int index_ = 0;
    CoDialogValues loaded_;
};

}  // namespace halvern
