/*
 * Backs the settings window's three sheets: communication links, billing with its rate grid, and
 * the hotel-host interface. Each Save method first checks the user's right, then validates the
 * edit state, then builds a full copy of the stored settings. WriteSettings writes that copy in
 * one transaction, together with any other statements the sheet needs. The rate grid edits the
 * working n_ columns of t_rate row by row. PostRow stores a row when focus leaves it.
 * SaveBillingSettings copies the working columns into the live ones that rating reads.
 * PrepareRates at creation throws away rows and edits that were never saved.
 */
#include "settings/FormSettingModel.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <regex>

#include "billing/BillText.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "link/CommLibrary.h"
#include "posting/PostingQueue.h"
#include "programming/PbxCommands.h"
#include "tables/ExtTable.h"

namespace halvern {

namespace {
// The text the header and trailer edits show in place of a stored "\r\n".
const char* const kCrlfText = "[CRLF]";
// fid comes first, then the eight working columns in grid column order. ReloadRates and RateReport
// both read by these positions.
const char* const kRatesSql =
    "select fid,n_spname,n_prefix,n_typename,n_base_s,n_base_f,n_time_s,n_time_f,n_plus from t_rate order by fid";
// A port number as an edit holds it: decimal digits, 0..65535.
bool ParsePort(const std::string& text, int& port) {
    // At most five digits keeps stoi in range. "99999" parses but is then refused by the 65535
    // limit, while "0" is accepted.
    if (text.empty() || text.size() > 5 || !CharsInSet(text, kDigitChars)) return false;
    port = std::stoi(text);
    return port <= 65535;
}
// An exchange address the link can use: an IPv4 or IPv6 address, or a host name (labels of
// letters, digits and hyphens, as a resolver takes them). Whether a name resolves is seen
// when the link starts, as for an address nobody answers at.
bool IsUsableExchangeAddress(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    // A literal IPv4 or IPv6 address is accepted without the name checks below.
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return true;
    std::string name = text;
    // One trailing dot, as in a fully qualified name, is allowed and dropped before the length
    // checks.
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    bool allNumeric = true;  // "10.0.0.256" is a broken address, not a name
    for (const std::string& label : Split(name, '.')) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
        allNumeric = allNumeric && CharsInSet(label, kDigitChars);
    }
    return !allNumeric;
}
// A whole number of seconds as a cell holds it.
bool ParseSeconds(const std::string& text, int& out) {
    // Nine digits at most, so 999999999 is the largest value and stoi cannot overflow.
    if (text.empty() || text.size() > 9 || !CharsInSet(text, kDigitChars)) return false;
    out = std::stoi(text);
    return true;
}
}  // namespace

const std::vector<std::string> FormSettingModel::kComItems = {
    "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
    "COM9", "COM10", "COM11", "COM12", "COM13", "COM14", "COM15", "COM16"};
const std::vector<std::string> FormSettingModel::kProtocolItems = {"UDP", "TCP"};
const std::vector<std::string> FormSettingModel::kBaudItems = kBaudRateItems;
const std::vector<std::string> FormSettingModel::kCarrierItems = {"0-不限", "1-电信", "2-联通",
                                                                  "3-网通", "4-铁通", "5-移动"};
const std::vector<std::string> FormSettingModel::kNumTypeItems = {"1-免费", "2-特殊", "3-本地", "4-国内",
                                                                  "5-国内IP", "6-国际", "7-国际IP"};
const char* const FormSettingModel::kRateColumnCaptions[kRateColumns] = {
    "运营商", "号码字头", "号码类型", "基本时长(秒)", "基本费率(元)", "计次时长(秒)", "计次费率(元)", "附加费"};
const char* const FormSettingModel::kDefaultBillFormat =
    "VTX [INOUT(3)] [TYPE(2)] [CO(2)] [EXT(4)] [TEL(16)] [LENGTH(6)] [COST(8)] [POSITION(20)] [DATETIME(19)];[CRLF]";
const char* const FormSettingModel::kReplyMask = ".\\d\\d.+";

FormSettingModel::FormSettingModel(TMyAccess& db, TDbSetting& settings, const TUserInfo& user, UserPrompts& prompts,
                                   ISettingActions& actions)
    : db_(db), settings_(settings), user_(user), prompts_(prompts), actions_(actions) {
    // The default format holds only until FillFromSettings copies the stored one.
    host.billFormat = kDefaultBillFormat;
}

