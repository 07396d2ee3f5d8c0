#pragma once
// The extension dialog without its widgets: one port's t_ext row as the dialog shows it,
// the rules of its fields (number taken, classes of service, typed time limit) and its
// "设置", locked (user name only) or unlocked (the whole port through SetExtensionParams).
#include <optional>
#include <string>

#include "ExtParamTexts.h"
#include "ProgramRunner.h"
#include "core/Rights.h"

namespace halvern {

class BoardModel;

// A port's row as the dialog shows it: the texts of its lists as stored.
struct ExtDialogRow {
    int port = 0;  // 1..240
    std::string extNo;
    std::string userName;
    std::string group;      // "群组3"
    std::string dialMode;   // "直拨"
    std::string lineLimit;  // "限定线路03"
    std::string timeLimit;  // "限时 05 Min"
    std::string grade1, grade2;
    bool recording = false;
    bool listen = false;
    bool shortDial = false;
};

// A port's stored row as the dialog and the PBX window's extension grid show it.
ExtDialogRow ExtDialogRowOf(const ExtRow& row);

// The two classes of service after a choice in either list.
struct ClassPair {
    int grade1 = 0;
    int grade2 = 0;
    bool secondEnabled = true;
    bool operator==(const ClassPair&) const = default;
};

// The items of the dialog's lists.
// (and those of ExtParamTexts.h)
std::vector<std::string> ExtGradeItems();  // the thirteen classes

class FormExtModel {
public:
    // `user` is the logged-in user: both "设置" need its EXT_PARAM at the moment they run.
    FormExtModel(ProgramRunner& runner, TMyAccess& db, BoardModel& board, const TUserInfo& user);

    // Reads the port's t_ext row and remembers its number as the loaded one; a failure when
    // the port has no row or the read failed (its reason).
    Status Load(int port);
    const ExtDialogRow& Row() const { return row_; }
    int Port() const { return row_.port; }
    const std::string& LoadedNumber() const { return row_.extNo; }
    // "分机设置 [ 端口:5 ]", with "[ 脱机 ]" appended offline.
    std::string Caption(bool offline) const;
    // The input pattern of the number field.
    std::string NumberMask() { return runner_.Ext().ExtNumberMask(); }

    // Leaving the number: the warning to show (and the loaded number to put back) when
    // another number is already held by a connected port, or when that cannot be read.
    std::optional<std::string> CheckNumber(const std::string& number);

    // The classes after a choice in either list (grades 0..12; port 1..240).
    static ClassPair ApplyClassRules(int port, int grade1, int grade2);

    // A change of the time-limit text: true when the text is refused and emptied at once.
    // A list text (beginning with "限" or "无"), an empty text and a whole number 1..60 stay;
    // 0, more than 60 or any other character is refused.
    static bool TimeLimitRefused(const std::string& text);
    // Leaving the time limit: a typed number becomes "限时 07 Min"; list items and an empty
    // text stay.
    static std::string TimeLimitLeft(const std::string& text);
    // The minutes "设置" sends: 0 for "无限时", the two characters after the first blank of a
    // list text, a typed number 1..60. An empty text is "无限时" only when the operator never
    // typed into the field; otherwise, and for any other text, there is none, and "设置"
    // stays disabled.
    static std::optional<int> TimeLimitMinutes(const std::string& text, bool typed);

    // "设置" while the exchange is unlocked: SetExtensionParams, then, when the exchange took
    // a new number, its references move along (RenumberExtension), the board shows it
    // (online) and it becomes the loaded number.
    struct SetResult {
        bool ok = false;
        bool numberChanged = false;  // the exchange accepted a new number
        MessageKind kind = MessageKind::Information;
        std::string message;
    };
    SetResult SetUnlocked(const ExtParams& values, FailedCommandList* list, bool offline);
    // "设置" while locked: only the user name is stored and shown on the board (a refused
    // write: a warning with its reason).
    SetResult SetLocked(const std::string& userName);

private:
    ProgramRunner& runner_;
    TMyAccess& db_;
    BoardModel& board_;
    const TUserInfo& user_;
    ExtDialogRow row_;
};

}  // namespace halvern
