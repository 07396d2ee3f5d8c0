#pragma once
// The system database file: creation of a new one with its fixed rows and reference data,
// and opening an existing one without ever overwriting it.
#include <string>
#include <string_view>

#include "Result.h"

namespace halvern {

class DbConnection;
class TMyAccess;

// The version of the database's layout, kept in the file (PRAGMA user_version). A database
// made by an earlier version is brought up to date when it is opened; one made by a later
// version is not restored by this program (see DatabaseBackup.h).
inline constexpr int kSchemaVersion = 2;

struct PlaceName {
    std::string area;  // province or region
    std::string city;  // empty for a municipality
};
// "福建省福州市" -> {"福建省", "福州市"}; "北京市" -> {"北京市", ""}.
PlaceName SplitPlaceName(std::string_view name);

struct ReferenceCounts {
    int areaCodes = 0;
    int mobileAreas = 0;
    int mobilePrefixes = 0;
};
// Replaces t_areacode, t_mobilearea and t_mobileprefix with the contents of a geocoding
// source ("86<digits>|<place>" lines). One transaction, which begins with `firstStatement`
// when one is given; false leaves the tables unchanged.
bool ImportReferenceData(TMyAccess& db, std::string_view geocoding, ReferenceCounts* counts = nullptr,
                         const std::string& firstStatement = {});

// Creates a new database file at `path` (which must not exist): every table, the fixed
// rows, the reference data, and the delivered users with the given initial password.
// The file appears only when it is complete, readable by its owner only.
Status CreateSystemDatabase(const std::string& path, const std::string& initialPassword);

// Opens the database at `path`, creating it first when no file is there. An existing file
// that cannot be opened or is not a console database is left untouched: the failure says
// why. `created` (when given) tells whether the file was made now.
Status OpenSystemDatabase(const std::string& path, const std::string& initialPassword, DbConnection& conn,
                          bool* created = nullptr);

}  // namespace halvern