bool FormSettingModel::FormCreate() {
    // The rates are prepared before they are reloaded, so the grid never shows the working edits a
    // previous session left unsaved.
    FillFromSettings();
    bool ok = PrepareRates();
    // ReloadRates runs even when PrepareRates failed, because it is called before `&& ok`. The
    // result is false if either one failed.
    ok = ReloadRates() && ok;
    return ok;
}

// Deposit control is read again from the stored settings each time the window is shown, so an
// unsaved tick is dropped.
void FormSettingModel::FormShow() { billing.deposit = settings_.depositOn; }

// Copies the stored settings into the sheets' edit state and clears the host command mask.
void FormSettingModel::FillFromSettings() {
    const TDbSetting& s = settings_;
    comm.serialLink = s.SerialLink();
    comm.pbxAddress = s.pbxAddress;
    // Stored ports 1 to 16 map to list indexes 0 to 15. Any other port means no item is selected
    // (-1).
    comm.pbxComIndex = s.pbxComPort >= 1 && s.pbxComPort <= 16 ? s.pbxComPort - 1 : -1;
    comm.protocolIndex = s.netProtocol <= 1 ? s.netProtocol : -1;
    // Protocol index 1 is TCP: the local port edit then shows "0" and is disabled.
    comm.localPort = comm.protocolIndex == 1 ? "0" : std::to_string(s.netPort);
    comm.localPortEnabled = comm.protocolIndex != 1;
    comm.upload = s.uploadBills == 1;
    // A stored host mode above 3 is shown as mode 0.
    comm.hostMode = static_cast<int>(s.hostMode) <= 3 ? static_cast<int>(s.hostMode) : 0;
    comm.listenPort = std::to_string(s.hostTcpPort);
    comm.hostComIndex = s.hostComPort >= 1 && s.hostComPort <= 16 ? s.hostComPort - 1 : -1;
    // The baud index is -1 when the stored rate is not one of the items.
    comm.baudIndex = IndexOfItem(comm.baudItems, std::to_string(s.hostBaud));
    comm.hostFolder = s.hostFolder;

    billing.billOut = s.storeOutgoing;
    billing.billIn = s.storeIncoming;
    billing.billExt = s.storeInternal;
    billing.areaCode = s.localArea;
    billing.deposit = s.depositOn;

    host.billFormat = s.billFormat;
    host.forwardOut = s.forwardOutgoing;
    host.forwardIn = s.forwardIncoming;
    host.forwardExt = s.forwardInternal;
    host.alignLeft = s.alignLeft;
    host.mmss = s.durationMmSs;
    host.header = HeaderFromStored(s.hostHead);
    host.trailer = HeaderFromStored(s.hostTail);
    host.commands = s.hostCommands;
    commandMask_.clear();
}

// `before` runs ahead of the settings statements in the same batch. settings_ takes the new values
// only after the batch was accepted.
bool FormSettingModel::WriteSettings(const TDbSetting& next, const std::string& failureText,
                                     std::vector<BoundStatement> before) {
    // The new record and the sheet's other writes in one transaction; the console runs on
    // the new values only once they are stored, so a failed save changes nothing.
    std::vector<BoundStatement> batch = std::move(before);
    for (auto& st : SettingsStatements(next)) batch.push_back(std::move(st));
    if (!db_.ExecBatchParams(batch)) {
        prompts_.Warning(failureText + db_.LastFailure().text);
        return false;
    }
    settings_ = next;
    return true;
}

// ---------------------------------------------------------------- "通信参数"

void FormSettingModel::ApplyProtocolChoice() {
    // Same rule as FillFromSettings: TCP shows port "0" with the edit disabled. Any other choice
    // gives back the stored port.
    if (comm.protocolIndex == 1) {
        comm.localPort = "0";
        comm.localPortEnabled = false;
    } else {
        comm.localPort = std::to_string(settings_.netPort);
        comm.localPortEnabled = true;
    }
}

