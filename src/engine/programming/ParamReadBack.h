#pragma once
// The exchange's parameter read-back applied to the database copy of its parameters.
//
// An upload runs from the start message (0x2F) to the end message (0x42) while the
// dialogue awaits a parameter upload (ParamUploadActive, PbxDialogue::AwaitingParamUpload). What arrives in between is staged in memory and
// written at the end message in one transaction: first the factory values, then every
// value the exchange reported. An upload that never reaches its end message therefore
// leaves the earlier copy as it was. The extension number messages (0x30, 0x56), the
// charging mode (0x6A) and the end message also act at once outside an upload; every
// other parameter message outside an upload changes nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/UnitMyAccess.h"
#include "link/PbxMessages.h"

namespace halvern {

class BoardModel;
class PbxDialogue;
struct TDbSetting;

// The statements that give the working columns of the number plan and the navigation keys
// the stored values again (what reloading the parameter window does to the database).
void AddWorkingColumnsReload(std::vector<BoundStatement>& s);

class ParamReadBack {
public:
    // board may be null (no status board: numbers are looked up in the database).
    ParamReadBack(TMyAccess& db, TDbSetting& settings, const PbxDialogue& dialogue, BoardModel* board);

    // Whether a message code belongs to the read-back.
    static bool IsParamMessage(MsgCode code);
    // Applies one read-back message; false when the message is not a read-back message.
    bool Apply(const PbxMessage& m);

    // An upload is being staged (its start message arrived, its end has not).
    bool Staging() const { return stage_.has_value(); }
    // Drops what an unfinished upload staged; the database keeps its earlier copy.
    void Discard() { stage_.reset(); }
    // Counts every read-back message applied or staged (an upload's sign of life).
    std::uint64_t MessagesSeen() const { return seen_; }
    // Counts the end messages that committed a staged upload, and whether the last commit
    // was written (false: the database refused it and nothing changed).
    std::uint64_t Commits() const { return commits_; }
    bool LastCommitOk() const { return lastCommitOk_; }

    // Told after a staged upload was written (the board texts are already updated).
    std::function<void()> onCommitted;

private:
    using Numbers = std::array<std::string, kExtPorts>;
    using StagedOp = std::function<void(std::vector<BoundStatement>&, const Numbers&)>;
    struct Stage {
        Numbers numbers;  // the extension number of each port as the upload reports it
        std::vector<StagedOp> ops;
        std::optional<ChargingModeMsg> charging;
        int dutyDayPort = 0;  // the first attendant of computer duty (0x3D 1)
    };

    void Start();
    void End();
    void Commit();
    void ExtNumber(const ExtNumberMsg& m);
    void ChargingMode(const ChargingModeMsg& m);
    void StageMessage(const PbxMessage& m);
    Result<std::string> BoardNumber(int port) const;

    TMyAccess& db_;
    TDbSetting& settings_;
    const PbxDialogue& dialogue_;
    BoardModel* board_;
    std::optional<Stage> stage_;
    std::uint64_t seen_ = 0;
    std::uint64_t commits_ = 0;
    bool lastCommitOk_ = false;
};

}  // namespace halvern
