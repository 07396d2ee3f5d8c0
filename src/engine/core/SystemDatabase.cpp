/*
 * Creates, opens and upgrades the console's SQLite database, and fills its area-code and
 * mobile-prefix tables from geocoding text. CreateSystemDatabase builds the file under a temporary
 * name, runs the embedded schema, imports the reference data, adds the two users and stamps the
 * layout version, then renames the finished file into place. OpenSystemDatabase creates the file
 * when none is there, checks that t_setting can be read, imports the reference data again when
 * t_mobilearea lacks its city column, then runs upgrade scripts that can be repeated, the per-day
 * call summary among them, before raising user_version.
 */
#include "SystemDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "EmbeddedData.h"
#include "Password.h"
#include "TextUtil.h"
#include "UnitMyAccess.h"

namespace halvern {

// Checks the four municipalities by exact match, then the first marker found in kMarkers order,
// then the region prefixes; a name matching none becomes the whole area with an empty city.
// Example: "广西贵港市" has no marker, so the prefix "广西" gives {"广西", "贵港市"}.
PlaceName SplitPlaceName(std::string_view name) {
    static const char* const kMunicipalities[] = {"北京市", "上海市", "天津市", "重庆市"};
    for (const char* m : kMunicipalities)
        if (name == m) return {std::string(name), ""};
    static const char* const kMarkers[] = {"省", "自治区", "特别行政区"};
    for (const char* mk : kMarkers) {
        // find gives a byte offset, so end is the byte just past the marker's UTF-8 bytes and the
        // area keeps everything up to it.
        size_t p = name.find(mk);
        if (p != std::string_view::npos) {
            size_t end = p + std::strlen(mk);
            return {std::string(name.substr(0, end)), std::string(name.substr(end))};
        }
    }
    static const char* const kRegions[] = {"内蒙古", "广西", "西藏", "宁夏", "新疆", "香港", "澳门"};
    for (const char* r : kRegions)
        if (name.starts_with(r)) return {r, std::string(name.substr(std::strlen(r)))};
    return {std::string(name), ""};
}

namespace {

// True only for a non-empty run of ASCII digits; unlike AllDigits, an empty string is false.
bool CharsInDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

struct GeoLine {
    std::string digits;  // after the country code 86
    std::string place;
};

// Splits on LF, drops trailing CR and spaces, skips blank and '#' lines, and keeps only lines of
// the form 86<digits>|<place>; bar < 3 requires at least one character between the 86 and the bar.
// Example: "86591|福建省福州市\r" gives {"591", "福建省福州市"}, while "86a1|x" is skipped. The place is kept
// as it stands and may be empty.
std::vector<GeoLine> ParseGeocoding(std::string_view text) {
    std::vector<GeoLine> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t bar = line.find('|');
        if (bar == std::string_view::npos || bar < 3 || line.substr(0, 2) != "86") continue;
        std::string digits(line.substr(2, bar - 2));
        if (!CharsInDigits(digits)) continue;
        out.push_back({digits, std::string(line.substr(bar + 1))});
    }
    return out;
}

}  // namespace

namespace {
// Added with emplace after the fixed-line pass, so an entry only fills a city the geocoding text
// did not already map; a city mapped there keeps its own code.
const std::pair<const char*, const char*> kSharedAreaCodes[] = {
    {"安徽省亳州市", "0558%"},    {"湖南省株洲市", "0731%"}, {"甘肃省金昌市", "0935%"},
    {"甘肃省嘉峪关市", "0937%"},  {"广西贵港市", "0775%"},   {"广西贺州市", "0774%"},
    {"广西来宾市", "0772%"},      {"广西崇左市", "0771%"},   {"湖北省神农架林区", "0719%"},
    {"湖北省潜江市", "0728%"},
};
}  // namespace

