#include "UnitPublic.h"

#include "TextUtil.h"
#include "UnitMyAccess.h"

namespace halvern {

const std::array<const char*, 22> kSettingItems = {
    "LOCALAREA",   "PBXCNT",     "INTERFACE",    "REC_BILL",  "FEE_MODE",   "DEPOSIT_ON",
    "BILLFORMAT",  "BILLCHECK",  "BILLALIGN",    "CMD_FORMAT", "CMD_EXTGRADE", "CMD_CLOCK",
    "CMD_DEPOSIT", "CMD_TROBULE", "FLASH_TIME",  "AUTO_DUTY", "AUTO_TIME1", "AUTO_TIME2",
    "AUTO_DAY1",   "AUTO_DAY2",  "AUTO_FAX",     "AUTO_KEY"};

const std::string_view kCommandChars = "#*0123456789";
const std::string_view kDigitChars = "0123456789";

namespace {
struct Item {
    std::vector<std::string> v;
    const std::string& operator[](size_t i) const {
        static const std::string empty;
        return i < v.size() ? v[i] : empty;
    }
};
Item Read(TMyAccess& db, const char* name) {
    Item it;
    ReadSettingItem(db, name, it.v);
    return it;
}
std::uint8_t Byte(const std::string& s) { return static_cast<std::uint8_t>(StrToIntDef(s, 0) & 0xFF); }
}  // namespace

bool LoadSettings(TMyAccess& db, TDbSetting& s) {
    Item local = Read(db, "LOCALAREA");
    s.localArea = local[0];
    Item pbx = Read(db, "PBXCNT");
    s.linkKind = Byte(pbx[0]);
    s.pbxAddress = pbx[1];
    s.pbxComPort = Byte(pbx[2]);
    s.netPort = StrToIntDef(pbx[3], 0);
    s.uploadBills = Byte(pbx[4]);
    s.netProtocol = Byte(pbx[5]);
    Item itf = Read(db, "INTERFACE");
    s.hostMode = static_cast<HostMode>(Byte(itf[0]));
    s.hostComPort = Byte(itf[1]);
    s.hostBaud = StrToIntDef(itf[2], 0);
    s.hostFolder = itf[3];
    s.hostTcpPort = StrToIntDef(itf[4], 0);
    Item rec = Read(db, "REC_BILL");
    s.storeOutgoing = TextIsOne(rec[0]);
    s.storeIncoming = TextIsOne(rec[1]);
    s.storeInternal = TextIsOne(rec[2]);
    Item fee = Read(db, "FEE_MODE");
    s.delayedCharging = TextIsOne(fee[0]);
    s.chargingDelay = Byte(fee[1]);
    s.depositOn = TextIsOne(Read(db, "DEPOSIT_ON")[0]);
    s.billFormat = Read(db, "BILLFORMAT")[0];
    Item chk = Read(db, "BILLCHECK");
    s.forwardOutgoing = TextIsOne(chk[0]);
    s.forwardIncoming = TextIsOne(chk[1]);
    s.forwardInternal = TextIsOne(chk[2]);
    Item align = Read(db, "BILLALIGN");
    s.alignLeft = TextIsOne(align[0]);
    s.durationMmSs = TextIsOne(align[1]);
    Item fmt = Read(db, "CMD_FORMAT");
    s.hostHead = fmt[0];
    s.hostTail = fmt[1];
    Item grade = Read(db, "CMD_EXTGRADE");
    s.hostCommands[kCmdExtGrade] = {grade[0], grade[1], grade[2]};
    Item clock = Read(db, "CMD_CLOCK");
    s.hostCommands[kCmdClock] = {clock[0], clock[1], clock[2]};
    Item dep = Read(db, "CMD_DEPOSIT");
    s.hostCommands[kCmdDepositOn] = {dep[0], dep[1], dep[2]};
    s.hostCommands[kCmdDepositOff] = {dep[3], dep[4], dep[5]};
    Item tr = Read(db, "CMD_TROBULE");
    s.hostCommands[kCmdTroubleOn] = {tr[0], tr[1], tr[2]};
    s.hostCommands[kCmdTroubleOff] = {tr[3], tr[4], tr[5]};
    return db.Connection().Connected();
}

bool SaveSettings(TMyAccess& db, const TDbSetting& s) {
    auto n = [](int v) { return std::to_string(v); };
    bool ok = true;
    ok &= WriteSettingItem(db, "LOCALAREA", {s.localArea});
    ok &= WriteSettingItem(db, "PBXCNT", {n(s.linkKind), s.pbxAddress, n(s.pbxComPort), n(s.netPort),
                                          n(s.uploadBills), n(s.netProtocol)});
    ok &= WriteSettingItem(db, "INTERFACE",
                           {n(static_cast<int>(s.hostMode)), n(s.hostComPort), n(s.hostBaud), s.hostFolder, n(s.hostTcpPort), ""});
    ok &= WriteSettingItem(db, "REC_BILL",
                           {BoolText(s.storeOutgoing), BoolText(s.storeIncoming), BoolText(s.storeInternal)});
    ok &= WriteSettingItem(db, "FEE_MODE", {BoolText(s.delayedCharging), n(s.chargingDelay)});
    ok &= WriteSettingItem(db, "DEPOSIT_ON", {BoolText(s.depositOn)});
    ok &= WriteSettingItem(db, "BILLFORMAT", {s.billFormat});
    ok &= WriteSettingItem(
        db, "BILLCHECK", {BoolText(s.forwardOutgoing), BoolText(s.forwardIncoming), BoolText(s.forwardInternal)});
    ok &= WriteSettingItem(db, "BILLALIGN", {BoolText(s.alignLeft), BoolText(s.durationMmSs)});
    ok &= WriteSettingItem(db, "CMD_FORMAT", {s.hostHead, s.hostTail});
    const auto& c = s.hostCommands;
    ok &= WriteSettingItem(db, "CMD_EXTGRADE", {c[0].command, c[0].success, c[0].failure});
    ok &= WriteSettingItem(db, "CMD_CLOCK", {c[1].command, c[1].success, c[1].failure});
    ok &= WriteSettingItem(db, "CMD_DEPOSIT",
                           {c[2].command, c[2].success, c[2].failure, c[3].command, c[3].success, c[3].failure});
    ok &= WriteSettingItem(db, "CMD_TROBULE",
                           {c[4].command, c[4].success, c[4].failure, c[5].command, c[5].success, c[5].failure});
    return ok;
}

void ReadSettingItem(TMyAccess& db, const std::string& item, std::vector<std::string>& values) {
    values.clear();
    DataSet ds;
    (void)db.OpenSnapshot("select str1,str2,str3,str4,str5,str6 from t_setting where itemname=?", &ds, {item});
    if (ds.Eof()) return;
    for (const char* f : {"str1", "str2", "str3", "str4", "str5", "str6"}) values.push_back(ds.FieldByName(f).AsString());
}

bool WriteSettingItem(TMyAccess& db, const std::string& item, const std::vector<std::string>& values) {
    LiveDataSet ds;
    if (!db.OpenLive("select sid,str1,str2,str3,str4,str5,str6 from t_setting where itemname=?", &ds, {item}))
        return false;
    if (ds.Eof()) return false;
    ds.Edit();
    static const char* names[6] = {"str1", "str2", "str3", "str4", "str5", "str6"};
    for (size_t i = 0; i < 6; ++i) ds.SetField(names[i], i < values.size() ? values[i] : std::string());
    return ds.Post();
}

BoundStatement SettingStatement(std::string_view item, std::vector<std::string> values) {
    values.resize(6);
    DbParams p(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    p.emplace_back(item);
    return {"update t_setting set str1=?,str2=?,str3=?,str4=?,str5=?,str6=? where itemname=?", std::move(p)};
}

bool TextIsOne(std::string_view t) { return t == "1"; }
std::string BoolText(bool f) { return f ? "1" : "0"; }

bool CharsInSet(std::string_view text, std::string_view set) {
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 127) return false;
        if (set.find(ch) == std::string_view::npos) return false;
    }
    return true;
}

void FillStrings(const DataSet& ds, const std::string& field, std::vector<std::string>& out) {
    out.clear();
    DataSet copy = ds;
    for (copy.First(); !copy.Eof(); copy.Next()) out.push_back(copy.FieldByName(field).AsString());
}

int IndexOfItem(const std::vector<std::string>& items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

std::string StripLeadingZeros(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == '0') ++i;
    return std::string(t.substr(i));
}

}  // namespace halvern
