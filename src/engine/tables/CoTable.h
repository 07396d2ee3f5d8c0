#pragma once
// The owner of t_co, the CO lines (1..16): the console's own values of each line (its
// number, carrier, access digit, caller-number filter) and the values the exchange holds
// (in service, recording, group, IP prefix, dedicated and ringing extensions, duty mode,
// queue). Every read and write of the table goes through here: one column list, one row
// type, reads that say when they failed, writes as statements for the caller's batch.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/UnitMyAccess.h"

namespace halvern {

struct CoRow {
    int line = 0;  // cid, 1..16
    std::string telNo;
    int spId = 0;            // carrier 1..5 (0: none)
    std::string accessCode;  // cnt_code
    bool filter = false;     // fliter_en
    bool inService = false;  // coon
    bool recording = false;  // recon
    int group = 0;
    std::string ipPrefix;
    std::array<std::string, 4> dedicated;  // zx_ext1..4
    int dutyMode = 0;
    bool queue = false;               // queueon
    std::array<std::string, 8> ring;  // r_ext1..8
};

// The columns a write sets: each one that holds a value.
struct CoChange {
    std::optional<std::string> telNo{};
    std::optional<int> spId{};
    std::optional<std::string> accessCode{};
    std::optional<bool> filter{};
    std::optional<bool> inService{};
    std::optional<bool> recording{};
    std::optional<int> group{};
    std::optional<std::string> ipPrefix{};
    std::array<std::optional<std::string>, 4> dedicated{};
    std::optional<int> dutyMode{};
    std::optional<bool> queue{};
    std::array<std::optional<std::string>, 8> ring{};
};

class CoTable {
public:
    // Every column, in the order of CoRow.
    static constexpr const char* kColumns =
        "cid,telno,sp_id,cnt_code,fliter_en,coon,recon,groupidx,ipprefix,zx_ext1,zx_ext2,zx_ext3,zx_ext4,"
        "dutymode,"
        "queueon,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8";

    explicit CoTable(TMyAccess& db) : db_(db) {}

    // ---- reads
    Result<std::vector<CoRow>> All();  // every line, in line order
    // The line's row (1..16); nothing when the table has no such line.
    Result<std::optional<CoRow>> Line(int line);

    // ---- writes, each for the caller's batch
    static BoundStatement Update(int line, const CoChange& change);
    static BoundStatement UpdateAll(const CoChange& change);
    // A change that empties the four dedicated extensions, or the eight ringing ones.
    static CoChange NoDedicated();
    static CoChange NoRing();
    // Lines whose ring list is empty ring these four extensions.
    static BoundStatement FillEmptyRingLists(const std::string& a, const std::string& b, const std::string& c,
                                             const std::string& d);
    // Every dedicated and ringing extension `oldNo` becomes `newNo`.
    static std::vector<BoundStatement> RenumberReferences(const std::string& oldNo, const std::string& newNo);
    // Every dedicated and ringing extension that no port of t_ext holds is emptied.
    static std::vector<BoundStatement> DropMissingReferences();
    // The factory values of the exchange's columns; the first four ringing extensions given.
    static BoundStatement FactoryValues(const std::string& a, const std::string& b, const std::string& c,
                                        const std::string& d);

private:
    TMyAccess& db_;
};

}  // namespace halvern