void FormSettingModel::ConfirmUploadSwitch() {
    // The password is asked for only when upload is being switched on from a stored "off"; an
    // upload that was already on is kept without a question.
    if (!comm.upload || settings_.uploadBills == 1) return;
    std::string password = prompts_.InputSecret("", "请输入交换机开锁密码", "0", 2, "(\\d+)");
    // An empty answer, as when the prompt is cancelled, unticks upload without a warning.
    if (password.empty()) {
        comm.upload = false;
        return;
    }
    // Only digits reach the exchange inside the command; the password is not kept.
    if (!CharsInSet(password, kDigitChars) || !actions_.SendPbxCommand(CmdUnlock(password).text)) {
        prompts_.Warning("密码验证错误!");
        comm.upload = false;
    }
}

bool FormSettingModel::SaveCommSettings() {
    if (!CheckRight(user_, SYS_PARAM, prompts_)) return false;
    // Every value is checked before anything is written or restarted.
    int localPort = 0, listenPort = 0;
    // The exchange address is checked only for a network link.
    if (!comm.serialLink && !IsUsableExchangeAddress(comm.pbxAddress)) {
        prompts_.Warning("交换机IP：\"" + comm.pbxAddress + "\"不是有效的IP地址或主机名");
        return false;
    }
    // Under TCP the local port edit is not read, so localPort stays 0.
    if (comm.protocolIndex != 1 && !ParsePort(comm.localPort, localPort)) {
        prompts_.Warning("本机端口：请输入0到65535之间的端口号");
        return false;
    }
    if (!ParsePort(comm.listenPort, listenPort)) {
        prompts_.Warning("监听端口：请输入0到65535之间的端口号");
        return false;
    }
    // The rate is the text of the chosen item (the list may come from Forms.GUI).
    const std::string baud = comm.baudIndex >= 0 && comm.baudIndex < static_cast<int>(comm.baudItems.size())
                                 ? Trim(comm.baudItems[static_cast<std::size_t>(comm.baudIndex)])
                                 : std::string();
    if (baud.empty()) {
        prompts_.Warning("波特率：请选择波特率");
        return false;
    }
    // Seven digits at most keeps stoi in range, and a rate of 0 is refused.
    if (baud.size() > 7 || !CharsInSet(baud, kDigitChars) || std::stoi(baud) == 0) {
        prompts_.Warning("波特率：\"" + baud + "\"不是有效的波特率");
        return false;
    }
    TDbSetting s = settings_;
    s.linkKind = comm.serialLink ? 1 : 0;
    s.pbxAddress = comm.pbxAddress;
    // The list index is stored plus one, so the -1 of no selection is stored as port 0.
    s.pbxComPort = static_cast<std::uint8_t>(comm.pbxComIndex + 1);  // none chosen: port 0
    s.netProtocol = static_cast<std::uint8_t>(comm.protocolIndex == 1 ? 1 : 0);
    // Under TCP the local port is stored as 0, matching what the sheet shows.
    s.netPort = s.netProtocol == 1 ? 0 : localPort;
    s.uploadBills = comm.upload ? 1 : 0;
    // An out-of-range host mode is stored as mode 3. Loading shows a stored mode above 3 as mode
    // 0.
    s.hostMode = static_cast<HostMode>(comm.hostMode >= 0 && comm.hostMode <= 3 ? comm.hostMode : 3);
    s.hostComPort = static_cast<std::uint8_t>(comm.hostComIndex + 1);
    s.hostBaud = std::stoi(baud);
    s.hostFolder = comm.hostFolder;
    s.hostTcpPort = listenPort;
    if (!WriteSettings(s, "通信参数保存失败:")) return false;
    if (s.netProtocol == 1) comm.localPort = "0";
    // The links restart only after the new values are stored, so they run on what was saved.
    actions_.RestartLinks();
    prompts_.Information("通信参数已保存并生效!");
    return true;
}

// ---------------------------------------------------------------- "计费参数"

void FormSettingModel::NormalizeAreaCode() {
    // An area code with any non-digit is cleared completely. A digits-only code longer than six is
    // cut to its first six digits.
    if (!CharsInSet(billing.areaCode, kDigitChars))
        billing.areaCode.clear();
    else if (billing.areaCode.size() > 6)
        billing.areaCode.resize(6);
}

