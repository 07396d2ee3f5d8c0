/*
 * Loads one CO line's t_co row into dialog values, checks its extension fields against t_ext's
 * connected ports, and carries out the dialog's two "设置" paths. Load must succeed before the other
 * members run, because they all work on index_ and loaded_. Unlocked, the telephone number is
 * stored and shown first, the line is then programmed through the runner, and the row is read
 * back. Locked, only the console-only columns are written, and they are copied into the board's
 * line record and into loaded_.
 */
#include "FormCoModel.h"

#include "board/BoardModel.h"
#include "tables/CoTable.h"

namespace halvern {

std::vector<std::string> CoCarrierItems() { return {"电信", "联通", "网通", "铁通", "移动"}; }
std::vector<std::string> CoDutyItems() { return {"人工值班", "电脑值班"}; }

FormCoModel::FormCoModel(ProgramRunner& runner, TMyAccess& db, BoardModel& board, const TUserInfo& user)
    : runner_(runner), db_(db), board_(board), user_(user) {}

Status FormCoModel::Load(int index) {
    const std::string missing = "外线" + std::to_string(index + 1) + "不存在";
    if (index < 0 || index >= kCoLines) return Fail(missing);
    const auto row = CoTable(db_).Line(index + 1);
    // The outer check is a failed read; the inner one is a read that found no row.
    if (!row) return row.failure();
    if (!*row) return Fail(missing);
    const CoRow& r = **row;
    // index_ changes only once a row exists, so a failed Load leaves the dialog on its previous
    // line.
    index_ = index;
    CoDialogValues v;
    v.spId = r.spId;
    // A stored carrier outside 0..5 is shown as 0, no carrier chosen.
    if (v.spId < 0 || v.spId > 5) v.spId = 0;
    v.accessCode = r.accessCode;
    v.telNo = r.telNo;
    v.filter = r.filter;
    v.inService = r.inService;
    v.recording = r.recording;
    v.ipPrefix = r.ipPrefix;
    v.dedicated = r.dedicated;
    v.group = r.group;
    v.dutyMode = r.dutyMode;
    v.ring = r.ring;
    v.queue = r.queue;
    loaded_ = v;
    return {};
}

const std::string& FormCoModel::LoadedExtField(int field) const {
    // Fields 0..3 are the dedicated extensions and 4..11 the ring extensions, so field 6 is
    // ring[2]; field must be 0..11.
    if (field < 4) return loaded_.dedicated[static_cast<size_t>(field)];
    return loaded_.ring[static_cast<size_t>(field - 4)];
}

std::string FormCoModel::Caption() const { return "外线设置 [ 端口:" + std::to_string(index_ + 1) + " ]"; }
std::string FormCoModel::FrameCaption() const { return "线路" + std::to_string(index_ + 1); }

std::optional<std::string> FormCoModel::CheckExtField(const std::string& ext) {
    if (ext.empty()) return std::nullopt;
    const Result<int> port = ConnectedPortOf(db_, ext);
    if (!port) return port.error();
    // ConnectedPortOf gives 0 when no connected port holds the number.
    if (*port == 0) return "分机号码 " + ext + " 不存在";
    if (*port > 128) return std::string("响铃分机必须为1--128之间端口的分机");
    return std::nullopt;
}

// The t_co write comes first, so a refused write leaves the board's record and its name text
// unchanged.
bool FormCoModel::StoreTelNo(const std::string& telNo, int spId) {
    if (!db_.ExecBatchParams({CoTable::Update(index_ + 1, {.telNo = telNo})})) return false;
    LineConfig config = board_.Config(index_);
    config.lineNumber = telNo;
    board_.SetConfig(index_, config);
    board_.SetCoNameText(index_, telNo, spId);
    return true;
}

FormCoModel::SetResult FormCoModel::SetUnlocked(const CoDialogValues& v) {
    // The right is checked on each call, not at construction.
    if (!user_.Has(CO_PARAM)) return {false, MessageKind::Warning, RightRefusedText(CO_PARAM)};
    CoLineParams p;
    p.index = index_;
    p.spId = v.spId;
    p.accessCode = v.accessCode;
    p.filter = v.filter;
    p.inService = v.inService;
    p.recording = v.recording;
    p.group = v.group;
    p.ipPrefix = v.ipPrefix;
    p.dedicated = v.dedicated;
    p.dutyMode = v.dutyMode;
    p.queue = v.queue;
    p.ring = v.ring;
    if (auto why = runner_.Co().CheckQueuedRing(p)) return {false, MessageKind::Warning, *why};  // nothing sent
    // The telephone number is stored before any command, so it stays stored even when the exchange
    // later refuses the line.
    if (!StoreTelNo(v.telNo, v.spId))
        return {false, MessageKind::Warning, db_.LastFailure().text};  // nothing sent
    SetResult r;
    // Cleared before the command so that DbFailure holds only this run's storage failures, and
    // cleared again afterwards so none leak into the next operation.
    runner_.ClearDbFailure();
    r.ok = runner_.Co().SetCoLineParams(nullptr, p, false);
    const std::string line = std::to_string(index_ + 1);
    r.kind = r.ok ? MessageKind::Information : MessageKind::Warning;
    r.message = "外线" + line + (r.ok ? "参数设置成功" : "参数设置失败");
    if (!runner_.DbFailure().empty()) r.message += "\n" + runner_.DbFailure();
    runner_.ClearDbFailure();
    // The stored state, also of what the exchange refused; a failed read is shown.
    if (Status reloaded = Load(index_); !reloaded) {
        r.ok = false;
        r.kind = MessageKind::Warning;
        r.message += "\n" + reloaded.error();
    }
    return r;
}

FormCoModel::SetResult FormCoModel::SetLocked(const CoDialogValues& v) {
    if (!user_.Has(CO_PARAM)) return {false, MessageKind::Warning, RightRefusedText(CO_PARAM)};
    // Carrier, access digit, telephone number and strip flag are written in one batch; on refusal
    // the board and loaded_ stay unchanged.
    if (!db_.ExecBatchParams({CoTable::Update(
            index_ + 1, {.telNo = v.telNo, .spId = v.spId, .accessCode = v.accessCode, .filter = v.filter})}))
        return {false, MessageKind::Warning, db_.LastFailure().text};
    if (!StoreTelNo(v.telNo, v.spId)) return {false, MessageKind::Warning, db_.LastFailure().text};
    LineConfig config = board_.Config(index_);
    config.spId = static_cast<std::uint8_t>(v.spId);
    config.accessCode = v.accessCode;
    config.filterCallerId = v.filter;
    board_.SetConfig(index_, config);
    // loaded_ is updated directly instead of through Load, and only for the four locked fields.
    loaded_.spId = v.spId;
    loaded_.accessCode = v.accessCode;
    loaded_.telNo = v.telNo;
    loaded_.filter = v.filter;
    return {true, MessageKind::Information, {}};
}

}  // namespace halvern
