/*
 * Turns the exchange's parameter read-back messages into writes to the database copy of its
 * parameters. Apply routes each message. A start message, while the dialogue awaits an upload,
 * opens a Stage seeded with factory extension numbers. Each later parameter message becomes,
 * through StageMessage, a deferred operation that holds its own values. The end message hands the
 * Stage to Commit, which builds one batch from the defaults, the changed numbers, the staged
 * operations and the charging mode, then runs it. Outside an upload, extension numbers, the
 * charging mode and the end message write at once.
 */
#include "ParamReadBack.h"

#include <fmt/format.h>

#include "ConfigCheck.h"
#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "ProgramSession.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "link/PbxDialogue.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"
#include "tables/NumberPlanTable.h"

namespace halvern {

namespace {

using Statements = std::vector<BoundStatement>;

// "r_ext1=?,r_ext2=?,..." for n columns of a prefix.
std::string Columns(const char* prefix, std::size_t n) {
    std::string s;
    // Example: prefix "r_ext" with n 3 gives "r_ext1=?,r_ext2=?,r_ext3=?", and n 0 gives an empty
    // string.
    for (std::size_t i = 1; i <= n; ++i) {
        if (i > 1) s += ',';
        s += fmt::format("{}{}=?", prefix, i);
    }
    return s;
}

// The number-plan row of a function value of 0x3F, or nothing for a value that changes
// nothing: funcode, function text, length text.
struct PlanRow {
    int funcode;
    std::string text;
    std::string len;
};
// Values 2 to 4 are extension-number lengths with funcode 0, so 3 gives a length text that begins
// with "3 ". Values 0, 1 and 5 map to fixed functions with an empty length text. Any other value,
// negatives included, leaves that digit's row untouched.
std::optional<PlanRow> PlanRowOf(int v) {
    switch (v) {
        case 0: return PlanRow{1, "第一出局码", ""};
        case 1: return PlanRow{4, "一键呼叫", ""};
        case 2:
        case 3:
        case 4: return PlanRow{0, "分机号码", std::to_string(v) + " 位长度"};
        case 5: return PlanRow{5, "暂停使用", ""};
        default: return std::nullopt;
    }
}

}  // namespace

// Commit appends these after every staged write, so the working columns copy values the upload has
// just stored.
void AddWorkingColumnsReload(Statements& s) {
    s.push_back(NumberPlanTable::WorkingFromStored());
    s.push_back({kNavigationWorkingFromStored, {}});
}

ParamReadBack::ParamReadBack(TMyAccess& db, TDbSetting& settings, const PbxDialogue& dialogue, BoardModel* board)
    : db_(db), settings_(settings), dialogue_(dialogue), board_(board) {}

bool ParamReadBack::IsParamMessage(MsgCode code) { return IsParamReadBackCode(code); }

// Ports are 1-based, but the board is indexed from 0. Without a board the number comes from the
// database, and a port with no row gives an empty string.
Result<std::string> ParamReadBack::BoardNumber(int port) const {
    if (board_) return board_->ExtNumberText(port - 1);
    const auto row = ExtTable(db_).Port(port);
    if (!row) return row.failure();
    return *row ? (*row)->extNo : std::string();
}

// Returns true for every parameter message, including those it ignores, such as a start message
// that arrives while no upload is awaited.
bool ParamReadBack::Apply(const PbxMessage& m) {
    if (!IsParamMessage(m.code)) return false;
    switch (m.code) {
        case MsgCode::ParamUploadStart:
            if (dialogue_.AwaitingParamUpload()) Start();
            return true;
        // The end message always acts: it commits a Stage when one exists, and otherwise fills
        // empty ring lists.
        case MsgCode::ParamUploadEnd: End(); return true;
        case MsgCode::ExtNumber:
            ExtNumber(std::get<ExtNumberMsg>(m.body));
            return true;
        case MsgCode::ExtNumberQuiet: ExtNumber(std::get<ExtNumberMsg>(m.body)); return true;
        case MsgCode::ChargingMode:
            ChargingMode(std::get<ChargingModeMsg>(m.body));
            return true;
        default:
            // Upload only: outside an upload (or before its start message) it changes nothing.
            if (dialogue_.AwaitingParamUpload() && stage_) StageMessage(m);
            return true;
    }
}

void ParamReadBack::Start() {
    // A second start message before the end replaces the Stage, which drops everything the first
    // one staged.
    ++seen_;
    // The factory values: every later message reports what differs from them. (Built as
    // Stage{} and moved in: clang 14 takes the nested Stage, whose members have default
    // initialisers, for not default-constructible, so a plain emplace() does not compile.)
    stage_.emplace(Stage{});
    // Example: port 1 starts as "8001" and port 24 as "8024". Commit compares each port against
    // the same text.
    for (int p = 1; p <= kExtPorts; ++p)
        stage_->numbers[static_cast<std::size_t>(p - 1)] = std::to_string(8000 + p);
}

void ParamReadBack::ExtNumber(const ExtNumberMsg& m) {
    ++seen_;
    if (dialogue_.AwaitingParamUpload() && stage_) {
        // m.port is used as a 1-based index into the array of kExtPorts numbers.
        stage_->numbers[static_cast<std::size_t>(m.port - 1)] = m.number;
        return;
    }
    // A refused write is reported by the connection (onError); the board keeps its number.
    if (db_.ExecBatchParams({ExtTable::Update(m.port, {.extNo = m.number})}) && board_)
        board_->SetExtNumberText(m.port - 1, m.number);
}

void ParamReadBack::ChargingMode(const ChargingModeMsg& m) {
    ++seen_;
    if (dialogue_.AwaitingParamUpload() && stage_) {
        stage_->charging = m;
        return;
    }
    // Taken once stored; a refused write is reported by the connection (onError).
    TDbSetting settings = settings_;
    settings.delayedCharging = m.delayed;
    settings.chargingDelay = static_cast<std::uint8_t>(m.delay);
    if (SaveSettings(db_, settings)) settings_ = settings;
}

void ParamReadBack::End() {
    ++seen_;
    if (stage_) {
        Commit();
        return;
    }
    // The numbers of ports 1 to 4; a failed read or a refused write is reported by the
    // connection (onError) and fills nothing.
    std::string n[4];
    // A single failed lookup returns before any write, so the ring lists are filled with all four
    // numbers or not at all.
    for (int p = 1; p <= 4; ++p) {
        Result<std::string> number = BoardNumber(p);
        if (!number) return;
        n[p - 1] = *number;
    }
    if (!db_.ExecBatchParams({CoTable::FillEmptyRingLists(n[0], n[1], n[2], n[3])})) return;
}

void ParamReadBack::Commit() {
    // The Stage is moved out and cleared before writing, so Staging() is false afterwards even
    // when the batch is refused, and a refused upload is not kept for a retry.
    Stage stage = std::move(*stage_);
    stage_.reset();
    ++commits_;
    // The factory state rings ports 1 to 4 and has ports 2 and 3 as attendants: by the
    // numbers those ports have after the upload.
    const Numbers& n = stage.numbers;
    // The defaults come first, so every statement added later overrides them.
    Statements s = DefaultParamStatements(false, n[0], n[1], n[2], n[3]);
    for (int p = 1; p <= kExtPorts; ++p) {
        const std::string& number = n[static_cast<std::size_t>(p - 1)];
        // Only changed numbers add an update. Port 5 reported as "8005" adds nothing, while "305"
        // adds one.
        if (number != std::to_string(8000 + p)) s.push_back(ExtTable::Update(p, {.extNo = number}));
    }
    // Operations run in arrival order against the final numbers. A ring list staged before a
    // port's number message therefore still stores the number reported for that port.
    for (const auto& op : stage.ops) op(s, stage.numbers);
    // Without a charging message, settings_ takes delayed charging with delay 10, but no FEE_MODE
    // statement is added.
    bool delayed = true;
    int delay = 10;
    if (stage.charging) {
        delayed = stage.charging->delayed;
        delay = stage.charging->delay;
        s.push_back(SettingStatement("FEE_MODE", {BoolText(delayed), std::to_string(delay)}));
    }
    s.push_back(CoTable::FillEmptyRingLists(n[0], n[1], n[2], n[3]));
    AddWorkingColumnsReload(s);
    // The tables now mirror the exchange: no configuration waits to be sent any more.
    s.push_back(ConfigurationSentStatement());
    // settings_, the board texts and onCommitted change only when this batch is written.
    lastCommitOk_ = db_.ExecBatchParams(s);
    if (!lastCommitOk_) return;
    settings_.delayedCharging = delayed;
    settings_.chargingDelay = static_cast<std::uint8_t>(delay);
    if (board_)
        for (int p = 1; p <= kExtPorts; ++p)
            board_->SetExtNumberText(p - 1, stage.numbers[static_cast<std::size_t>(p - 1)]);
    if (onCommitted) onCommitted();
}

void ParamReadBack::StageMessage(const PbxMessage& m) {
    ++seen_;
    // The reference is valid because Apply calls this only while stage_ holds a value.
    Stage& st = *stage_;
    // Operations capture their message data by value because they run at Commit, after the message
    // itself is gone.
    auto add = [&st](StagedOp op) { st.ops.push_back(std::move(op)); };
    auto number = [](const Numbers& n, int port) { return n[static_cast<std::size_t>(port - 1)]; };
    const auto& b = m.body;
    switch (m.code) {
        case MsgCode::ClassesOfService: {
            const auto v = std::get<PortValueMsg>(b);
            // Example: 0x35 gives hi 3 and lo 5. 0xA5 gives hi 10, and lo is then forced to 10, so
            // both grades come from the high nibble.
            int hi = v.value >> 4, lo = v.value & 0x0F;
            if (hi == 0 || hi == 10 || hi == 12 || hi == 13) lo = hi;
            add([v, hi, lo](Statements& s, const Numbers&) {
                s.push_back(ExtTable::Update(
                    v.port, {.grade1 = GradeTextFromPbx(lo), .grade2 = GradeTextFromPbx(hi)}));
            });
            break;
        }
        case MsgCode::TimeLimit: {
            const auto v = std::get<PortValueMsg>(b);
            add([v](Statements& s, const Numbers&) {
                s.push_back(ExtTable::Update(v.port, {.timeLimit = MinutesText(v.value)}));
            });
            break;
        }
        case MsgCode::ExtGroup: {
            const auto v = std::get<PortValueMsg>(b);
            add([v](Statements& s, const Numbers&) {
                s.push_back(ExtTable::Update(v.port, {.group = GroupText(v.value)}));
            });
            break;
        }
        case MsgCode::CoLineLimit: {
            const auto v = std::get<PortValueMsg>(b);
            add([v](Statements& s, const Numbers&) {
                s.push_back(ExtTable::Update(v.port, {.lineLimit = LineLimitText(v.value)}));
            });
            break;
        }
        case MsgCode::LimitPrefix: {
            const auto p = std::get<PrefixMsg>(b);
            add([p](Statements& s, const Numbers&) {
                s.push_back({"insert into t_limitprefix (ptype,prefix) values (?,?)", {p.group, p.prefix}});
            });
            break;
        }
        case MsgCode::RingExtensions:
        case MsgCode::DedicatedExtensions: {
            const auto l = std::get<LinePortsMsg>(b);
            const bool ring = m.code == MsgCode::RingExtensions;
            // A list longer than the row's columns cannot be stored and changes nothing.
            if (l.ports.size() > (ring ? 8u : 4u)) break;
            if (!ring && l.ports.empty()) break;
            add([l, ring, number](Statements& s, const Numbers& n) {
                CoChange c;
                if (ring) c.queue = l.queued;
                for (std::size_t i = 0; i < l.ports.size(); ++i)
                    (ring ? c.ring[i] : c.dedicated[i]) = number(n, l.ports[i]);
                s.push_back(CoTable::Update(l.line, c));
            });
            break;
        }
        case MsgCode::RecordingPorts:
        case MsgCode::DirectDialPorts:
        case MsgCode::ListeningPorts:
        case MsgCode::AbbreviatedDialPorts: {
            const auto bm = std::get<PortBitmapMsg>(b);
            // Only ports whose bit is set get the flag. Ports whose bit is clear keep whatever the
            // defaults gave them.
            ExtChange change;
            if (m.code == MsgCode::RecordingPorts)
                change.recording = true;
            else if (m.code == MsgCode::DirectDialPorts)
                change.dialMode = std::string("直拨");
            else if (m.code == MsgCode::ListeningPorts)
                change.listen = true;
            else
                change.shortDial = true;
            add([bm, change](Statements& s, const Numbers&) {
                for (int p = 1; p <= kExtPorts; ++p)
                    if (bm.set[static_cast<std::size_t>(p - 1)]) s.push_back(ExtTable::Update(p, change));
            });
            break;
        }
        case MsgCode::CoLineGroups: {
            const auto v = std::get<LineValuesMsg>(b);
            add([v](Statements& s, const Numbers&) {
                for (int l = 1; l <= kCoLines; ++l)
                    s.push_back(CoTable::Update(l, {.group = v.values[static_cast<std::size_t>(l - 1)]}));
            });
            break;
        }
        case MsgCode::CoLineRecording: {
            const auto v = std::get<LineValuesMsg>(b);
            add([v](Statements& s, const Numbers&) {
                for (int l = 1; l <= kCoLines; ++l)
                    if (v.values[static_cast<std::size_t>(l - 1)] != 0)
                        s.push_back(CoTable::Update(l, {.recording = true}));
            });
            break;
        }
        case MsgCode::CoLinesOutOfService: {
            const auto bm = std::get<LineBitmapMsg>(b);
            // Every line is written: a set bit marks the line out of service, and a clear bit puts
            // it back in service.
            add([bm](Statements& s, const Numbers&) {
                for (int l = 1; l <= kCoLines; ++l)
                    s.push_back(CoTable::Update(l, {.inService = !bm.set[static_cast<std::size_t>(l - 1)]}));
            });
            break;
        }
        case MsgCode::CoLineDutyMode: {
            const auto bm = std::get<LineBitmapMsg>(b);
            add([bm](Statements& s, const Numbers&) {
                for (int l = 1; l <= kCoLines; ++l)
                    if (bm.set[static_cast<std::size_t>(l - 1)])
                        s.push_back(CoTable::Update(l, {.dutyMode = 1}));
            });
            break;
        }
        case MsgCode::DutyExtension: {
            const auto d = std::get<DutyExtMsg>(b);
            // A message with which 1 only remembers its port. Any other value stages the write,
            // using the first port remembered so far. A first attendant that arrives after the
            // second is therefore never written.
            if (d.which == 1) {
                st.dutyDayPort = d.port;
                break;
            }
            // Captured when the message is staged, not at commit.
            const int day = st.dutyDayPort;
            add([d, day, number](Statements& s, const Numbers& n) {
                // A second attendant reported without a first leaves the stored first one.
                if (day)
                    s.push_back(SettingStatement("AUTO_DUTY", {number(n, day), number(n, d.port)}));
                else
                    s.push_back(
                        {"update t_setting set str2=? where itemname='AUTO_DUTY'", {number(n, d.port)}});
            });
            break;
        }
        case MsgCode::NumberPlan: {
            const auto v = std::get<NumberPlanMsg>(b);
            add([v](Statements& s, const Numbers&) {
                for (int d = 0; d <= 9; ++d) {
                    auto row = PlanRowOf(v.values[static_cast<std::size_t>(d)]);
                    if (!row) continue;
                    s.push_back(NumberPlanTable::Set(std::to_string(d), row->funcode, row->text, row->len));
                }
            });
            break;
        }
        case MsgCode::FlashTime: {
            // The value counts 20 ms steps: 25 gives 500.
            const int ms = std::get<ValueMsg>(b).value * 20;
            add([ms](Statements& s, const Numbers&) {
                s.push_back({"update t_setting set str1=? where itemname='FLASH_TIME'", {std::to_string(ms)}});
            });
            break;
        }
        case MsgCode::SecondOutgoingCode:
        case MsgCode::ThirdOutgoingCode: {
            const auto o = std::get<OutgoingCodeMsg>(b);
            const bool second = m.code == MsgCode::SecondOutgoingCode;
            add([o, second](Statements& s, const Numbers&) {
                const std::string text = second ? "第二出局码" : "第三出局码";
                // Example: firstLine 3 gives a length text that begins "03".
                const std::string len = fmt::format("{:02}外线开始", o.firstLine);
                s.push_back(NumberPlanTable::Set(std::to_string(o.digit), second ? 2 : 3, text, len));
            });
            break;
        }
        case MsgCode::DutyTimeSwitch1:
        case MsgCode::DutyTimeSwitch2: {
            const auto t = std::get<DutyTimeMsg>(b);
            const char* item = m.code == MsgCode::DutyTimeSwitch1 ? "AUTO_TIME1" : "AUTO_TIME2";
            add([t, item](Statements& s, const Numbers&) {
                // Example: 7:05 gives "07:05". A computer-duty switch stores "2" and any other
                // stores "1".
                s.push_back(SettingStatement(item, {fmt::format("{:02}:{:02}", t.startHour, t.startMinute),
                                                    fmt::format("{:02}:{:02}", t.endHour, t.endMinute),
                                                    t.computerDuty ? "2" : "1"}));
            });
            break;
        }
        case MsgCode::DutyDaySwitch1:
        case MsgCode::DutyDaySwitch2: {
            const auto d = std::get<DutyDayMsg>(b);
            const char* item = m.code == MsgCode::DutyDaySwitch1 ? "AUTO_DAY1" : "AUTO_DAY2";
            add([d, item](Statements& s, const Numbers&) {
                s.push_back(SettingStatement(item, {std::to_string(d.weekday), d.computerDuty ? "2" : "1"}));
            });
            break;
        }
        case MsgCode::LineIpPrefix: {
            const auto i = std::get<IpPrefixMsg>(b);
            add([i](Statements& s, const Numbers&) {
                s.push_back(CoTable::Update(i.line, {.ipPrefix = i.prefix}));
            });
            break;
        }
        case MsgCode::NavigationKey: {
            const auto k = std::get<NavKeyMsg>(b);
            // A key with no ports stages nothing, so its stored row stays as it was.
            if (k.ports.empty()) break;
            add([k, number](Statements& s, const Numbers& n) {
                DbParams p;
                // Example: ports {3, 7} with key k bind the numbers of ports 3 and 7 to r_ext1 and
                // r_ext2, with k as the last parameter.
                for (int port : k.ports) p.emplace_back(number(n, port));
                p.emplace_back(k.key);
                s.push_back({"update t_bindkey set " + Columns("r_ext", k.ports.size()) + " where keycode=?", std::move(p)});
            });
            break;
        }
        case MsgCode::FaxExtension: {
            const int port = std::get<PortMsg>(b).port;
            add([port, number](Statements& s, const Numbers& n) {
                s.push_back(SettingStatement("AUTO_FAX", {number(n, port)}));
            });
            break;
        }
        case MsgCode::NavigationMode: {
            const int mode = std::get<ValueMsg>(b).value;
            add([mode](Statements& s, const Numbers&) {
                // Mode 0 stores "0","0", mode 1 stores "1","1", and any other mode stores "1","0".
                s.push_back(SettingStatement("AUTO_KEY", {mode == 0 ? "0" : "1", mode == 1 ? "1" : "0"}));
            });
            break;
        }
        default: break;
    }
}

}  // namespace halvern
