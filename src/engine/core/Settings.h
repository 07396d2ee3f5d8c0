#pragma once
// The console settings record, loaded from and saved to t_setting.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UnitMyAccess.h"

namespace halvern {

// A host command with its two reply templates.
struct TCmdFormat {
    std::string command;
    std::string success;
    std::string failure;
};
// The host command templates, in the order of their settings items (CMD_EXTGRADE,
// CMD_CLOCK, CMD_DEPOSIT on and off, CMD_TROBULE on and off); the host interpreter names
// them.
inline constexpr std::size_t kHostCommandCount = 6;

// How call records reach the hotel's host.
enum class HostMode : std::uint8_t { Off = 0, Tcp = 1, Serial = 2, Files = 3 };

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
    std::array<TCmdFormat, kHostCommandCount> hostCommands;

    bool SerialLink() const { return linkKind != 0; }
};

// The names of the 22 settings items, in the order of the table.
extern const std::array<const char*, 22> kSettingItems;

// Reads every item into `s`; a failed read of any item is the failure (`s` is then partly read).
Status LoadSettings(TMyAccess& db, TDbSetting& s);
// Writes every item of the record in one transaction: all of them or, on failure, none.
bool SaveSettings(TMyAccess& db, const TDbSetting& s);
// The statements that write every item of the record, for a batch with other writes.
std::vector<BoundStatement> SettingsStatements(const TDbSetting& s);
// str1..str6 of the item's row (no values when there is no such row), or the failed read.
Result<std::vector<std::string>> ReadSettingItem(TMyAccess& db, const std::string& item);
// Writes str1..str6 of the item's row; missing values are stored empty. A missing row
// changes nothing. Returns whether a row was written.
bool WriteSettingItem(TMyAccess& db, const std::string& item, const std::vector<std::string>& values);
// The statement that writes str1..str6 of the item's row (missing values empty), for a
// batch of statements.
BoundStatement SettingStatement(std::string_view item, std::vector<std::string> values);

}  // namespace halvern
