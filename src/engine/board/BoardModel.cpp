/*
 * Keeps the status board in two fixed arrays of cells, one for extensions and one for CO lines,
 * and keeps each CO line's configuration in a third array. Each setter checks the index, changes
 * one cell and calls Notify, so observers redraw just that cell. BuildBoard resets every cell to
 * "not connected", and LoadLineNames then fills in the stored numbers and names. A timer created
 * by AttachClock drives CountSecond, which runs onCheckLink every 20 ticks and onSecond on every
 * tick.
 */
#include "BoardModel.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"

namespace halvern {

// A negative value is clamped to 0, and minutes never roll over into hours, so 3725 seconds gives
// "62:05".
std::string DurationText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

namespace {
struct StateDef {
    const char* picture;
    const char* caption;
};
// Entry k belongs to extension state k+6, so the nine entries follow ExtState 6..14 in order;
// kCoStates is indexed directly by CoState 0..5.
const StateDef kExtStates[] = {
    {"BMP/ExtDisable.GIF", "[未连接]"}, {"BMP/ExtFree.GIF", "[空闲]"},    {"BMP/ExtBusy.GIF", "[忙音]"},
    {"BMP/ExtDial.GIF", "[提机]"},      {"BMP/ExtDialCo.GIF", "[拨外线]"}, {"BMP/ExtRing.GIF", "[响铃]"},
    {"BMP/ExtClock.GIF", "[闹钟]"},     {"BMP/ExtIntra.GIF", "[内部通话]"}, {"BMP/ExtAcceptCo.GIF", "[接听来电]"}};
const StateDef kCoStates[] = {{"BMP/CODisable.GIF", "[未连接]"}, {"BMP/COFree.GIF", "[空闲]"},
                              {"BMP/COBusy.GIF", "[忙音]"},      {"BMP/CODial.GIF", "[拨号]"},
                              {"BMP/CORing.GIF", "[响铃]"},      {"BMP/COAccepted.GIF", "[来电通话中]"}};
}  // namespace

// Each info field holds its prefix followed by the value; clearing a field (as SetCoState does)
// removes the prefix too, until SetCoInfo or SetCoInfoField writes it back.
const std::array<const char*, 6> kCoInfoPrefixes = {"号码：", "类型：", "时长：", "归属地：", "客   户：", "分   机："};

// A state outside its table gives nullptr, and the setters then leave the cell's stored state and
// picture unchanged.
const char* ExtStatePicture(int s) { return s >= 6 && s <= 14 ? kExtStates[s - 6].picture : nullptr; }
const char* ExtStateCaption(int s) { return s >= 6 && s <= 14 ? kExtStates[s - 6].caption : nullptr; }
const char* CoStatePicture(int s) { return s >= 0 && s <= 5 ? kCoStates[s].picture : nullptr; }
const char* CoStateCaption(int s) { return s >= 0 && s <= 5 ? kCoStates[s].caption : nullptr; }

// Slot 0 is an empty placeholder, so spId indexes the table directly; 0, 6 or a negative code
// gives an empty name.
std::string CarrierName(int spId) {
    static const char* names[] = {"", "电信", "联通", "网通", "铁通", "移动"};
    return spId >= 1 && spId <= 5 ? names[spId] : "";
}

BoardModel::BoardModel() { BuildBoard(); }
BoardModel::~BoardModel() = default;

// Extension numbers start at 8001 (port 0 shows "8001"), CO titles count from 1, and the config
// and clock counter are reset; every cell is then notified so observers redraw the whole board.
void BoardModel::BuildBoard() {
    for (int i = 0; i < kExtPorts; ++i) {
        ExtCell& c = ext_[static_cast<size_t>(i)];
        c.state = static_cast<std::uint8_t>(ExtState::NotConnected);
        c.picture = kExtStates[0].picture;
        c.hint = kExtStates[0].caption;
        c.numberText = std::to_string(i + 8001);
        c.nameText.clear();
        c.grey = true;
    }
    for (int i = 0; i < kCoLines; ++i) {
        CoCell& c = co_[static_cast<size_t>(i)];
        c.state = static_cast<std::uint8_t>(CoState::NotConnected);
        c.picture = kCoStates[0].picture;
        c.hint = kCoStates[0].caption;
        c.title = std::to_string(i + 1) + "线";
        c.nameText.clear();
        c.grey = true;
        for (size_t f = 0; f < 6; ++f) c.info[f] = kCoInfoPrefixes[f];
    }
    config_ = {};
    clockCounter_ = 0;
    for (int i = 0; i < kExtPorts; ++i) Notify(CellKind::Extension, i);
    for (int i = 0; i < kCoLines; ++i) Notify(CellKind::Co, i);
}

// Both tables are read before any cell changes, so a failed read leaves the board as it was. Rows
// numbered outside 1..kCoLines or 1..kExtPorts are skipped, and a later duplicate row overwrites
// an earlier one.
Status BoardModel::LoadLineNames(TMyAccess& db) {
    const Result<std::vector<CoRow>> lines = CoTable(db).All();
    if (!lines) return lines.failure();
    const Result<std::vector<ExtRow>> ports = ExtTable(db).All();
    if (!ports) return ports.failure();
    for (const CoRow& line : *lines) {
        if (line.line < 1 || line.line > kCoLines) continue;
        const int i = line.line - 1;
        LineConfig& r = config_[static_cast<size_t>(i)];
        r.spId = static_cast<std::uint8_t>(line.spId);
        r.accessCode = line.accessCode;
        r.filterCallerId = line.filter;
        r.lineNumber = line.telNo;
        r.inService = line.inService;
        CoCell& c = co_[static_cast<size_t>(i)];
        // An empty line number falls back to the carrier name, so spId 2 with no number shows that
        // carrier's name.
        c.nameText = !r.lineNumber.empty() ? r.lineNumber : CarrierName(r.spId);
        // A line in service only gets the free picture and loses its grey; its state and hint are
        // left as BuildBoard set them.
        if (r.inService) {
            c.picture = "BMP/COFree.GIF";
            c.grey = false;
        }
        Notify(CellKind::Co, i);
    }
    for (const ExtRow& port : *ports) {
        if (port.port < 1 || port.port > kExtPorts) continue;
        ExtCell& c = ext_[static_cast<size_t>(port.port - 1)];
        c.numberText = port.extNo;
        c.nameText = port.userName;
        Notify(CellKind::Extension, port.port - 1);
    }
    return {};
}

void BoardModel::SetExtState(int index, int state, const std::string& hint) {
    if (index < 0 || index >= kExtPorts) return;
    ExtCell& c = ext_[static_cast<size_t>(index)];
    // The hint is stored first and replaced by the state's caption only when the state is known
    // and the hint is empty; for an unknown state the hint still changes and grey follows that
    // state value.
    c.hint = hint;
    if (const char* pic = ExtStatePicture(state)) {
        c.state = static_cast<std::uint8_t>(state);
        c.picture = pic;
        if (hint.empty()) c.hint = ExtStateCaption(state);
    }
    c.grey = state == static_cast<int>(ExtState::NotConnected);
    Notify(CellKind::Extension, index);
}

void BoardModel::SetCoState(int index, int state, const std::string& hint) {
    if (index < 0 || index >= kCoLines) return;
    CoCell& c = co_[static_cast<size_t>(index)];
    c.hint = hint;
    if (const char* pic = CoStatePicture(state)) {
        c.state = static_cast<std::uint8_t>(state);
        c.picture = pic;
        if (hint.empty()) c.hint = CoStateCaption(state);
    }
    c.grey = state == static_cast<int>(CoState::NotConnected);
    // A line that becomes idle or disconnected drops its whole call information.
    if (state == static_cast<int>(CoState::NotConnected) || state == static_cast<int>(CoState::Free))
        for (auto& f : c.info) f.clear();
    Notify(CellKind::Co, index);
}

void BoardModel::SetCoInfo(int index, const std::string& number, const std::string& type,
                           const std::string& duration, const std::string& area, const std::string& customer,
                           const std::string& extension) {
    if (index < 0 || index >= kCoLines) return;
    CoCell& c = co_[static_cast<size_t>(index)];
    // Each argument is paired with the prefix at the same index, in the order number, type,
    // duration, area, customer, extension.
    const std::string* v[6] = {&number, &type, &duration, &area, &customer, &extension};
    for (size_t f = 0; f < 6; ++f) c.info[f] = std::string(kCoInfoPrefixes[f]) + *v[f];
    Notify(CellKind::Co, index);
}

void BoardModel::SetCoInfoField(int index, int field, const std::string& value) {
    if (index < 0 || index >= kCoLines || field < 0 || field > 5) return;
    co_[static_cast<size_t>(index)].info[static_cast<size_t>(field)] = std::string(kCoInfoPrefixes[static_cast<size_t>(field)]) + value;
    Notify(CellKind::Co, index);
}

void BoardModel::SetExtHint(int index, const std::string& hint) {
    if (index < 0 || index >= kExtPorts) return;
    ext_[static_cast<size_t>(index)].hint = hint;
    Notify(CellKind::Extension, index);
}

void BoardModel::SetCoHint(int index, const std::string& hint) {
    if (index < 0 || index >= kCoLines) return;
    co_[static_cast<size_t>(index)].hint = hint;
    Notify(CellKind::Co, index);
}

std::string BoardModel::ExtNumberText(int index) const {
    return index >= 0 && index < kExtPorts ? ext_[static_cast<size_t>(index)].numberText : std::string();
}
std::string BoardModel::ExtNameText(int index) const {
    return index >= 0 && index < kExtPorts ? ext_[static_cast<size_t>(index)].nameText : std::string();
}
void BoardModel::SetExtNumberText(int index, const std::string& text) {
    if (index < 0 || index >= kExtPorts) return;
    ext_[static_cast<size_t>(index)].numberText = text;
    Notify(CellKind::Extension, index);
}
void BoardModel::SetExtNameText(int index, const std::string& text) {
    if (index < 0 || index >= kExtPorts) return;
    ext_[static_cast<size_t>(index)].nameText = text;
    Notify(CellKind::Extension, index);
}
void BoardModel::SetCoNameText(int index, const std::string& telno, int spId) {
    if (index < 0 || index >= kCoLines) return;
    co_[static_cast<size_t>(index)].nameText = !telno.empty() ? telno : CarrierName(spId);
    Notify(CellKind::Co, index);
}
bool BoardModel::ExtShownGrey(int index) const {
    return index >= 0 && index < kExtPorts && ext_[static_cast<size_t>(index)].grey;
}
bool BoardModel::CoShownGrey(int index) const {
    return index >= 0 && index < kCoLines && co_[static_cast<size_t>(index)].grey;
}

// A linear scan that stops at the first cell whose number text matches exactly.
std::optional<int> BoardModel::FindPort(const std::string& extno) const {
    for (int i = 0; i < kExtPorts; ++i)
        if (ext_[static_cast<size_t>(i)].numberText == extno) return i;
    return std::nullopt;
}

// The model keeps raw pointers it does not own, so an observer must be removed before it is
// destroyed; adding one twice notifies it twice, and RemoveObserver drops every copy.
void BoardModel::AddObserver(BoardObserver* o) { observers_.push_back(o); }
void BoardModel::RemoveObserver(BoardObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}
void BoardModel::Notify(CellKind kind, int index) {
    for (auto* o : observers_) o->CellChanged(kind, index);
}

// ---------------------------------------------------------------- clock

void BoardModel::SetConfig(int index, const LineConfig& config) {
    // Only the stored configuration changes: no cell is updated and no observer is notified.
    if (index < 0 || index >= kCoLines) return;
    config_[static_cast<size_t>(index)] = config;
}

void BoardModel::AttachClock(EventLoop& loop) {
    // The timer starts disabled with a 10 ms interval and captures this; it is owned by clock_, so
    // it goes away with the model.
    clock_ = loop.CreateTimer(10, false, [this] { CountSecond(); });
}

void BoardModel::StartClock() {
    if (clock_) clock_->SetEnabled(true);
}
void BoardModel::StopClock() {
    if (clock_) clock_->SetEnabled(false);
}

void BoardModel::CountSecond() {
    // The first tick comes 10 ms after StartClock and switches the interval to one second.
    if (clock_ && clock_->Interval() != 1000) clock_->SetInterval(1000);
    ++clockCounter_;
    // The counter is reset before onSecond runs, so onSecond sees 1..19 and then 0 on the tick
    // that also ran onCheckLink.
    if (clockCounter_ >= 20) {
        clockCounter_ = 0;
        if (onCheckLink) onCheckLink();
    }
    if (onSecond) onSecond(clockCounter_);
}

}  // namespace halvern
