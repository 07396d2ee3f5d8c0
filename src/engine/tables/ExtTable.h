#pragma once
// The owner of t_ext, the extension ports (1..240): their numbers, names, the values the
// exchange holds for each port (classes, group, dial mode, limits, recording...) and the
// deposit control. Every read and write of the table in the engine and the programs goes
// through here: one column list, one row type, reads that say when they failed (a failed
// read is never an empty table), and writes as statements that join the caller's batch
// (run with ExecBatchParams, all or nothing).
//
//   std::vector<BoundStatement> batch{ExtTable::Update(5, {.recording = true})};
//   if (!db.ExecBatchParams(batch)) ...
#include <optional>
#include <string>
#include <vector>

#include "core/Money.h"
#include "core/Result.h"
#include "core/UnitMyAccess.h"

namespace halvern {

// One port's row as stored (the texts as the windows show them).
struct ExtRow {
    int port = 0;  // eid, 1..240
    std::string extNo;
    std::string userName;
    bool connected = false;
    bool recording = false;  // recon
    bool listen = false;     // listenon
    bool shortDial = false;  // shortdial
    std::string group;       // "群组0".."群组9"
    std::string dialMode;    // "非直拨" / "直拨"
    std::string lineLimit;   // "无限制" / a line
    std::string timeLimit;   // "无限时" / minutes
    std::string grade1, grade2;
    bool deposited = false;  // deposit control on
    Money balance;
};

// The columns a write sets: each one that holds a value.
struct ExtChange {
    std::optional<std::string> extNo{};
    std::optional<std::string> userName{};
    std::optional<bool> connected{};
    std::optional<bool> recording{};
    std::optional<bool> listen{};
    std::optional<bool> shortDial{};
    std::optional<std::string> group{};
    std::optional<std::string> dialMode{};
    std::optional<std::string> lineLimit{};
    std::optional<std::string> timeLimit{};
    std::optional<std::string> grade1{};
    std::optional<std::string> grade2{};
    std::optional<bool> deposited{};
    std::optional<Money> balance{};
};

class ExtTable {
public:
    // Every column, in the order of ExtRow.
    static constexpr const char* kColumns =
        "eid,extno,username,connected,recon,listenon,shortdial,groupidx,dialmode,linelimit,timelimit,grade1,"
        "grade2,deposited,balance";

    // The numbers of every port, as a subquery for the statements of other tables that drop
    // references to numbers no port holds ("... not in (" + kNumbersQuery + ")").
    static constexpr const char* kNumbersQuery = "select extno from t_ext";

    explicit ExtTable(TMyAccess& db) : db_(db) {}

    // ---- reads
    Result<std::vector<ExtRow>> All();        // every port, in port order
    Result<std::vector<ExtRow>> Connected();  // the connected ports, in port order
    // The port's row; nothing when the table has no such port.
    Result<std::optional<ExtRow>> Port(int port);
    // The lowest connected port with this number; 0 when there is none.
    Result<int> ConnectedPortOf(const std::string& extNo);
    // The lowest port (connected or not) with this number; 0 when there is none.
    Result<int> PortOf(const std::string& extNo);

    // ---- writes, each for the caller's batch
    static BoundStatement Update(int port, const ExtChange& change);
    static BoundStatement UpdateAll(const ExtChange& change);
    // Every port that holds the number `extNo`.
    static BoundStatement UpdateNumber(const std::string& extNo, const ExtChange& change);
    // Every port's number back to 8000 + port.
    static BoundStatement FactoryNumbers();
    // The factory values of every port's exchange columns (numbers, names and deposits kept).
    static BoundStatement FactoryValues();
    // A call's charge taken from the port's balance when its deposit control is on.
    static BoundStatement Debit(int port, Money amount);
    // The released stored records (valid 2, no account) taken from the balances of their
    // ports under deposit control, each record once.
    static std::string DebitReleasedRecordsStatement();
    // Adds `amount` to the port's balance.
    static BoundStatement Credit(int port, Money amount);

private:
    TMyAccess& db_;
};

}  // namespace halvern
