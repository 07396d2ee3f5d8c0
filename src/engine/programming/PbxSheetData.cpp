// The PBX parameter window's sheets without their widgets: loading, posting, and the
// actions checked against the logged-in user's rights.
#include "PbxSheetData.h"

#include "ParamFile.h"
#include "ParamUpload.h"
#include "board/BoardModel.h"
#include "core/ExchangeLimits.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"
#include "tables/NumberPlanTable.h"

namespace halvern {
namespace {

// Compares every parameter field except index, so UnsentEdits pairs lines by their position in the
// arrays.
bool SameCo(const CoLineParams& a, const CoLineParams& b) {
    return a.spId == b.spId && a.accessCode == b.accessCode && a.filter == b.filter &&
           a.inService == b.inService && a.recording == b.recording && a.group == b.group &&
           a.ipPrefix == b.ipPrefix && a.dedicated == b.dedicated && a.dutyMode == b.dutyMode &&
           a.queue == b.queue && a.ring == b.ring;
}

// Compares both time switches and both day switches, field by field.
bool SameDuty(const DutySwitching& a, const DutySwitching& b) {
    return a.start1 == b.start1 && a.end1 == b.end1 && a.mode1 == b.mode1 && a.start2 == b.start2 &&
           a.end2 == b.end2 && a.mode2 == b.mode2 && a.weekday1 == b.weekday1 && a.dayMode1 == b.dayMode1 &&
           a.weekday2 == b.weekday2 && a.dayMode2 == b.dayMode2;
}

// A failed read is treated like an empty item. The padding to six lets callers index the first
// values without checks, and missing values read as empty strings.
std::vector<std::string> Item(TMyAccess& db, const char* item) {
    std::vector<std::string> v;
    if (auto read = ReadSettingItem(db, item)) v = std::move(*read); else v.clear();
    v.resize(6);
    return v;
}

}  // namespace

PbxSheetData::PbxSheetData(ProgramRunner& runner, TMyAccess& db, TDbSetting& settings, BoardModel& board,
                           const TUserInfo* user)
    : runner_(runner), db_(db), settings_(settings), board_(board), user_(user) {}

// ---------------------------------------------------------------- rights

void PbxSheetData::Refused(const std::string& text) {
    // Without an observer a refusal is silent; the caller still gets false.
    if (observer_) observer_->Message(MessageKind::Warning, text);
}

// No logged-in user means no rights check, so every action passes.
bool PbxSheetData::Allowed(Right r) {
    if (!user_ || user_->Has(r)) return true;
    Refused(RightRefusedText(r));
    return false;
}

// Any one of the listed rights is enough; the refusal text is built from the whole set.
bool PbxSheetData::AllowedAny(std::initializer_list<Right> anyOf) {
    if (!user_) return true;
    for (Right r : anyOf)
        if (user_->Has(r)) return true;
    Refused(RightRefusedText(anyOf));
    return false;
}

// ---------------------------------------------------------------- loading

void PbxSheetData::ReloadSettings() {
    // A failed load is only reported as a warning; callers go on with whatever settings_ then
    // holds.
    if (!LoadSettings(db_, settings_)) Refused(db_.LastFailure().text);
}

std::vector<ExtGridRow> PbxSheetData::ExtGridRows() {
    std::vector<ExtGridRow> rows;
    for (const ExtRow& r : Shown(ExtTable(db_).Connected())) rows.push_back(ExtDialogRowOf(r));
    return rows;
}

void PbxSheetData::ResetNumberPlanWorking() {
    if (!db_.ExecBatchParams({NumberPlanTable::WorkingFromStored()})) Refused(db_.LastFailure().text);
}

std::vector<NumberGridRow> PbxSheetData::NumberGridRows() {
    std::vector<NumberGridRow> rows;
    for (const NumberPlanEntry& e : Shown(NumberPlanTable(db_).All()))
        rows.push_back({e.header, e.workingFunction, e.workingLength});
    return rows;
}

std::vector<NavigationGridRow> PbxSheetData::NavigationGridRows() {
    std::vector<NavigationGridRow> rows;
    // Keys come back in keycode order, and each row carries the key id that EditNavigationCell
    // takes.
    DataSet ds = Shown(db_.Read(
        "select keyid,keycode,r_ext1_s,r_ext2_s,r_ext3_s,r_ext4_s,r_ext5_s,r_ext6_s,r_ext7_s,r_ext8_s from "
        "t_bindkey "
        "order by keycode"));
    for (; !ds.Eof(); ds.Next()) {
        NavigationGridRow r;
        r.keyId = ds.FieldByName("keyid").AsInteger();
        r.keyCode = ds.FieldByName("keycode").AsString();
        for (int i = 1; i <= 8; ++i)
            r.ext[static_cast<size_t>(i - 1)] = ds.FieldByName(Col("r_ext", i) + "_s").AsString();
        rows.push_back(std::move(r));
    }
    return rows;
}

SettingsFields PbxSheetData::StoredSettingsFields() {
    SettingsFields f;
    // Duty switching comes from the runner; the other fields come from setting items, each padded
    // by Item.
    f.duty = runner_.Other().StoredDutySwitching();
    f.flashTime = Item(db_, "FLASH_TIME")[0];
    f.fax = Item(db_, "AUTO_FAX")[0];
    const auto key = Item(db_, "AUTO_KEY");
    // AUTO_KEY holds the navigation switch in its first value and ring-in-turn in its second, the
    // same order in which PostWindowValues writes them.
    f.navigationOn = TextIsOne(key[0]);
    f.ringInTurn = TextIsOne(key[1]);
    const auto duty = Item(db_, "AUTO_DUTY");
    f.attendant1 = duty[0];
    f.attendant2 = duty[1];
    return f;
}

std::array<CoLineParams, kCoLines> PbxSheetData::LoadCoLines() {
    std::array<CoLineParams, kCoLines> lines;
    // The returned lines come from the runner; the loop below only updates the board.
    for (int i = 0; i < kCoLines; ++i) lines[static_cast<size_t>(i)] = runner_.Co().CoLineFromDatabase(i);
    // The live line records follow what is stored: rating uses carrier, access digit and
    // caller filter of the next call at once.
    for (const CoRow& r : Shown(CoTable(db_).All())) {
        const int i = r.line - 1;
        // Rows with a line outside 1..kCoLines are skipped.
        if (i < 0 || i >= kCoLines) continue;
        // Read-modify-write: only the four fields set below change, and the rest of the line's
        // config is kept.
        LineConfig config = board_.Config(i);
        const int spId = r.spId;
        config.inService = r.inService;
        // spId is narrowed to eight bits, so a value above 255 wraps.
        config.spId = static_cast<std::uint8_t>(spId);
        config.accessCode = r.accessCode;
        config.filterCallerId = r.filter;
        board_.SetConfig(i, config);
        board_.SetCoNameText(i, r.telNo, spId);
    }
    return lines;
}

// Rebuilds from the database the same shape the window edits, so UnsentEdits can compare field
// groups. The ten prefix groups are read by index 0..9.
PbxWindowValues PbxSheetData::StoredValues() {
    PbxWindowValues v;
    for (int i = 0; i < kCoLines; ++i) v.co[static_cast<size_t>(i)] = runner_.Co().CoLineFromDatabase(i);
    for (int g = 0; g < 10; ++g) v.prefixes[static_cast<size_t>(g)] = runner_.Prefixes().StoredPrefixes(g);
    const SettingsFields f = StoredSettingsFields();
    v.attendant1 = f.attendant1;
    v.attendant2 = f.attendant2;
    v.navigationOn = f.navigationOn;
    v.ringInTurn = f.ringInTurn;
    v.delayedCharging = settings_.delayedCharging;
    v.chargingDelay = settings_.chargingDelay;
    v.flashTime = f.flashTime;
    v.duty = f.duty;
    v.fax = f.fax;
    return v;
}

// ---------------------------------------------------------------- unsent edits

std::vector<std::string> PbxSheetData::UnsentEdits(const PbxWindowValues& shown) {
    // Read afresh on each call, so the comparison is against what is stored now.
    const PbxWindowValues stored = StoredValues();
    std::vector<std::string> out;
    for (size_t i = 0; i < shown.co.size(); ++i)
        if (!SameCo(shown.co[i], stored.co[i])) out.push_back("外线" + std::to_string(i + 1) + "参数");
    if (shown.attendant1 != stored.attendant1 || shown.attendant2 != stored.attendant2)
        out.push_back("电脑值班分机");
    // The ten groups are compared together, so any number of differing groups gives one entry.
    if (shown.prefixes != stored.prefixes) out.push_back("字头参数");
    if (shown.navigationOn != stored.navigationOn || shown.ringInTurn != stored.ringInTurn)
        out.push_back("外线导航参数");
    if (shown.delayedCharging != stored.delayedCharging || shown.chargingDelay != stored.chargingDelay)
        out.push_back("计费模式");
    if (shown.flashTime != stored.flashTime) out.push_back("闪断时间");
    if (!SameDuty(shown.duty, stored.duty)) out.push_back("值班模式切换参数");
    if (shown.fax != stored.fax) out.push_back("传真分机");
    return out;
}

// Collects every write into one batch. Every line in v.co is updated unconditionally, prefix
// groups only when their list differs, then the setting items and the settings record. Nothing is
// written if a prefix read fails, and settings_ and the board change only after the batch
// succeeds.
bool PbxSheetData::PostWindowValues(const PbxWindowValues& v) {
    std::vector<BoundStatement> s;
    for (const CoLineParams& p : v.co) {
        CoChange c{.spId = p.spId,
                   .accessCode = p.accessCode,
                   .filter = p.filter,
                   .inService = p.inService,
                   .recording = p.recording,
                   .group = p.group,
                   .ipPrefix = p.ipPrefix,
                   .dutyMode = p.dutyMode,
                   .queue = p.queue};
        // The dedicated and ring lists are copied by index: four and eight entries.
        for (size_t i = 0; i < 4; ++i) c.dedicated[i] = p.dedicated[i];
        for (size_t i = 0; i < 8; ++i) c.ring[i] = p.ring[i];
        // CoTable numbers lines from 1, while the window's index starts at 0.
        s.push_back(CoTable::Update(p.index + 1, c));
    }
    // Prefix groups whose list differs are stored again as the window lists them.
    for (int g = 0; g < 10; ++g) {
        const auto& shownList = v.prefixes[static_cast<size_t>(g)];
        const auto stored = runner_.Prefixes().ReadPrefixes(g);
        // A failed read returns before the batch runs, so nothing is written.
        if (!stored) {
            Refused(stored.error());
            return false;
        }
        if (shownList == *stored) continue;
        // Groups 0..8 map to ptype 1..9, so group 4 is ptype 5. Group 9 stands for every ptype
        // above 9, which is why its delete takes no parameter and its inserts use 10.
        const int ptype = g >= 9 ? 10 : g + 1;
        s.push_back(
            {g >= 9 ? "delete from t_limitprefix where ptype>9" : "delete from t_limitprefix where ptype=?",
             g >= 9 ? DbParams{} : DbParams{ptype}});
        for (const auto& prefix : shownList)
            s.push_back({"insert into t_limitprefix(ptype,prefix) values (?,?)", {ptype, prefix}});
    }
    const DutySwitching& d = v.duty;
    // Each setting item is written whole from the window, changed or not.
    s.push_back(SettingStatement("AUTO_DUTY", {v.attendant1, v.attendant2}));
    s.push_back(SettingStatement("AUTO_KEY", {BoolText(v.navigationOn), BoolText(v.ringInTurn)}));
    s.push_back(SettingStatement("FLASH_TIME", {v.flashTime}));
    s.push_back(SettingStatement("AUTO_FAX", {v.fax}));
    s.push_back(SettingStatement("AUTO_TIME1", {d.start1, d.end1, std::to_string(d.mode1)}));
    s.push_back(SettingStatement("AUTO_TIME2", {d.start2, d.end2, std::to_string(d.mode2)}));
    s.push_back(SettingStatement("AUTO_DAY1", {std::to_string(d.weekday1), std::to_string(d.dayMode1)}));
    s.push_back(SettingStatement("AUTO_DAY2", {std::to_string(d.weekday2), std::to_string(d.dayMode2)}));
    // The charging mode with the settings record; everything in one transaction.
    TDbSetting settings = settings_;
    settings.delayedCharging = v.delayedCharging;
    // A delay outside 0..99 is dropped without a message: 150 keeps the stored delay while the
    // rest is written.
    if (v.chargingDelay >= 0 && v.chargingDelay <= 99)
        settings.chargingDelay = static_cast<std::uint8_t>(v.chargingDelay);
    for (BoundStatement& b : SettingsStatements(settings)) s.push_back(std::move(b));
    if (!db_.ExecBatchParams(s)) {
        Refused(db_.LastFailure().text);
        return false;
    }
    settings_ = settings;
    // Pushes the stored lines to the board's live records; the lines it returns are not used here.
    LoadCoLines();
    return true;
}

// ---------------------------------------------------------------- actions

bool PbxSheetData::RetryFailedCommands() {
    // Any one of the three parameter rights allows the retry.
    if (!AllowedAny({CO_PARAM, EXT_PARAM, PBX_PARAM})) return false;
    runner_.RetryFailedCommands();
    return true;
}

bool PbxSheetData::ClearUserNames() {
    if (!Allowed(EXT_PARAM)) return false;
    return runner_.Ext().ClearUserNames();
}

bool PbxSheetData::SetAllCoIpPrefix(const std::string& prefix) {
    // "*35#" without a prefix is not the all-line prefix: an empty field sends nothing.
    if (prefix.empty() || !Allowed(CO_PARAM)) return false;
    return runner_.Co().SetAllCoIpPrefix(prefix);
}

bool PbxSheetData::SetAllCoCarrier(int spId) {
    if (!Allowed(CO_PARAM)) return false;
    return runner_.Co().SetAllCoCarrier(spId);
}

bool PbxSheetData::SetAllCoAccessDigit(const std::string& digit) {
    if (!Allowed(CO_PARAM)) return false;
    return runner_.Co().SetAllCoAccessDigit(digit);
}

bool PbxSheetData::SetAllCoFilter(bool on) {
    if (!Allowed(CO_PARAM)) return false;
    return runner_.Co().SetAllCoFilter(on);
}

std::optional<NumberPlanRow> PbxSheetData::EditNumberPlanRow(const std::string& header,
                                                             const std::string& function) {
    if (!Allowed(PBX_PARAM)) return std::nullopt;
    return runner_.Numbers().EditNumberPlanRow(header, function);
}

bool PbxSheetData::EditNumberPlanParam(const std::string& header, const std::string& param) {
    if (!Allowed(PBX_PARAM)) return false;
    if (db_.ExecBatchParams({NumberPlanTable::SetWorkingLength(header, param)})) return true;
    Refused(db_.LastFailure().text);
    return false;
}

bool PbxSheetData::EditNavigationCell(int keyId, int column, const std::string& ext) {
    // The column number becomes part of the statement text, and the 1..8 check keeps it to the
    // eight ext columns. Unlike EditNumberPlanParam, a failed update returns false without a
    // warning.
    if (column < 1 || column > 8 || !Allowed(PBX_PARAM)) return false;
    return db_.ExecParams("update t_bindkey set " + Col("r_ext", column) + "_s=? where keyid=?",
                          {ext, keyId});
}

bool PbxSheetData::RunUpload(ParamUpload& upload) {
    // The rights check short-circuits the upload, and the upload's message text is not requested.
    return Allowed(PBX_PARAM) && upload.Run().ok();
}

bool PbxSheetData::OneKeyDownload(const PbxWindowValues& shown) {
    if (!Allowed(PBX_PARAM)) return false;
    // What is not stored is not downloaded: a refused write stops it (shown).
    if (!PostWindowValues(shown)) return false;
    return runner_.OneKeyDownload();
}

Status PbxSheetData::Export(const std::string& path, const PbxWindowValues* shown) {
    // The empty reason marks a failure whose text was already shown through Refused.
    if (!Allowed(PBX_PARAM)) return Fail("");                 // the refusal was shown already
    if (shown && !PostWindowValues(*shown)) return Fail("");  // shown already
    return ExportParamFile(db_, settings_, path);
}

Status PbxSheetData::Import(const std::string& path) {
    if (!Allowed(PBX_PARAM)) return Fail("");  // the refusal was shown already
    // LoadCoLines below runs whether or not the import succeeded, and the import's status is
    // returned unchanged.
    Status imported = ImportParamFile(db_, settings_, path, &board_);
    LoadCoLines();  // the live line records take the imported lines
    return imported;
}

}  // namespace halvern
