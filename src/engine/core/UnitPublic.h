#pragma once
// The settings record, the logged-in user and the small shared routines of the console.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Rights.h"
#include "UnitMyAccess.h"

namespace halvern {

// A host command with its two reply templates.
struct TCmdFormat {
    std::string command;
    std::string success;
    std::string failure;
};

// The host command templates, in the order of their settings.
inline constexpr int kCmdExtGrade = 0;
inline constexpr int kCmdClock = 1;
inline constexpr int kCmdDepositOn = 2;
inline constexpr int kCmdDepositOff = 3;
inline constexpr int kCmdTroubleOn = 4;
inline constexpr int kCmdTroubleOff = 5;

// How call records reach the hotel's host.
enum class HostMode : std::uint8_t { Off = 0, Tcp = 1, Serial = 2, Files = 3 };

// The type of a called number, as stored in t_callbill.numtype.
enum class NumType : std::uint8_t {
    Local = 3,
    LongDistance = 4,
    IpLongDistance = 5,
    International = 6,
    IpInternational = 7,
};

// The console settings, loaded from t_setting.
struct TDbSetting {
    std::string localArea;           // LOCALAREA str1
    std::uint8_t linkKind = 0;       // PBXCNT str1: 0 network, else RS232
    std::uint8_t netProtocol = 0;    // PBXCNT str6: 0 UDP, 1 TCP
    std::string pbxAddress;          // PBXCNT str2
    std::uint8_t pbxComPort = 1;     // PBXCNT str3
    int netPort = 0;                 // PBXCNT str4
    std::uint8_t uploadBills = 0;    // PBXCNT str5
    HostMode hostMode = HostMode::Off;  // INTERFACE str1: 0 off, 1 TCP, 2 RS232, 3 folder
    std::uint8_t hostComPort = 1;    // INTERFACE str2
    int hostBaud = 9600;             // INTERFACE str3
    std::string hostFolder;          // INTERFACE str4
    int hostTcpPort = 0;             // INTERFACE str5
    bool storeOutgoing = false;      // REC_BILL str1
    bool storeIncoming = false;      // REC_BILL str2
    bool storeInternal = false;      // REC_BILL str3
    bool delayedCharging = false;    // FEE_MODE str1
    std::uint8_t chargingDelay = 0;  // FEE_MODE str2
    bool depositOn = false;          // DEPOSIT_ON str1
    std::string billFormat;          // BILLFORMAT str1
    bool forwardOutgoing = false;    // BILLCHECK str1
    bool forwardIncoming = false;    // BILLCHECK str2
    bool forwardInternal = false;    // BILLCHECK str3
    bool alignLeft = false;          // BILLALIGN str1
    bool durationMmSs = false;       // BILLALIGN str2
    std::string hostHead;            // CMD_FORMAT str1
    std::string hostTail;            // CMD_FORMAT str2
    std::array<TCmdFormat, 6> hostCommands;

    bool SerialLink() const { return linkKind != 0; }
};

// The names of the 22 settings items, in the order of the table.
extern const std::array<const char*, 22> kSettingItems;

bool LoadSettings(TMyAccess& db, TDbSetting& s);
bool SaveSettings(TMyAccess& db, const TDbSetting& s);
void ReadSettingItem(TMyAccess& db, const std::string& item, std::vector<std::string>& values);
// Writes str1..str6 of the item's row; missing values are stored empty. A missing row
// changes nothing. Returns whether a row was written.
bool WriteSettingItem(TMyAccess& db, const std::string& item, const std::vector<std::string>& values);
// The statement that writes str1..str6 of the item's row (missing values empty), for a
// batch of statements.
BoundStatement SettingStatement(std::string_view item, std::vector<std::string> values);

bool TextIsOne(std::string_view text);
std::string BoolText(bool flag);
// Every character belongs to the set; an empty text gives true. Characters outside
// codes 32..127 are never in a set.
bool CharsInSet(std::string_view text, std::string_view set);
extern const std::string_view kCommandChars;  // '#', '*', '0'..'9'
extern const std::string_view kDigitChars;    // '0'..'9'
void FillStrings(const DataSet& ds, const std::string& field, std::vector<std::string>& out);
int IndexOfItem(const std::vector<std::string>& items, std::string_view text);
std::string StripLeadingZeros(std::string_view text);

}  // namespace halvern