bool FormSettingModel::PrepareRates() {
    // Rows never saved (updated=0) are deleted. Every remaining row's working columns are reset
    // from the live ones, so the grid starts from what rating uses.
    return db_.ExecBatch({"delete from t_rate where updated=0",
                          "update t_rate set n_spname=spname,n_prefix=prefix,n_typename=typename,n_base_s=base_s,"
                          "n_base_f=base_f,n_time_s=time_s,n_time_f=time_f,n_plus=plus"});
}

bool FormSettingModel::ReloadRates() {
    // The focus is reset to none, and rates_ stays empty when the snapshot cannot be opened.
    rates_.clear();
    focused_ = -1;
    DataSet ds;
    if (!db_.OpenSnapshot(kRatesSql, &ds)) return false;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        RateGridRow r;
        r.fid = ds.Field(0).AsInt64();
        r.carrier = ds.Field(1).AsString();
        r.prefix = ds.Field(2).AsString();
        r.numType = ds.Field(3).AsString();
        r.baseS = ds.Field(4).AsInteger();
        r.baseF = ds.Field(5).AsMoney();
        r.timeS = ds.Field(6).AsInteger();
        r.timeF = ds.Field(7).AsMoney();
        r.plus = ds.Field(8).AsMoney();
        rates_.push_back(std::move(r));
    }
    return true;
}

bool FormSettingModel::RowComplete(const RateGridRow& r, std::string* missing) {
    // Six cells are checked in column order and the first empty one is reported. The time fee and
    // the extra charge may stay empty; PostRow stores them as zero.
    const std::pair<bool, int> cells[] = {{!r.carrier.empty(), kColCarrier}, {!r.prefix.empty(), kColPrefix},
                                          {!r.numType.empty(), kColType},    {r.baseS.has_value(), kColBaseS},
                                          {r.baseF.has_value(), kColBaseF},  {r.timeS.has_value(), kColTimeS}};
    for (const auto& [present, col] : cells)
        if (!present) {
            if (missing) *missing = kRateColumnCaptions[col];
            return false;
        }
    return true;
}

bool FormSettingModel::PostRow(int row) {
    // A row out of range, or one with no edit since it was last stored, has nothing to post and
    // counts as stored.
    if (row < 0 || row >= static_cast<int>(rates_.size())) return true;
    RateGridRow& r = rates_[static_cast<std::size_t>(row)];
    if (!r.dirty) return true;
    if (!RowComplete(r)) return false;
    // The eight values are bound in the same order as the columns of both statements below.
    DbParams p{r.carrier, r.prefix, r.numType, *r.baseS, *r.baseF, *r.timeS, r.timeF.value_or(Money{}),
               r.plus.value_or(Money{})};
    bool ok;
    if (r.fid == 0) {
        // A new row is invisible to rating (its live columns stay empty) until it is saved.
        ok = db_.ExecParams("insert into t_rate(n_spname,n_prefix,n_typename,n_base_s,n_base_f,n_time_s,n_time_f,"
                            "n_plus,spname,prefix,typename,updated) values (?,?,?,?,?,?,?,?,'','','',0)",
                            p);
        // The new id is kept so the next post of this row updates it instead of inserting it
        // again.
        if (ok) r.fid = db_.LastInsertId();
    } else {
        // fid is bound last, to match the final "where fid=?".
        p.emplace_back(r.fid);
        ok = db_.ExecParams("update t_rate set n_spname=?,n_prefix=?,n_typename=?,n_base_s=?,n_base_f=?,n_time_s=?,"
                            "n_time_f=?,n_plus=? where fid=?",
                            p);
    }
    if (ok) r.dirty = false;
    return ok;
}

bool FormSettingModel::FocusRow(int row) {
    // -1 is a valid target that means no row is focused. Other out-of-range rows are ignored.
    if (row < -1 || row >= static_cast<int>(rates_.size())) return true;
    if (row == focused_) return true;
    // Any focus change enables deleting.
    deleteEnabled_ = true;
    const int left = focused_;
    focused_ = row;
    if (left < 0 || rates_.empty()) return true;
    // A row left with an empty leading cell is not stored: the grid shows what is stored.
    if (!RowComplete(rates_[static_cast<std::size_t>(left)]) || !PostRow(left)) {
        // The target row is found again by its id after the reload. A new target row (fid 0)
        // cannot be found, so the focus stays at none.
        std::int64_t fid = row >= 0 ? rates_[static_cast<std::size_t>(row)].fid : 0;
        ReloadRates();
        for (std::size_t i = 0; i < rates_.size(); ++i)
            if (fid != 0 && rates_[i].fid == fid) focused_ = static_cast<int>(i);
        return false;
    }
    return true;
}