// Builds every row in memory, then writes the deletes and inserts through one ExecBatchParams
// call; counts are set only after that succeeds. Digits starting with 0, or with 1 and not a
// mobile segment (other than "10" itself), match neither branch and are dropped.
bool ImportReferenceData(TMyAccess& db, std::string_view geocoding, ReferenceCounts* counts,
                         const std::string& firstStatement) {
    std::vector<GeoLine> lines = ParseGeocoding(geocoding);
    // Fixed-line area codes: the digits begin with 2..9, or are "10" (Beijing).
    std::map<std::string, std::string> cityToArea;  // place of each city -> area code pattern
    std::vector<std::pair<std::string, std::string>> areaRows;  // pattern, place
    std::vector<std::pair<std::string, std::string>> mobileRows;
    std::set<std::string> segments;
    for (const auto& l : lines) {
        // Example: "591" gives pattern "0591%" and "10" gives "010%", while "1391234" goes to the
        // mobile branch.
        bool fixed = (l.digits[0] >= '2' && l.digits[0] <= '9') || l.digits == "10";
        if (fixed) {
            std::string pattern = "0" + l.digits + "%";
            areaRows.emplace_back(pattern, l.place);
            // Each city of a list "省A市、B市" belongs to this area code.
            PlaceName pn = SplitPlaceName(l.place);
            size_t start = 0;
            std::string c = pn.city;
            for (;;) {
                // Each piece of "A市、B市" is keyed as area plus piece; emplace keeps the first
                // pattern seen for a key, so a city mapped by an earlier line is not remapped. The
                // separator is several bytes in UTF-8, hence the strlen step below.
                size_t sep = c.find("、", start);
                std::string one = c.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
                cityToArea.emplace(pn.area + one, pattern);
                if (sep == std::string::npos) break;
                start = sep + std::strlen("、");
            }
        } else if (l.digits.size() >= 3 && l.digits[0] == '1' && l.digits[1] >= '3' && l.digits[1] <= '9') {
            mobileRows.emplace_back(l.digits, l.place);
            segments.insert(l.digits.substr(0, 3));
        }
    }
    // Cities that share the area code of a neighbour and that the fixed-line data leaves out
    // of that code's list or writes differently: 亳州 dials 0558 with 阜阳, 株洲 is written
    // 株州 under 0731, ... A mobile place found neither way has no area code.
    for (const auto& [place, code] : kSharedAreaCodes) cityToArea.emplace(place, code);
    std::vector<std::pair<std::string, DbParams>> batch;
    // One insert per area and mobile row, two per segment, and up to four leading statements.
    batch.reserve(areaRows.size() + mobileRows.size() + segments.size() * 2 + 4);
    // The caller's statement runs first in the same transaction, so a schema change such as adding
    // a column succeeds or fails together with the new rows.
    if (!firstStatement.empty()) batch.push_back({firstStatement, {}});
    batch.push_back({"delete from t_areacode", {}});
    batch.push_back({"delete from t_mobilearea", {}});
    batch.push_back({"delete from t_mobileprefix", {}});
    for (const auto& [pattern, place] : areaRows) {
        PlaceName pn = SplitPlaceName(place);
        batch.push_back({"insert into t_areacode (areacode, area, city) values (?, ?, ?)", {pattern, pn.area, pn.city}});
    }
    for (const auto& [digits, place] : mobileRows) {
        // Tries the place exactly, then with 市 appended; a place found neither way is stored with
        // an empty area code.
        auto it = cityToArea.find(place);
        if (it == cityToArea.end()) it = cityToArea.find(place + "市");  // "天津" for 天津市
        std::string area = it == cityToArea.end() ? std::string() : it->second;
        // The number's own city: one city where the area code's text lists several
        // ("成都市、资阳市、眉山市"), or one that the text does not name at all.
        std::string city = SplitPlaceName(place).city;
        batch.push_back(
            {"insert into t_mobilearea (prefix, areacodem, city) values (?, ?, ?)", {digits + "%", area, city}});
    }
    // Mobile numbers are recognised by their segment, dialled with or without a leading 0.
    for (const auto& s : segments) {
        // Each segment gives two rows, e.g. "139" gives "139%" and "0139%"; the set keeps each
        // segment once however many mobile lines share it.
        batch.push_back({"insert into t_mobileprefix (prefix) values (?)", {s + "%"}});
        batch.push_back({"insert into t_mobileprefix (prefix) values (?)", {"0" + s + "%"}});
    }
    if (!db.ExecBatchParams(batch)) return false;
    if (counts) {
        counts->areaCodes = static_cast<int>(areaRows.size());
        counts->mobileAreas = static_cast<int>(mobileRows.size());
        counts->mobilePrefixes = static_cast<int>(segments.size() * 2);
    }
    return true;
}

