#pragma once
// Copies of the system database: an online backup taken while a console runs and stores
// call records, the check that a copy can be trusted, and putting a copy back in place of
// the database.
//
// A backup is one consistent snapshot: SQLite's backup API copies every page within one read
// transaction, so the copy holds every record committed before it began and no half of a
// later one; the console goes on writing meanwhile (WAL journal). The copy is written to an
// exclusive temporary file beside the target (never through a symlink), made to stand alone
// (rollback journal, no -wal file), checked with PRAGMA integrity_check, flushed to the disk
// and only then renamed over the target, owner-only (0600).
#include <cstdint>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Result.h"

namespace halvern {

// What the check of a database file found.
struct DatabaseFileInfo {
    int schemaVersion = 0;        // PRAGMA user_version (0: made before versions were kept)
    std::int64_t callRecords = 0;  // rows of t_callbill
};

// Checks a database file before it is trusted: it opens, PRAGMA integrity_check says "ok",
// every table of the creation script is there, and its schema version is not newer than
// this program's. What it found, or the reason it is not to be trusted.
Result<DatabaseFileInfo> CheckDatabaseFile(const std::string& path);

// Copies the database at `databasePath` (which may be in use) to `target` as described
// above. The target may not be one of the installation's own files, nor anything but a
// regular file; an existing regular file is replaced. What the check of the copy found, or
// the reason it failed (the target is then unchanged).
Result<DatabaseFileInfo> BackupDatabase(const std::string& databasePath, const std::string& target);

// The name of a backup made at `when` in a backup folder: "SYSTEM-20261214-080000.db".
std::string BackupFileName(DateTime when);
// The backups in `folder` (regular files named as BackupFileName makes them), oldest first.
std::vector<std::string> ListBackups(const std::string& folder);
// Removes the oldest backups of `folder` so that the newest `keep` stay; the paths removed.
std::vector<std::string> PruneBackups(const std::string& folder, int keep);
// Makes the backup folder (owner only) when it is missing; fails when it cannot be made or
// is not a folder (a symlink is refused).
Status PrepareBackupFolder(const std::string& folder);

// What a restore did.
struct RestoreResult {
    DatabaseFileInfo info;  // of the restored database
    std::string keptPath;   // where the old database stays; empty when there was none
};

// Replaces the database at `databasePath` with a checked copy of `source`. The caller holds
// the installation lock, so no console runs; a program that still has the database open
// (a bills command) makes it fail. The old database stays beside it as
// "SYSTEM-before-restore-yyyyMMdd-HHmmss.db" (made at `when`; "-2", "-3" ... added when
// that name is taken), and the new one takes its place in one rename: there is no moment
// without a database. When there is no database yet, the copy simply becomes it. `result`
// tells what was done; after a failure no old database is kept (its keptPath is empty).
Status RestoreDatabase(const std::string& source, const std::string& databasePath, DateTime when,
                       RestoreResult& result);

}  // namespace halvern
