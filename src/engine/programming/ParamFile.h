#pragma once
// The parameter file: everything the PBX parameter window shows (extensions, CO lines,
// attendants, prefixes, number plan, navigation keys, charging, duty switches, flash time,
// fax extension) in one sectioned ini text in GBK, so that a configuration can be prepared
// offline and carried from one console to another. An import sends nothing to the
// exchange: it fills the database, all or nothing.
#include <cstddef>
#include <string>

#include "core/Result.h"

namespace halvern {

class BoardModel;
class TMyAccess;
struct TDbSetting;

inline constexpr const char* kParamFileFlag = "Halvern";
inline constexpr const char* kBadParamFile = "非法的文件格式";
inline constexpr const char* kIncompleteParamFile = "文件不完整";

// A complete file of 240 ports is about 60 KB; anything far larger is not a parameter file.
inline constexpr std::size_t kMaxParamFileBytes = 4u * 1024 * 1024;
inline constexpr std::size_t kMaxParamFileLine = 1024;  // bytes, line end excluded
// Errors quote at most this many bytes of a value, key or section name.
inline constexpr std::size_t kParamFileQuote = 32;

// Writes the file (beside it first, then renamed into place, so that a failure never
// destroys a file that was there). The values come from the database and the settings.
// Every port has its section (an empty "EXT" for a port that is not connected), and every
// section is written even when it holds no key, so that a file is complete. The failure
// names what could not be read or written.
Status ExportParamFile(TMyAccess& db, const TDbSetting& settings, const std::string& path);

// Checks the whole file and, when every value is valid, writes it into the database in one
// transaction; the charging mode also goes into the settings record, and when a board is
// given its extension numbers, names and connected states follow. A port without a section
// (or with an empty "EXT") is not connected. A bad file changes nothing: a file of another
// kind gives "非法的文件格式"; one without the section of a line or of a part that follows the
// ports, or whose last section [OTHER] lacks a key, gives "文件不完整" with the first missing
// section (a file cut short lacks at least its end); a section or a
// key given twice, a file over kMaxParamFileBytes or a line over kMaxParamFileLine is
// refused; otherwise the failure names the section and key at fault. Reading takes time in
// proportion to the file's size and never more than kMaxParamFileBytes of memory for it.
Status ImportParamFile(TMyAccess& db, TDbSetting& settings, const std::string& path,
                       BoardModel* board = nullptr);

}  // namespace halvern