// Fails without touching anything when path exists. Everything is built in path.new and renamed to
// path only after every step succeeded, so an incomplete database never appears under path; on
// failure the temporary file is deleted and the first error is returned.
Status CreateSystemDatabase(const std::string& path, const std::string& initialPassword) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return Fail("file already exists");
    std::string error;
    // Files left at the temporary name by an earlier attempt, with their WAL, shared-memory and
    // journal files, are removed so OpenOrCreate starts from nothing.
    std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-wal").c_str());
    ::unlink((tmp + "-shm").c_str());
    ::unlink((tmp + "-journal").c_str());
    // Owner-only from the first byte.
    mode_t old = ::umask(077);
    // Each later step runs only while ok is still true, so error keeps the text of the first
    // failure.
    bool ok = false;
    {
        DbConnection conn;
        Status opened = conn.OpenOrCreate(tmp);
        ok = opened.ok();
        if (!ok) error = opened.error();
        if (ok) {
            TMyAccess db(conn);
            sqlite3* h = conn.Handle();
            std::string schema(EmbeddedSchemaSql());
            char* msg = nullptr;
            // The schema runs between BEGIN and COMMIT so it is applied at once; msg is set only
            // by the schema step, so a failed BEGIN or COMMIT reports sqlite3_errmsg. sqlite3_free
            // accepts a null msg.
            if (sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
                sqlite3_exec(h, schema.c_str(), nullptr, nullptr, &msg) != SQLITE_OK ||
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                error = std::string("creation script failed: ") + (msg ? msg : sqlite3_errmsg(h));
                sqlite3_free(msg);
                ok = false;
            }
            if (ok && !ImportReferenceData(db, EmbeddedGeocoding())) {
                error = "reference data could not be stored";
                ok = false;
            }
            if (ok) {
                // Both users share one hash of the initial password, Admin in group 1 and Operator
                // in group 2; an empty hash counts as failure.
                std::string hash = HashPassword(initialPassword);
                if (hash.empty() ||
                    !db.ExecBatchParams(std::vector<std::pair<std::string, DbParams>>{
                        {"insert into t_user (user_name, passw, purview_group) values (?, ?, 1)", {"Admin", hash}},
                        {"insert into t_user (user_name, passw, purview_group) values (?, ?, 2)",
                         {"Operator", hash}}})) {
                    error = "users could not be stored";
                    ok = false;
                }
            }
            // Stamping the current version means OpenSystemDatabase later finds no lower version
            // to raise.
            if (ok && sqlite3_exec(h, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
                error = sqlite3_errmsg(h);
                ok = false;
            }
            // TRUNCATE moves the log's pages into the main file, so renaming only that file
            // carries all the data; the temporary -wal and -shm names are unlinked afterwards.
            if (ok && sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK) {
                error = sqlite3_errmsg(h);
                ok = false;
            }
        }
        // Closed inside the block, before umask is restored, so every file the connection created
        // got the 077 mask.
        conn.Close();
    }
    ::umask(old);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    ::unlink((tmp + "-wal").c_str());
    ::unlink((tmp + "-shm").c_str());
    if (!ok) ::unlink(tmp.c_str());
    if (!ok) return Fail(error);
    ::chmod(path.c_str(), 0600);
    return {};
}

