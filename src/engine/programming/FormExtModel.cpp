/*
 * Maps a port's t_ext row into dialog form and applies the rules of the extension dialog's fields:
 * a number already held by another port, the pairing of the two classes of service, and the typed
 * time limit. Load fills row_, and every later member works on that row. Unlocked "设置" programs
 * the whole port through the runner and moves a renumbering through the stored references. Locked
 * "设置" only stores the user name and shows it on the board.
 */
#include "FormExtModel.h"

#include <charconv>

#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "board/BoardModel.h"
#include "core/TextUtil.h"
#include "tables/ExtTable.h"

namespace halvern {

ExtDialogRow ExtDialogRowOf(const ExtRow& row) {
    ExtDialogRow r;
    r.port = row.port;
    r.extNo = row.extNo;
    r.userName = row.userName;
    r.recording = row.recording;
    r.listen = row.listen;
    r.shortDial = row.shortDial;
    r.group = row.group;
    r.dialMode = row.dialMode;
    r.lineLimit = row.lineLimit;
    r.timeLimit = row.timeLimit;
    r.grade1 = row.grade1;
    r.grade2 = row.grade2;
    return r;
}

namespace {
// A typed whole number 1..60 of at most three digits.
std::optional<int> Minutes(std::string_view s) {
    int n = 0;
    const char* end = s.data() + s.size();
    // Refuses an empty text, more than three characters, any non-digit, or digits from_chars does
    // not consume entirely: "7" gives 7, while "7a" and "1234" give nothing.
    if (s.empty() || s.size() > 3 || !CharsInSet(s, kDigitChars) || std::from_chars(s.data(), end, n).ptr != end)
        return std::nullopt;
    // "0" and anything above kMaxTimeLimit are refused, so "075" is refused for a 60-minute
    // maximum.
    if (n < 1 || n > kMaxTimeLimit) return std::nullopt;
    return n;
}
}  // namespace

std::vector<std::string> ExtGradeItems() { return {kGradeTexts.begin(), kGradeTexts.end()}; }

FormExtModel::FormExtModel(ProgramRunner& runner, TMyAccess& db, BoardModel& board, const TUserInfo& user)
    : runner_(runner), db_(db), board_(board), user_(user) {}

Status FormExtModel::Load(int port) {
    const auto row = ExtTable(db_).Port(port);
    if (!row) return row.failure();
    // row_ is replaced only on success, so a failed Load keeps the previous port's values.
    if (!*row) return Fail("端口" + std::to_string(port) + "不存在");
    row_ = ExtDialogRowOf(**row);
    return {};
}

std::string FormExtModel::Caption(bool offline) const {
    std::string c = "分机设置 [ 端口:" + std::to_string(row_.port) + " ]";
    if (offline) c += "[ 脱机 ]";
    return c;
}

std::optional<std::string> FormExtModel::CheckNumber(const std::string& number) {
    // Keeping the loaded number, or leaving the field empty, needs no lookup.
    if (number == row_.extNo || number.empty()) return std::nullopt;
    const Result<int> port = ConnectedPortOf(db_, number);
    if (!port) return port.error();
    // A port of 0 means no connected extension holds the number, so it is free.
    if (*port == 0) return std::nullopt;
    return "分机号码 " + number + " 已经存在";
}

ClassPair FormExtModel::ApplyClassRules(int port, int grade1, int grade2) {
    ClassPair p{grade1, grade2, true};
    // Worked cases: (0, 5) gives (0, 0) with the second list disabled; (5, 9) gives (5, 5); (9, 3)
    // gives (9, 9); (11, x) gives (11, 11) disabled; 12 on port 1 gives (1, 1) disabled.
    if (grade1 <= 1) {
        p.grade2 = grade1;
        p.secondEnabled = false;
    } else if (grade1 <= 7) {
        if (grade2 < 2 || grade2 > 7) p.grade2 = grade1;
    } else if (grade1 <= 10) {
        if (grade2 < 8 || grade2 > 10) p.grade2 = grade1;
    } else if (grade1 == 11) {
        p.grade2 = 11;
        p.secondEnabled = false;
    } else {
        // The hot line is not for port 1: it falls back to internal calls only.
        if (port == 1) p.grade1 = 1;
        p.grade2 = p.grade1;
        p.secondEnabled = false;
    }
    return p;
}

bool FormExtModel::TimeLimitRefused(const std::string& text) {
    // "61" and "abc" are refused; list texts and "" pass without being parsed.
    if (text.empty() || text.starts_with("限") || text.starts_with("无")) return false;
    return !Minutes(text);
}

std::string FormExtModel::TimeLimitLeft(const std::string& text) {
    // List items containing "限时" stay as they are; a typed "7" becomes TimeLimitText(7); any other
    // text is returned unchanged.
    if (text.find("限时") != std::string::npos) return text;
    const auto n = Minutes(text);
    return n ? TimeLimitText(*n) : text;
}

std::optional<int> FormExtModel::TimeLimitMinutes(const std::string& text, bool typed) {
    // An untouched empty field means no limit (0), while an operator-emptied field yields nothing
    // and keeps "设置" disabled.
    if (text.empty()) return typed ? std::nullopt : std::optional<int>(0);
    if (text == TimeLimitText(0) || text.starts_with("限")) return TimeLimitOfField(text);
    return Minutes(text);
}

FormExtModel::SetResult FormExtModel::SetUnlocked(const ExtParams& values, FailedCommandList* list, bool offline) {
    if (!user_.Has(EXT_PARAM)) return {false, false, MessageKind::Warning, RightRefusedText(EXT_PARAM)};
    ExtParams p = values;
    // The port always comes from the loaded row, whatever values carries.
    p.port = row_.port;
    const std::string loaded = row_.extNo;
    const bool renumber = p.extNo != loaded;
    bool numberAccepted = false;
    SetResult r;
    runner_.ClearDbFailure();
    r.ok = runner_.Ext().SetExtensionParams(list, p, renumber, numberAccepted, offline);
    // The user name is kept in row_ whether or not the commands succeeded.
    row_.userName = p.userName;
    // A number the exchange took is carried through the references even when a later
    // command of the port was refused: the exchange and t_ext already hold it.
    if (renumber && numberAccepted) {
        // A refused rewrite fails the "设置" with its reason; the number stays the exchange's.
        if (!runner_.Ext().RenumberExtension(loaded, p.extNo)) r.ok = false;
        // Board slots are 0-based, so port 5 updates slot 4; offline the board is not touched.
        if (!offline) board_.SetExtNumberText(row_.port - 1, p.extNo);
        row_.extNo = p.extNo;
        r.numberChanged = true;
    }
    const std::string port = std::to_string(row_.port);
    if (r.ok) {
        r.kind = MessageKind::Information;
        r.message = "端口" + port + "参数设置成功!";
    } else {
        r.kind = MessageKind::Warning;
        r.message = "端口" + port + "参数设置失败!";
        // Storage reasons are appended only to a failure message.
        if (!runner_.DbFailure().empty()) r.message += "\n" + runner_.DbFailure();
    }
    runner_.ClearDbFailure();
    return r;
}

FormExtModel::SetResult FormExtModel::SetLocked(const std::string& userName) {
    if (!user_.Has(EXT_PARAM)) return {false, false, MessageKind::Warning, RightRefusedText(EXT_PARAM)};
    if (!db_.ExecBatchParams({ExtTable::Update(row_.port, {.userName = userName})}))
        return {false, false, MessageKind::Warning, db_.LastFailure().text};
    board_.SetExtNameText(row_.port - 1, userName);
    row_.userName = userName;
    // numberChanged is false on every locked path, because the number is not written here.
    return {true, false, MessageKind::Information, {}};
}

}  // namespace halvern
