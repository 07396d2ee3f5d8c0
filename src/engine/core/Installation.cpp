/*
 * Reads and writes the two ini files of an installation folder and makes the folder ready for use.
 * PrepareInstallation creates the folder and Data/, writes Install.ini (with a new 8-digit initial
 * password) and Config.ini when they are missing, and then loads both into the Installation.
 * OpenInstallation prepares the folder and then opens the system database. OpenInstallationToRead
 * only opens a database that already exists. The Load functions use defaults for missing keys. The
 * Save functions load the existing file first, so keys they do not write are kept.
 */
#include "Installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FileWriter.h"
#include "IniFile.h"
#include "Password.h"
#include "SystemDatabase.h"
#include "TextUtil.h"
#include "UnitMyAccess.h"

namespace halvern {

void LoadIniSettings(const std::string& programFolder, TIniSetting& s) {
    IniFile ini;
    // A missing Config.ini leaves the defaults given here.
    ini.Load(programFolder + "Config.ini");
    s.skinName = ini.ReadString("SKIN", "NAME", "SKIN01");
    s.lastUser = ini.ReadString("LOGIN", "LASTUSER", "");
}

bool SaveIniSettings(const std::string& programFolder, const TIniSetting& s) {
    IniFile ini;
    // Loaded first so that other sections and keys in the file survive the save.
    ini.Load(programFolder + "Config.ini");
    ini.WriteString("SKIN", "NAME", s.skinName);
    ini.WriteString("LOGIN", "LASTUSER", s.lastUser);
    return ini.Save(programFolder + "Config.ini").ok();
}

InstallSettings::InstallSettings() {
    // COM numbers start at 1 and the devices at 0: COM1 is "/dev/ttyS0".
    for (size_t i = 0; i < serialDevices.size(); ++i) serialDevices[i] = "/dev/ttyS" + std::to_string(i);
}

std::string InstallSettings::SerialDevice(int com) const {
    if (com < 1 || com > 16) return {};
    return serialDevices[static_cast<size_t>(com - 1)];
}

int InstallSettings::ExchangeUdpPort(int localPort) const {
    int p;
    // For example, " 6000 " gives 6000, while an empty value, "0" or "70000" gives localPort.
    if (ParseInt(Trim(exchangeUdpPort), p) && p > 0 && p < 65536) return p;
    return localPort;
}

bool LoadInstallSettings(const std::string& path, InstallSettings& s) {
    IniFile ini;
    // Fails only when the file cannot be opened; missing keys take the defaults below.
    if (!ini.Load(path)) return false;
    s.exchangeUdpPort = ini.ReadString("EXCHANGE", "UDPPORT", "");
    s.exchangeTcpPort = ini.ReadInteger("EXCHANGE", "TCPPORT", 5100);
    for (size_t i = 0; i < s.serialDevices.size(); ++i)
        s.serialDevices[i] = ini.ReadString("SERIAL", "COM" + std::to_string(i + 1), "/dev/ttyS" + std::to_string(i));
    s.hostAllow.clear();
    for (const auto& a : Split(ini.ReadString("HOST", "ALLOW", "127.0.0.1"), ','))
        if (!Trim(a).empty()) s.hostAllow.push_back(Trim(a));
    s.hostEncoding = ini.ReadString("HOST", "ENCODING", "GBK");
    s.initialPassword = ini.ReadString("USERS", "INITIALPASSWORD", "");
    // A KEEP below 1 is raised to 1.
    s.backupKeep = std::max(1, ini.ReadInteger("BACKUP", "KEEP", 14));
    return true;
}

bool SaveInstallSettings(const std::string& path, const InstallSettings& s) {
    IniFile ini;
    ini.Load(path);
    ini.WriteString("EXCHANGE", "UDPPORT", s.exchangeUdpPort);
    ini.WriteInteger("EXCHANGE", "TCPPORT", s.exchangeTcpPort);
    for (size_t i = 0; i < s.serialDevices.size(); ++i)
        ini.WriteString("SERIAL", "COM" + std::to_string(i + 1), s.serialDevices[i]);
    std::string allow;
    // The addresses are joined with ',' as the separator, the same character LoadInstallSettings
    // splits on.
    for (const auto& a : s.hostAllow) allow += (allow.empty() ? "" : ",") + a;
    ini.WriteString("HOST", "ALLOW", allow);
    ini.WriteString("HOST", "ENCODING", s.hostEncoding);
    ini.WriteString("USERS", "INITIALPASSWORD", s.initialPassword);
    ini.WriteInteger("BACKUP", "KEEP", s.backupKeep);
    return ini.Save(path).ok();
}

namespace {
Status MakeDir(const std::string& path, mode_t mode) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Create parents first.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return Fail(part + ": " + std::strerror(errno));
    }
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return Fail(p + ": " + std::strerror(errno));
    struct stat st;
    // EEXIST is also returned for an existing file, so the path is checked to be a folder.
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(p + ": not a folder");
    return {};
}
bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