namespace {

// The per-day summary of the valid call records (t_callday) and the triggers that keep it up
// to date. A database made before it existed gets it filled from its records once.
const char* const kCallDaySummary =
    "CREATE TABLE IF NOT EXISTS t_callday (\n"
    "  day TEXT NOT NULL,\n"
    "  kind INTEGER NOT NULL,\n"
    "  numtype INTEGER NOT NULL,\n"
    "  account INTEGER NOT NULL,\n"
    "  calls INTEGER NOT NULL DEFAULT 0,\n"
    "  seconds INTEGER NOT NULL DEFAULT 0,\n"
    "  cost INTEGER NOT NULL DEFAULT 0,\n"
    "  plus INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY (day, kind, numtype, account)\n"
    ") WITHOUT ROWID;\n"
    "CREATE TRIGGER IF NOT EXISTS tr_callday_insert AFTER INSERT ON t_callbill WHEN new.valid = 1 BEGIN\n"
    "  INSERT INTO t_callday (day, kind, numtype, account, calls, seconds, cost, plus)\n"
    "    SELECT substr(new.calltime, 1, 10), case when new.calltype = 0 then 0 when new.ext > 0 then 1 else 2 end, new.numtype, new.account, 1,\n"
    "           cast(substr(new.calllen, 1, instr(new.calllen, ':') - 1) as integer) * 60 + cast(substr(new.calllen, instr(new.calllen, ':') + 1) as integer), new.cost, new.plus\n"
    "    WHERE 1\n"
    "    ON CONFLICT (day, kind, numtype, account) DO UPDATE SET calls = calls + 1, seconds = seconds + excluded.seconds,\n"
    "      cost = cost + excluded.cost, plus = plus + excluded.plus;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS tr_callday_delete AFTER DELETE ON t_callbill WHEN old.valid = 1 BEGIN\n"
    "  UPDATE t_callday SET calls = calls - 1, seconds = seconds - (cast(substr(old.calllen, 1, instr(old.calllen, ':') - 1) as integer) * 60 + cast(substr(old.calllen, instr(old.calllen, ':') + 1) as integer)),\n"
    "      cost = cost - old.cost, plus = plus - old.plus\n"
    "    WHERE day = substr(old.calltime, 1, 10) AND kind = case when old.calltype = 0 then 0 when old.ext > 0 then 1 else 2 end AND numtype = old.numtype\n"
    "      AND account = old.account;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS tr_callday_update\n"
    "AFTER UPDATE OF valid, calltime, calltype, ext, numtype, account, calllen, cost, plus ON t_callbill BEGIN\n"
    "  UPDATE t_callday SET calls = calls - 1, seconds = seconds - (cast(substr(old.calllen, 1, instr(old.calllen, ':') - 1) as integer) * 60 + cast(substr(old.calllen, instr(old.calllen, ':') + 1) as integer)),\n"
    "      cost = cost - old.cost, plus = plus - old.plus\n"
    "    WHERE old.valid = 1 AND day = substr(old.calltime, 1, 10) AND kind = case when old.calltype = 0 then 0 when old.ext > 0 then 1 else 2 end AND numtype = old.numtype\n"
    "      AND account = old.account;\n"
    "  INSERT INTO t_callday (day, kind, numtype, account, calls, seconds, cost, plus)\n"
    "    SELECT substr(new.calltime, 1, 10), case when new.calltype = 0 then 0 when new.ext > 0 then 1 else 2 end, new.numtype, new.account, 1,\n"
    "           cast(substr(new.calllen, 1, instr(new.calllen, ':') - 1) as integer) * 60 + cast(substr(new.calllen, instr(new.calllen, ':') + 1) as integer), new.cost, new.plus\n"
    "    WHERE new.valid = 1\n"
    "    ON CONFLICT (day, kind, numtype, account) DO UPDATE SET calls = calls + 1, seconds = seconds + excluded.seconds,\n"
    "      cost = cost + excluded.cost, plus = plus + excluded.plus;\n"
    "END;\n";

// Probes for t_callday by preparing a select. If it exists, the script runs again and its IF NOT
// EXISTS clauses only add what is missing; otherwise the table, its triggers and a fill from the
// valid rows of t_callbill run in one transaction. calllen "m:ss" becomes seconds, e.g. "3:25"
// gives 3*60+25=205; rows group by the first ten characters of calltime and by kind: 0 when
// calltype is 0, 1 when ext > 0, else 2.
Status UpgradeCallDaySummary(DbConnection& conn) {
    sqlite3_stmt* s = nullptr;
    const bool exists = sqlite3_prepare_v2(conn.Handle(), "select 1 from t_callday limit 0", -1, &s, nullptr) == SQLITE_OK;
    sqlite3_finalize(s);
    if (exists) return conn.RunScript(kCallDaySummary);  // triggers a damaged file may lack
    Status filled = conn.RunScript(
        std::string("BEGIN;") + kCallDaySummary +
        "INSERT INTO t_callday (day, kind, numtype, account, calls, seconds, cost, plus) "
        "SELECT substr(calltime, 1, 10), case when calltype = 0 then 0 when ext > 0 then 1 else 2 end, "
        "numtype, account, count(*), sum(cast(substr(calllen, 1, instr(calllen, ':') - 1) as integer) "
        "* 60 + cast(substr(calllen, instr(calllen, ':') + 1) as integer)), sum(cost), sum(plus) "
        "FROM t_callbill WHERE valid = 1 GROUP BY 1, 2, 3, 4;"
        "COMMIT;");
    // On failure the open transaction is rolled back; when ROLLBACK fails too, both errors are
    // reported, otherwise only the first.
    if (filled) return filled;
    if (Status rolledBack = conn.RunScript("ROLLBACK;"); !rolledBack)
        return Fail(filled.error() + "; ROLLBACK: " + rolledBack.error());
    return filled;
}

}  // namespace