void FormSettingModel::InsertRow() {
    // The new row goes above the focused row, or at the top when nothing is focused.
    const int at = focused_ < 0 ? 0 : focused_;
    rates_.insert(rates_.begin() + at, RateGridRow{});
    // For example, with row 2 focused the new row takes index 2 and focused_ becomes 3.
    // FocusRow(2) then leaves old row 3 and posts it.
    if (focused_ >= 0) focused_ = focused_ + 1;  // the row that was focused moved down
    RateGridRow& r = rates_[static_cast<std::size_t>(at)];
    r.dirty = true;
    FocusRow(at);
}

bool FormSettingModel::DeleteFocusedRow() {
    if (focused_ < 0 || focused_ >= static_cast<int>(rates_.size())) return false;
    if (!CheckRight(user_, SYS_PARAM, prompts_)) return false;
    if (!prompts_.Question("是否删除当前行?")) return false;
    const std::int64_t fid = rates_[static_cast<std::size_t>(focused_)].fid;
    // A row that was never stored (fid 0) is only removed from the grid.
    if (fid != 0 && !db_.ExecParams("delete from t_rate where fid=?", DbParams{fid})) {
        prompts_.Warning("删除失败:" + db_.LastFailure().text);
        return false;
    }
    rates_.erase(rates_.begin() + focused_);
    // After the last row is deleted the focus moves up one row. It becomes -1 when the grid is
    // empty.
    if (focused_ >= static_cast<int>(rates_.size())) focused_ = static_cast<int>(rates_.size()) - 1;
    return true;
}

// Amounts whose units are a multiple of 100 show two decimals; all others show four.
std::string FormSettingModel::MoneyText(Money m) { return m.units % 100 == 0 ? m.ToString(2) : m.ToString(4); }

std::string FormSettingModel::CellText(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rates_.size())) return {};
    const RateGridRow& r = rates_[static_cast<std::size_t>(row)];
    // An empty optional cell shows as empty text, not as 0.
    auto num = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); };
    auto money = [](const std::optional<Money>& v) { return v ? MoneyText(*v) : std::string(); };
    switch (column) {
        case kColCarrier: return r.carrier;
        case kColPrefix: return r.prefix;
        case kColType: return r.numType;
        case kColBaseS: return num(r.baseS);
        case kColBaseF: return money(r.baseF);
        case kColTimeS: return num(r.timeS);
        case kColTimeF: return money(r.timeF);
        case kColPlus: return money(r.plus);
        default: return {};
    }
}

ReportData FormSettingModel::RateReport(DateTime now) const {
    // A data set of its own on the grid's query: the rows as they are stored, not an edit
    // that is still in the grid.
    ReportData d;
    d.columns = {"n_spname", "n_prefix", "n_typename", "n_base_s", "n_base_f", "n_time_s", "n_time_f", "n_plus"};
    DataSet ds;
    if (db_.OpenSnapshot(kRatesSql, &ds)) {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::vector<std::string> cells;
            for (int col = 0; col < kRateColumns; ++col) {
                // Offset by one because field 0 is fid.
                const auto& f = ds.Field(static_cast<std::size_t>(col + 1));
                const bool money = col == kColBaseF || col == kColTimeF || col == kColPlus;
                // A NULL field shows as empty. Money columns use the same format as the grid.
                cells.push_back(f.IsNull() ? std::string() : money ? MoneyText(f.AsMoney()) : f.AsString());
            }
            d.rows.push_back(std::move(cells));
        }
    }
    d.fields = {{"memo1", "费率表"}, {"printtime", FormatDateTime(now)}, {"count", std::to_string(d.rows.size())}};
    return d;
}

