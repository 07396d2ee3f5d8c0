/*
 * Maps TDbSetting onto rows of t_setting, each an item name with six text columns str1 to str6.
 * LoadSettings reads each item through ReadSettingItem and spreads its values over fields by
 * position, and SettingsStatements builds one update per item in the same layout, which
 * SaveSettings runs as one batch. Both walk kCommandItems in the same order to spread the host
 * command templates over four items, three texts per command. WriteSettingItem changes one
 * existing item through a live data set.
 */
#include "Settings.h"

#include <optional>

#include "TextUtil.h"

namespace halvern {

const std::array<const char*, 22> kSettingItems = {
    "LOCALAREA",   "PBXCNT",     "INTERFACE",    "REC_BILL",  "FEE_MODE",   "DEPOSIT_ON",
    "BILLFORMAT",  "BILLCHECK",  "BILLALIGN",    "CMD_FORMAT", "CMD_EXTGRADE", "CMD_CLOCK",
    "CMD_DEPOSIT", "CMD_TROBULE", "FLASH_TIME",  "AUTO_DUTY", "AUTO_TIME1", "AUTO_TIME2",
    "AUTO_DAY1",   "AUTO_DAY2",  "AUTO_FAX",     "AUTO_KEY"};

namespace {
// Indexing past the read values gives an empty text, so a missing item or a short list reads as
// empty fields.
struct Item {
    std::vector<std::string> v;
    const std::string& operator[](size_t i) const {
        static const std::string empty;
        return i < v.size() ? v[i] : empty;
    }
};
// The item's values; a failed read is kept in `failure` (the first one) and gives no values.
Item Read(TMyAccess& db, const char* name, std::optional<Failure>& failure) {
    Item it;
    Result<std::vector<std::string>> values = ReadSettingItem(db, name);
    if (values)
        it.v = std::move(*values);
    else if (!failure)
        failure = values.failure();
    return it;
}
// The items of the host command templates, in the order of hostCommands: each holds the
// three texts of one or two commands.
struct CommandItem {
    const char* name;
    std::size_t count;
};
// The counts add up to six commands, and each item's count times three fits the six columns:
// CMD_DEPOSIT holds commands 2 and 3 in str1 to str6.
constexpr CommandItem kCommandItems[] = {{"CMD_EXTGRADE", 1}, {"CMD_CLOCK", 1}, {"CMD_DEPOSIT", 2}, {"CMD_TROBULE", 2}};
// Unparsable text gives 0, and only the low eight bits are kept: "300" gives 44.
std::uint8_t Byte(const std::string& s) { return static_cast<std::uint8_t>(StrToIntDef(s, 0) & 0xFF); }
}  // namespace

// s is filled in full even when the result is a failure, so a caller must not take its values as
// read.
Status LoadSettings(TMyAccess& db, TDbSetting& s) {
    std::optional<Failure> failed;
    Item local = Read(db, "LOCALAREA", failed);
    s.localArea = local[0];
    Item pbx = Read(db, "PBXCNT", failed);
    s.linkKind = Byte(pbx[0]);
    s.pbxAddress = pbx[1];
    s.pbxComPort = Byte(pbx[2]);
    s.netPort = StrToIntDef(pbx[3], 0);
    s.uploadBills = Byte(pbx[4]);
    s.netProtocol = Byte(pbx[5]);
    Item itf = Read(db, "INTERFACE", failed);
    // The mode is stored as a small integer and cast from the byte.
    s.hostMode = static_cast<HostMode>(Byte(itf[0]));
    s.hostComPort = Byte(itf[1]);
    s.hostBaud = StrToIntDef(itf[2], 0);
    s.hostFolder = itf[3];
    s.hostTcpPort = StrToIntDef(itf[4], 0);
    Item rec = Read(db, "REC_BILL", failed);
    s.storeOutgoing = TextIsOne(rec[0]);
    s.storeIncoming = TextIsOne(rec[1]);
    s.storeInternal = TextIsOne(rec[2]);
    Item fee = Read(db, "FEE_MODE", failed);
    s.delayedCharging = TextIsOne(fee[0]);
    s.chargingDelay = Byte(fee[1]);
    s.depositOn = TextIsOne(Read(db, "DEPOSIT_ON", failed)[0]);
    s.billFormat = Read(db, "BILLFORMAT", failed)[0];
    Item chk = Read(db, "BILLCHECK", failed);
    s.forwardOutgoing = TextIsOne(chk[0]);
    s.forwardIncoming = TextIsOne(chk[1]);
    s.forwardInternal = TextIsOne(chk[2]);
    Item align = Read(db, "BILLALIGN", failed);
    s.alignLeft = TextIsOne(align[0]);
    s.durationMmSs = TextIsOne(align[1]);
    Item fmt = Read(db, "CMD_FORMAT", failed);
    s.hostHead = fmt[0];
    s.hostTail = fmt[1];
    std::size_t next = 0;
    for (const auto& [name, count] : kCommandItems) {
        Item cmd = Read(db, name, failed);
        // next runs on across items: CMD_EXTGRADE fills hostCommands[0], CMD_CLOCK [1],
        // CMD_DEPOSIT [2] and [3], CMD_TROBULE [4] and [5].
        for (std::size_t k = 0; k < count; ++k, ++next)
            s.hostCommands[next] = {cmd[3 * k], cmd[3 * k + 1], cmd[3 * k + 2]};
    }
    if (failed) return *failed;
    return {};
}

std::vector<BoundStatement> SettingsStatements(const TDbSetting& s) {
    // Integers are written as decimal text and flags through BoolText, the counterparts of
    // StrToIntDef and TextIsOne in LoadSettings.
    auto n = [](int v) { return std::to_string(v); };
    std::vector<BoundStatement> out;
    out.push_back(SettingStatement("LOCALAREA", {s.localArea}));
    out.push_back(SettingStatement("PBXCNT", {n(s.linkKind), s.pbxAddress, n(s.pbxComPort), n(s.netPort),
                                              n(s.uploadBills), n(s.netProtocol)}));
    out.push_back(SettingStatement("INTERFACE", {n(static_cast<int>(s.hostMode)), n(s.hostComPort), n(s.hostBaud),
                                                 s.hostFolder, n(s.hostTcpPort), ""}));
    out.push_back(SettingStatement("REC_BILL",
                                   {BoolText(s.storeOutgoing), BoolText(s.storeIncoming), BoolText(s.storeInternal)}));
    out.push_back(SettingStatement("FEE_MODE", {BoolText(s.delayedCharging), n(s.chargingDelay)}));
    out.push_back(SettingStatement("DEPOSIT_ON", {BoolText(s.depositOn)}));
    out.push_back(SettingStatement("BILLFORMAT", {s.billFormat}));
    out.push_back(SettingStatement(
        "BILLCHECK", {BoolText(s.forwardOutgoing), BoolText(s.forwardIncoming), BoolText(s.forwardInternal)}));
    out.push_back(SettingStatement("BILLALIGN", {BoolText(s.alignLeft), BoolText(s.durationMmSs)}));
    out.push_back(SettingStatement("CMD_FORMAT", {s.hostHead, s.hostTail}));
    std::size_t next = 0;
    for (const auto& [name, count] : kCommandItems) {
        std::vector<std::string> values;
        // The loop must match LoadSettings' order of commands, or saved templates would land in
        // the wrong items.
        for (std::size_t k = 0; k < count; ++k, ++next) {
            const TCmdFormat& c = s.hostCommands[next];
            values.insert(values.end(), {c.command, c.success, c.failure});
        }
        out.push_back(SettingStatement(name, values));
    }
    return out;
}

// The result is ExecBatchParams' own; SaveSettings checks nothing else.
bool SaveSettings(TMyAccess& db, const TDbSetting& s) { return db.ExecBatchParams(SettingsStatements(s)); }

Result<std::vector<std::string>> ReadSettingItem(TMyAccess& db, const std::string& item) {
    // The item name is bound as a parameter, not pasted into the statement text.
    Result<DataSet> ds = db.Read("select str1,str2,str3,str4,str5,str6 from t_setting where itemname=?", {item});
    if (!ds) return ds.failure();
    std::vector<std::string> values;
    // A missing item is a success with no values, not a failure; only the first matching row is
    // used.
    if (ds->Eof()) return values;
    for (const char* f : {"str1", "str2", "str3", "str4", "str5", "str6"}) values.push_back(ds->FieldByName(f).AsString());
    return values;
}

bool WriteSettingItem(TMyAccess& db, const std::string& item, const std::vector<std::string>& values) {
    LiveDataSet ds;
    if (!db.OpenLive("select sid,str1,str2,str3,str4,str5,str6 from t_setting where itemname=?", &ds, {item}))
        return false;
    // An item with no row gives false: no row is inserted.
    if (ds.Eof()) return false;
    ds.Edit();
    static const char* names[6] = {"str1", "str2", "str3", "str4", "str5", "str6"};
    // Missing values are written as empty texts; values past the sixth are ignored.
    for (size_t i = 0; i < 6; ++i) ds.SetField(names[i], i < values.size() ? values[i] : std::string());
    return ds.Post();
}

BoundStatement SettingStatement(std::string_view item, std::vector<std::string> values) {
    // Padding or cutting to six values matches the six column placeholders, and the item name goes
    // last for the final '?': {"0571"} for LOCALAREA binds "0571", five empty texts, then
    // "LOCALAREA".
    values.resize(6);
    DbParams p(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    p.emplace_back(item);
    return {"update t_setting set str1=?,str2=?,str3=?,str4=?,str5=?,str6=? where itemname=?", std::move(p)};
}

}  // namespace halvern