Status PrepareInstallation(const std::string& folderIn, Installation& inst) {
    // An empty folder means the current folder. The '/' that is added is what the Installation
    // path getters rely on.
    std::string folder = folderIn.empty() ? "./" : folderIn;
    if (folder.back() != '/') folder += '/';
    inst.folder = folder;
    if (Status made = MakeDir(folder, 0755); !made) return made;
    bool dataExisted = Exists(inst.DataFolder());
    if (Status made = MakeDir(inst.DataFolder(), 0700); !made) return made;
    // mkdir's mode is reduced by the umask, so a newly made Data/ is set to 0700 explicitly. An
    // existing Data/ keeps its permissions.
    if (!dataExisted) ::chmod(inst.DataFolder().c_str(), 0700);
    if (!Exists(inst.InstallPath())) {
        // Beside an existing database the delivered users already have their passwords.
        const bool databaseExisted = Exists(inst.DatabasePath());
        InstallSettings s;
        s.initialPassword = RandomDigits(8);
        // The umask is narrowed to 077 for the write and restored afterwards, whatever the result.
        mode_t old = ::umask(077);
        bool ok = SaveInstallSettings(inst.InstallPath(), s);
        ::umask(old);
        if (!ok) return Fail(inst.InstallPath() + ": cannot be written");
        // A password is announced only when no database exists yet, because the existing users of
        // an existing database already have theirs.
        inst.newPassword = !databaseExisted;
    }
    // The file that was just written is read back through the same path as an existing one.
    if (!LoadInstallSettings(inst.InstallPath(), inst.install))
        return Fail(inst.InstallPath() + ": cannot be read");
    if (!Exists(inst.ConfigPath())) {
        TIniSetting def;
        if (!SaveIniSettings(folder, def)) return Fail(inst.ConfigPath() + ": cannot be written");
    }
    LoadIniSettings(folder, inst.ini);
    return {};
}

Status OpenInstallation(const std::string& folder, Installation& inst, DbConnection& conn, bool* created) {
    if (Status prepared = PrepareInstallation(folder, inst); !prepared) return prepared;
    // An empty password is refused only when a database would be created with it. An existing
    // database opens without it.
    if (inst.install.initialPassword.empty() && !Exists(inst.DatabasePath()))
        return Fail(EmptyInitialPasswordText(inst));
    if (Status opened = OpenSystemDatabase(inst.DatabasePath(), inst.install.initialPassword, conn, created);
        !opened)
        return Fail(inst.DatabasePath() + ": " + opened.error());
    return {};
}

Status OpenInstallationToRead(const std::string& folder, DbConnection& conn) {
    Installation inst;
    // No preparation is done here, so an empty folder stays empty and the path becomes
    // "Data/SYSTEM.db", relative to the current folder.
    inst.folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string path = inst.DatabasePath();
    if (!Exists(path)) return Fail("no database in " + path);
    if (Status opened = conn.Open(path); !opened) return Fail("cannot open " + path + ": " + opened.error());
    return {};
}

std::string EmptyInitialPasswordText(const Installation& inst) {
    return inst.InstallPath() +
           ": [USERS] INITIALPASSWORD is empty; users given an empty password could never log in. "
           "Set a password there.";
}

Status WriteInitialPasswordFile(const Installation& inst) {
    FileWriteOptions o;
    o.mode = 0600;
    // The protected paths keep this write from replacing the database, its journals, the ini files
    // or the lock, for example through a hard link.
    o.protectedPaths = InstallationOwnFiles(inst.DatabasePath());
    const std::string text = "Initial password of the users Admin and Operator: " + inst.install.initialPassword +
                             "\nChange it after the first login and delete this file.\n";
    return WriteFileWhole(inst.InitialPasswordPath(), text, o);
}

std::string DefaultInstallationFolder(const std::string& programFile) {
    std::string dir = programFile;
    size_t slash = dir.rfind('/');
    // For example, "/opt/h/bin/halvern" gives "/opt/h/bin/", and a bare program name gives "./".
    dir = slash == std::string::npos ? "./" : dir.substr(0, slash + 1);
    if (Exists(dir + "Config.ini") || Exists(dir + "Data")) return dir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/halvern/";
    const char* home = std::getenv("HOME");
    // Without HOME, the fallback is "./.local/share/halvern/".
    return std::string(home && *home ? home : ".") + "/.local/share/halvern/";
}

}  // namespace halvern
