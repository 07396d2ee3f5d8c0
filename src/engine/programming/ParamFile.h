#pragma once
// The parameter file: everything the PBX parameter window shows (extensions, CO lines,
// attendants, prefixes, number plan, navigation keys, charging, duty switches, flash time,
// fax extension) in one sectioned ini text in GBK, so that a configuration can be prepared
// offline and carried from one console to another. An import sends nothing to the
// exchange: it fills the database, all or nothing.
#include <string>

namespace halvern {

class BoardModel;
class TMyAccess;
struct TDbSetting;

inline constexpr const char* kParamFileFlag = "Halvern";
inline constexpr const char* kBadParamFile = "非法的文件格式";

// Writes the file (beside it first, then renamed into place, so that a failure never
// destroys a file that was there). The values come from the database and the settings.
bool ExportParamFile(TMyAccess& db, const TDbSetting& settings, const std::string& path, std::string& error);

// Checks the whole file and, when every value is valid, writes it into the database in one
// transaction; the charging mode also goes into the settings record, and when a board is
// given its extension numbers, names and connected states follow. A bad file changes
// nothing; the error names the section and key at fault ("非法的文件格式" for a file of
// another kind).
bool ImportParamFile(TMyAccess& db, TDbSetting& settings, const std::string& path, std::string& error,
                     BoardModel* board = nullptr);

}  // namespace halvern
