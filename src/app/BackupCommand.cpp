/*
 * Registers the backup and restore subcommands on a command line, then runs whichever one was
 * parsed against an installation folder. The constructor binds options to members (backupFile_,
 * keep_, restoreFile_), and Run reads those members after parsing. Chosen tells the caller whether
 * Run applies. Backup takes no installation lock and writes to FILE, or to a timestamped file in
 * Backup/ followed by pruning. Restore takes the lock, prepares the folder and then restores.
 * Every failure goes through Failed, which makes it one stderr line and exit status 1.
 */
#include "BackupCommand.h"

#include <cstdio>

#include "core/CommandLine.h"
#include "core/DatabaseBackup.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"

namespace halvern {

namespace {

const char* const kBackupIntro =
    "Copies the installation's database while a console may be running and storing calls:\n"
    "one consistent snapshot, checked (integrity check, tables, schema version) before it is\n"
    "renamed into place, readable by its owner only. Without FILE the copy goes to the\n"
    "installation's Backup/ folder as SYSTEM-yyyyMMdd-HHmmss.db, and only the newest backups\n"
    "there are kept (Install.ini [BACKUP] KEEP, 14 unless set; or --keep).";

const char* const kBackupFooter =
    "Prints the file written (and each old backup removed) on stdout; errors on stderr.\n"
    "Exit 0 done, 1 failed, 2 bad usage.";

const char* const kRestoreIntro =
    "Replaces the installation's database with a backup FILE. Refused while a console or\n"
    "another command uses the installation. The file is checked first (integrity check,\n"
    "tables, schema version) and copied; the old database stays beside the new one as\n"
    "Data/SYSTEM-before-restore-yyyyMMdd-HHmmss.db.";

const char* const kRestoreFooter =
    "Prints what was restored and where the old database is kept on stdout; errors on\n"
    "stderr. Exit 0 done, 1 failed, 2 bad usage.";

// Gives both commands the same error form, and returns 1 so callers can return its result directly
// as the exit status.
int Failed(const char* cmd, const std::string& why) {
    std::fprintf(stderr, "halvern-console %s: %s\n", cmd, why.c_str());
    return 1;
}

// Turns home into a folder prefix that ends in '/': empty gives "./", "/srv/pbx" gives
// "/srv/pbx/", and "/srv/pbx/" stays as it is, so later joins need no separator.
std::string Folder(const std::string& home) {
    return home.empty() ? std::string("./") : home.back() == '/' ? home : home + "/";
}

}  // namespace

BackupCommand::BackupCommand(cli::CommandLine& cl, CLI::App& parent)
    : backup_(&cl.Command(parent, "backup", "copy the database while the console runs (see backup --help)",
                          "halvern-console [--home DIR] backup [FILE] [--keep N]", kBackupIntro, kBackupFooter)),
      restore_(&cl.Command(parent, "restore", "replace the database with a backup FILE (see restore --help)",
                           "halvern-console [--home DIR] restore FILE", kRestoreIntro, kRestoreFooter)) {
    cl.Text(*backup_, "FILE", "FILE", "a file", "the copy to write (default: a new file in Backup/)", backupFile_);
    cl.Number(*backup_, "--keep", "N", "a count", 1, 100000,
              "backups to keep in Backup/ (default: Install.ini [BACKUP] KEEP)", keep_);
    // Runs once the backup command's options are read. keep_ stays 0 unless --keep was given,
    // since the accepted range starts at 1. Because pruning only happens for copies in Backup/,
    // --keep together with FILE is bad usage rather than silently ignored.
    backup_->callback([this] {
        if (!backupFile_.empty() && keep_ > 0)
            throw cli::BadUsage("--keep is for the backups in Backup/, not for a FILE");
    });
    cl.Text(*restore_, "FILE", "FILE", "a file", "the backup to restore", restoreFile_).required();
}

bool BackupCommand::Chosen() const { return backup_->parsed() || restore_->parsed(); }

int BackupCommand::Run(const std::string& home, const std::string& program) {
    const std::string folder = Folder(home);
    Installation inst;
    inst.folder = folder;

    // Any call that did not parse backup falls through to the restore path below.
    if (backup_->parsed()) {
        // Online: no lock; the console goes on while the copy is taken.
        std::string target = backupFile_;
        int keep = keep_;
        if (target.empty()) {
            // Install.ini is read only when no --keep was given and the copy goes to Backup/. With
            // an explicit FILE, keep is never used.
            if (keep == 0) {
                LoadInstallSettings(inst.InstallPath(), inst.install);  // missing: the default
                keep = inst.install.backupKeep;
            }
            // The folder must exist before a file name inside it is built and written.
            if (Status prepared = PrepareBackupFolder(inst.BackupFolder()); !prepared)
                return Failed("backup", prepared.error());
            target = inst.BackupFolder() + BackupFileName(SystemNow());
        }
        const Result<DatabaseFileInfo> info = BackupDatabase(inst.DatabasePath(), target);
        if (!info) return Failed("backup", info.error());
        std::printf("%s: %lld call records\n", target.c_str(), static_cast<long long>(info->callRecords));
        // Tests backupFile_ rather than target, because target was filled with the default name
        // above. Only copies written to Backup/ trigger pruning.
        if (backupFile_.empty())
            for (const std::string& old : PruneBackups(inst.BackupFolder(), keep))
                std::printf("removed %s\n", old.c_str());
        return 0;
    }

    // The lock is held until Run returns, so the whole prepare-and-restore sequence happens under
    // it. If it cannot be taken, nothing is touched.
    InstallationLock lock;
    if (Status locked = lock.Acquire(folder, program); !locked) return Failed("restore", locked.error());
    // A new server: the folder is made ready (Install.ini, Data/) for the restored database.
    if (Status prepared = PrepareInstallation(folder, inst); !prepared)
        return Failed("restore", prepared.error());
    RestoreResult result;
    if (Status restored = RestoreDatabase(restoreFile_, inst.DatabasePath(), SystemNow(), result); !restored)
        return Failed("restore", restored.error());
    std::printf("%s restored to %s: %lld call records\n", restoreFile_.c_str(), inst.DatabasePath().c_str(),
                static_cast<long long>(result.info.callRecords));
    // The kept path is printed only when RestoreDatabase filled it in.
    if (!result.keptPath.empty()) std::printf("the previous database is kept as %s\n", result.keptPath.c_str());
    return 0;
}

}  // namespace halvern
