#pragma once
// The installation folder: Config.ini (skin, last user), Install.ini (settings of this
// installation that are not kept in the database) and Data/SYSTEM.db.
#include <array>
#include <string>
#include <vector>

#include "Result.h"

namespace halvern {

class DbConnection;

// Config.ini
struct TIniSetting {
    std::string skinName = "SKIN01";  // [SKIN] NAME
    std::string lastUser;             // [LOGIN] LASTUSER
};
void LoadIniSettings(const std::string& programFolder, TIniSetting& s);
bool SaveIniSettings(const std::string& programFolder, const TIniSetting& s);

// Install.ini
struct InstallSettings {
    std::string exchangeUdpPort;  // [EXCHANGE] UDPPORT, empty: the local port number
    int exchangeTcpPort = 5100;   // [EXCHANGE] TCPPORT
    std::array<std::string, 16> serialDevices;  // [SERIAL] COM1..COM16
    std::vector<std::string> hostAllow{"127.0.0.1"};  // [HOST] ALLOW
    std::string hostEncoding = "GBK";                 // [HOST] ENCODING
    std::string initialPassword;                      // [USERS] INITIALPASSWORD
    int backupKeep = 14;                              // [BACKUP] KEEP: dated backups kept in Backup/

    InstallSettings();
    // The device of a COM number (1..16), or an empty text for another number.
    std::string SerialDevice(int com) const;
    // The exchange's UDP port for a given local port.
    int ExchangeUdpPort(int localPort) const;
};
bool LoadInstallSettings(const std::string& path, InstallSettings& s);
bool SaveInstallSettings(const std::string& path, const InstallSettings& s);

struct Installation {
    std::string folder;  // ends with '/'
    InstallSettings install;
    TIniSetting ini;
    // The initial password was made just now for the delivered users of a database that is
    // about to be created (show it once). A missing Install.ini beside an existing database
    // gets a new password for new and reset users, but nobody has that one yet: no announcement.
    bool newPassword = false;

    std::string ConfigPath() const { return folder + "Config.ini"; }
    std::string InstallPath() const { return folder + "Install.ini"; }
    std::string DataFolder() const { return folder + "Data/"; }
    std::string DatabasePath() const { return folder + "Data/SYSTEM.db"; }
    // Where a console without windows leaves the initial password (never in its output,
    // which a service sends to the system's journal).
    std::string InitialPasswordPath() const { return folder + "InitialPassword.txt"; }
    std::string BackupFolder() const { return folder + "Backup/"; }
};

// The refusal of an empty [USERS] INITIALPASSWORD: users made with it could never log in.
std::string EmptyInitialPasswordText(const Installation& inst);

// Writes the initial password of the delivered users to InitialPasswordPath(), readable by
// the owner only. The failure says why not.
Status WriteInitialPasswordFile(const Installation& inst);

// Makes the folder ready: creates it, Data/ (owner only), Config.ini and Install.ini
// when missing (a new Install.ini gets a random initial user password), and loads them
// into `inst`.
Status PrepareInstallation(const std::string& folder, Installation& inst);

// Prepares the folder and opens (creating when missing) its database. A database is never
// created with an empty initial password (the reason is given instead). `created` (when
// given) tells whether the database was made now.
Status OpenInstallation(const std::string& folder, Installation& inst, DbConnection& conn,
                        bool* created = nullptr);

// Opens the database of the installation in `folder` to read it (bills, statistics) while a
// console may run on the same folder: no lock is taken, nothing is created or prepared. The
// failure names the file: "no database in DIR/Data/SYSTEM.db" or "cannot open ...: why".
Status OpenInstallationToRead(const std::string& folder, DbConnection& conn);

// The default installation folder: the program's own folder when it holds Config.ini or
// Data/, otherwise the per-user data folder.
std::string DefaultInstallationFolder(const std::string& programFile);

}  // namespace halvern