// Creates the file when stat reports ENOENT and refuses any other stat error, a non-regular file,
// or one without read and write access; then opens it and runs the checks and upgrades in order.
// Each failure after the open closes conn before returning; on success conn stays open for the
// caller.
Status OpenSystemDatabase(const std::string& path, const std::string& initialPassword, DbConnection& conn,
                          bool* created) {
    if (created) *created = false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Fail(std::strerror(errno));
        if (Status made = CreateSystemDatabase(path, initialPassword); !made) return made;
        if (created) *created = true;
    } else if (!S_ISREG(st.st_mode)) {
        return Fail("not a regular file");
    } else if (::access(path.c_str(), R_OK | W_OK) != 0) {
        return Fail(std::string("no permission: ") + std::strerror(errno));
    }
    if (Status opened = conn.Open(path); !opened) return opened;
    // A database of some other program, or one whose tables are damaged, is refused.
    sqlite3_stmt* s = nullptr;
    // Preparing fails when t_setting is absent; stepping also requires a row to come back from it.
    bool ok = sqlite3_prepare_v2(conn.Handle(), "select count(*) from t_setting", -1, &s, nullptr) == SQLITE_OK &&
              sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    if (!ok) {
        std::string error = std::string("not a console database: ") + sqlite3_errmsg(conn.Handle());
        conn.Close();
        return Fail(error);
    }
    // A database made before the mobile areas kept their own city: the column is added and
    // the reference data converted again, which also gives every mobile prefix its area code.
    ok = sqlite3_prepare_v2(conn.Handle(), "select city from t_mobilearea limit 0", -1, &s, nullptr) == SQLITE_OK;
    sqlite3_finalize(s);
    // The ALTER is passed as the import's first statement, so adding the column and importing
    // again succeed or fail together.
    if (!ok) {
        TMyAccess db(conn);
        if (!ImportReferenceData(db, EmbeddedGeocoding(), nullptr,
                                 "alter table t_mobilearea add column city TEXT NOT NULL DEFAULT ''")) {
            std::string error = "the reference data could not be brought up to date: " + conn.LastError();
            conn.Close();
            return Fail(error);
        }
    }
    // What a database made by an earlier version lacks. Each step is harmless when it is
    // already there.
    static const char* const kUpgrade =
        // The bill list counts and pages a period's valid records from the index alone.
        "CREATE INDEX IF NOT EXISTS ix_callbill_list ON t_callbill(valid, calltime);"
        // Traffic statistics read every column they need from this index alone.
        "CREATE INDEX IF NOT EXISTS ix_callbill_stats ON t_callbill(valid, calltime, co, calllen, calltype, ext, "
        "numtype, account, cost, plus, extno, city);"
        // Bill lines waiting for the hotel's host (see the creation script).
        "CREATE TABLE IF NOT EXISTS t_hostpost (pid INTEGER PRIMARY KEY AUTOINCREMENT, bid INTEGER, "
        "state INTEGER NOT NULL DEFAULT 1, calltime TEXT NOT NULL DEFAULT '', created TEXT NOT NULL DEFAULT '', "
        "text TEXT NOT NULL DEFAULT '');"
        // The outbox is read in key order: an index by state would cost every call a page.
        "DROP INDEX IF EXISTS ix_hostpost_state;"
        // An imported configuration waiting to be sent is marked here.
        "CREATE TABLE IF NOT EXISTS t_pending (what TEXT PRIMARY KEY);";
    // The call-day upgrade runs only when the other statements succeeded; the first failure closes
    // the connection.
    Status upgraded = conn.RunScript(kUpgrade);
    if (upgraded) upgraded = UpgradeCallDaySummary(conn);
    if (!upgraded) {
        conn.Close();
        return Fail("cannot bring the database up to date: " + upgraded.error());
    }
    // The layout's version: written once the steps above have run; never lowered.
    int version = 0;
    // If user_version cannot be read, version stays 0 and is written again; a higher stored
    // version is left as it is.
    if (sqlite3_prepare_v2(conn.Handle(), "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    if (version < kSchemaVersion) {
        if (Status versioned = conn.RunScript("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";");
            !versioned) {
            conn.Close();
            return Fail("cannot bring the database up to date: " + versioned.error());
        }
    }
    return {};
}

}  // namespace halvern