bool FormSettingModel::SetCellText(int row, int column, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(rates_.size())) return false;
    RateGridRow& r = rates_[static_cast<std::size_t>(row)];
    // The text is trimmed before it is checked. Empty text clears the cell, which RowComplete may
    // then refuse.
    const std::string t = Trim(text);
    auto setNumber = [&](std::optional<int>& cell) {
        int v = 0;
        if (t.empty()) cell.reset();
        else if (ParseSeconds(t, v)) cell = v;
        else return false;
        return true;
    };
    auto setMoney = [&](std::optional<Money>& cell) {
        if (t.empty()) {
            cell.reset();
            return true;
        }
        std::optional<Money> m = Money::Parse(t);
        // Only digits and a dot are allowed, so a sign, exponent or separator is refused even when
        // Money::Parse would accept it. Negative amounts are refused as well.
        if (!m || m->units < 0 || !CharsInSet(t, "0123456789.")) return false;
        cell = *m;
        return true;
    };
    bool ok = true;
    switch (column) {
        case kColCarrier:
            // A carrier or number type must match one of the list items exactly, for example
            // "3-网通".
            if (!t.empty() && IndexOfItem(kCarrierItems, t) < 0) return false;
            r.carrier = t;
            break;
        case kColPrefix:
            if (!t.empty() && !PrefixAcceptable(t)) return false;
            r.prefix = t;
            break;
        case kColType:
            if (!t.empty() && IndexOfItem(kNumTypeItems, t) < 0) return false;
            r.numType = t;
            break;
        case kColBaseS: ok = setNumber(r.baseS); break;
        case kColBaseF: ok = setMoney(r.baseF); break;
        case kColTimeS: ok = setNumber(r.timeS); break;
        case kColTimeF: ok = setMoney(r.timeF); break;
        case kColPlus: ok = setMoney(r.plus); break;
        default: return false;
    }
    // The row is marked for posting only when the edit was accepted. A refused edit leaves the
    // cell as it was.
    if (ok) r.dirty = true;
    return ok;
}

PrefixEdit FormSettingModel::PrefixRule(const std::string& text) {
    // Text that already holds a % is returned unchanged, and caret -1 leaves the caret where it
    // is.
    if (text.find('%') != std::string::npos) return {text, -1};  // unchanged
    // A % is appended and empty text becomes "0%". The caret is placed before the % by character
    // count, so "010" gives "010%" with caret 3.
    PrefixEdit e{(text.empty() ? std::string("0") : text) + "%", 0};
    e.caret = static_cast<int>(Utf8CharCount(e.text)) - 1;
    return e;
}

bool FormSettingModel::PrefixAcceptable(const std::string& text) {
    // One or more digits followed by exactly one %. "0%" passes; "%" and "01%2" do not.
    static const std::regex re("\\d+%");
    return std::regex_match(text, re);
}

bool FormSettingModel::SaveBillingSettings() {
    if (!CheckRight(user_, SYS_PARAM, prompts_)) return false;
    // The focused row is stored first; a row with an empty leading cell cannot be.
    if (focused_ >= 0 && focused_ < static_cast<int>(rates_.size())) {
        std::string missing;
        // Only an edited focused row is checked here, so the warning can name the missing column.
        // PostRow does nothing for a clean row.
        if (rates_[static_cast<std::size_t>(focused_)].dirty &&
            !RowComplete(rates_[static_cast<std::size_t>(focused_)], &missing)) {
            prompts_.Warning("费率表：\"" + missing + "\"不能为空");
            return false;
        }
        if (!PostRow(focused_)) {
            prompts_.Warning("计费参数保存失败:" + db_.LastFailure().text);
            return false;
        }
    }
    TDbSetting s = settings_;
    s.storeOutgoing = billing.billOut;
    s.storeIncoming = billing.billIn;
    s.storeInternal = billing.billExt;
    NormalizeAreaCode();
    s.localArea = billing.areaCode;
    s.depositOn = billing.deposit;
    // The working columns become the live ones that rating reads (the carrier and number
    // type codes with them); without deposit control no extension keeps a deposit mark.
    // All in one transaction with the settings: a failed save leaves rates, deposit marks
    // and settings as they were.
    std::vector<BoundStatement> batch{
        {"update t_rate set updated=1,spname=n_spname,spcode=cast(n_spname as integer),prefix=n_prefix,"
         "typename=n_typename,numtype=cast(n_typename as integer),base_s=n_base_s,base_f=n_base_f,time_s=n_time_s,"
         "time_f=n_time_f,plus=n_plus",
         {}}};
    // Without deposit control, every extension's deposit mark is cleared in the same transaction.
    if (!s.depositOn) batch.push_back(ExtTable::UpdateAll({.deposited = false}));
    // The rate copy runs before the settings statements. A failed batch leaves the live rates as
    // they were, but the focused row's working columns were already posted above.
    if (!WriteSettings(s, "计费参数保存失败:", std::move(batch))) return false;
    prompts_.Information("计费参数已保存");
    return true;
}

