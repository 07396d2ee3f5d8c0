// The prefix groups and the secret prefixes.
#include "PrefixProgramming.h"

namespace halvern {

// Indexes 0..5 name restricted groups 1..6 and 6..8 name privileged groups 1..3 (index 7 gives
// "设置第2组特许字头"). Any other index, 9 included, names the secret prefixes.
std::string PrefixGroupText(int index) {
    if (index >= 0 && index <= 5) return "设置第" + std::to_string(index + 1) + "组限拨字头";
    if (index >= 6 && index <= 8) return "设置第" + std::to_string(index - 5) + "组特许字头";
    return "设置保密字头";
}

bool PrefixProgramming::SendPrefixGroup(int index, const std::vector<std::string>& prefixes, bool offline) {
    const std::string function = PrefixGroupText(index);
    const bool secret = index >= 9;
    // Index 3 gives ptype 4, and the secret prefixes always use ptype 10.
    const int ptype = secret ? 10 : index + 1;
    s_.Progress("正在" + function + ",请稍候...");
    s_.ClearFailed();
    // A refused clear ends the step before any prefix is sent or anything is stored.
    if (!s_.Send(secret ? CmdClearSecretPrefixes() : CmdClearPrefixGroup(ptype), offline)) {
        s_.commandFailed = true;
        s_.CloseProgress();
        return false;
    }
    std::vector<BoundStatement> s;
    s.push_back({"delete from t_limitprefix where ptype=?", {ptype}});
    for (const auto& prefix : prefixes) {
        PbxCommand c = secret ? CmdAddSecretPrefix(prefix) : CmdAddPrefix(ptype, prefix);
        // A refused prefix is listed as failed and left out of the stored group, and the remaining
        // prefixes are still sent.
        if (s_.Send(c, offline))
            s.push_back({"insert into t_limitprefix(ptype,prefix) values (?,?)", {ptype, prefix}});
        else
            s_.AddFailedCommand(function, c.text);
    }
    // The clear and the accepted additions are stored together, so the stored group never
    // shows the cleared state without the prefixes the exchange took afterwards.
    s_.Write(s);  // a refusal fails the step
    s_.CloseProgress();
    // Returns false when the step's commandFailed flag was set, whether by the clear or during the
    // later sends and write.
    return !s_.commandFailed;
}

bool PrefixProgramming::RunPrefixGroup(int index, const std::vector<std::string>& prefixes) {
    // Uses the session's current offline mode, then shows the success or failure message.
    bool ok = SendPrefixGroup(index, prefixes, s_.offlineMode);
    std::string function = PrefixGroupText(index);
    s_.Report(ok, {function + "成功!", function + "失败!", true});
    return ok;
}

Result<std::vector<std::string>> PrefixProgramming::ReadPrefixes(int index) {
    Result<DataSet> ds =
        index >= 9
            ? s_.Db().Read("select prefix from t_limitprefix where ptype>9 order by rowid")
            : s_.Db().Read("select prefix from t_limitprefix where ptype=? order by rowid", {index + 1});
    if (!ds) return ds.failure();
    std::vector<std::string> out;
    // Ordering by rowid returns the prefixes in the order they were inserted.
    for (; !ds->Eof(); ds->Next()) out.push_back(ds->Field(0).AsString());
    return out;
}

}  // namespace halvern