// ---------------------------------------------------------------- "酒店接口"

std::string FormSettingModel::HeaderToStored(const std::string& edit) { return edit == kCrlfText ? "\r\n" : edit; }
// Only a header that is exactly "\r\n" is shown as the marker. Any other text passes through
// unchanged in both directions.
std::string FormSettingModel::HeaderFromStored(const std::string& stored) {
    return stored == "\r\n" ? kCrlfText : stored;
}

std::string FormSettingModel::LiteralPattern(const std::string& text) {
    // Every byte that is not an ASCII letter or digit is written as \xHH, so regex metacharacters
    // match literally; "#" becomes "\x23". Bytes from 0x80 up pass through, so multi-byte UTF-8
    // text stays intact.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

void FormSettingModel::UpdateCommandMask() {
    // The mask matches the header, two digits, at least one more character, and then the trailer.
    commandMask_ = LiteralPattern(host.header) + "\\d\\d.+" + LiteralPattern(host.trailer);
}

bool FormSettingModel::MaskAccepts(const std::string& mask, const std::string& text) {
    // An empty mask accepts any text, and a mask that fails to compile accepts none.
    if (mask.empty()) return true;
    try {
        return std::regex_match(text, std::regex(mask));
    } catch (const std::regex_error&) {
        return false;
    }
}

std::vector<std::string> FormSettingModel::TestLines() const {
    std::vector<std::string> lines;
    const DateTime now = actions_.Now();
    // Three sample calls with fixed values: k=1 is incoming and k=3 is an account call. Their
    // trunk index goes 0 to 2 and their extension 8001 to 8003.
    for (int k = 1; k <= 3; ++k) {
        CallRecord r;
        r.incoming = k == 1;
        r.account = k == 3;
        r.numType = 4;
        r.coIndex = k - 1;
        r.extNo = std::to_string(8000 + k);
        r.number = "031255501234";
        r.city = "河北保定";
        r.callTime = FormatDateTime(now);
        r.durationText = "05:28";
        r.seconds = 328;
        lines.push_back(MakeBillText(host.billFormat, host.alignLeft, host.mmss, r, Money::FromUnits(12000), Money{},
                                     actions_.HostEncoding()));
    }
    return lines;
}

std::vector<std::string> FormSettingModel::SendTestBills() {
    if (!CheckRight(user_, SYS_PARAM, prompts_)) return {};
    std::vector<std::string> lines = TestLines();
    // The channel of the saved host mode; a mode chosen on the first sheet but not saved
    // does not count.
    if (int channel = HostChannel(settings_.hostMode))
        for (const auto& l : lines) (void)actions_.SendToHost(channel, l);  // delivery is not verified
    std::string text = "转发话单如下：\r\n";
    for (const auto& l : lines) text += l;
    prompts_.Information(text);
    return lines;
}

bool FormSettingModel::SaveHostSettings() {
    if (!CheckRight(user_, SYS_PARAM, prompts_)) return false;
    // hostMode comes from the stored settings, so the format is pushed to the channel of the saved
    // mode.
    TDbSetting s = settings_;
    s.billFormat = host.billFormat;
    s.forwardOutgoing = host.forwardOut;
    s.forwardIncoming = host.forwardIn;
    s.forwardInternal = host.forwardExt;
    s.alignLeft = host.alignLeft;
    s.durationMmSs = host.mmss;
    s.hostHead = HeaderToStored(host.header);
    s.hostTail = HeaderToStored(host.trailer);
    s.hostCommands = host.commands;
    if (!WriteSettings(s, "酒店接口参数保存失败:")) return false;
    // Only TCP and serial host modes get the new head and tail at once.
    if (s.hostMode == HostMode::Tcp || s.hostMode == HostMode::Serial)
        actions_.SetHostCommandFormat(HostChannel(s.hostMode), s.hostHead, s.hostTail);
    prompts_.Information("酒店接口参数已保存");
    return true;
}

}  // namespace halvern
