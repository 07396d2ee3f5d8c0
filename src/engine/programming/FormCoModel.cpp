#include "FormCoModel.h"

#include "board/BoardModel.h"

namespace halvern {

std::vector<std::string> CoCarrierItems() { return {"电信", "联通", "网通", "铁通", "移动"}; }
std::vector<std::string> CoDutyItems() { return {"人工值班", "电脑值班"}; }

FormCoModel::FormCoModel(ProgramRunner& runner, TMyAccess& db, BoardModel& board, const TUserInfo& user)
    : runner_(runner), db_(db), board_(board), user_(user) {}

bool FormCoModel::Load(int index) {
    DataSet ds;
    if (index < 0 || index >= kCoLines ||
        !db_.OpenSnapshot("select cid,telno,sp_id,cnt_code,fliter_en,coon,recon,groupidx,ipprefix,zx_ext1,zx_ext2,"
                          "zx_ext3,zx_ext4,dutymode,queueon,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 "
                          "from t_co where cid=?",
                          &ds, {index + 1}) ||
        ds.Eof())
        return false;
    index_ = index;
    CoDialogValues v;
    v.spId = ds.FieldByName("sp_id").AsInteger();
    if (v.spId < 0 || v.spId > 5) v.spId = 0;
    v.accessCode = ds.FieldByName("cnt_code").AsString();
    v.telNo = ds.FieldByName("telno").AsString();
    v.filter = ds.FieldByName("fliter_en").AsBoolean();
    v.inService = ds.FieldByName("coon").AsBoolean();
    v.recording = ds.FieldByName("recon").AsBoolean();
    v.ipPrefix = ds.FieldByName("ipprefix").AsString();
    for (int i = 0; i < 4; ++i)
        v.dedicated[static_cast<size_t>(i)] = ds.FieldByName("zx_ext" + std::to_string(i + 1)).AsString();
    v.group = ds.FieldByName("groupidx").AsInteger();
    v.dutyMode = ds.FieldByName("dutymode").AsInteger();
    for (int i = 0; i < 8; ++i)
        v.ring[static_cast<size_t>(i)] = ds.FieldByName("r_ext" + std::to_string(i + 1)).AsString();
    v.queue = ds.FieldByName("queueon").AsBoolean();
    loaded_ = v;
    return true;
}

const std::string& FormCoModel::LoadedExtField(int field) const {
    if (field < 4) return loaded_.dedicated[static_cast<size_t>(field)];
    return loaded_.ring[static_cast<size_t>(field - 4)];
}

std::string FormCoModel::Caption() const { return "外线设置 [ 端口:" + std::to_string(index_ + 1) + " ]"; }
std::string FormCoModel::FrameCaption() const { return "线路" + std::to_string(index_ + 1); }

std::optional<std::string> FormCoModel::CheckExtField(const std::string& ext) {
    if (ext.empty()) return std::nullopt;
    const int port = runner_.Ext().PortOfExtension(ext);
    if (port == 0) return "分机号码 " + ext + " 不存在";
    if (port > 128) return std::string("响铃分机必须为1--128之间端口的分机");
    return std::nullopt;
}

void FormCoModel::StoreTelNo(const std::string& telNo, int spId) {
    (void)db_.ExecParams("update t_co set telno=? where cid=?", {telNo, index_ + 1});
    LineConfig config = board_.Config(index_);
    config.lineNumber = telNo;
    board_.SetConfig(index_, config);
    board_.SetCoNameText(index_, telNo, spId);
}

FormCoModel::SetResult FormCoModel::SetUnlocked(const CoDialogValues& v) {
    if (!user_.Has(CO_PARAM)) return {false, MessageKind::Warning, RightRefusedText(CO_PARAM)};
    CoLineParams p;
    p.index = index_;
    p.spId = v.spId;
    p.accessCode = v.accessCode;
    p.filter = v.filter;
    p.inService = v.inService;
    p.recording = v.recording;
    p.group = v.group;
    p.ipPrefix = v.ipPrefix;
    p.dedicated = v.dedicated;
    p.dutyMode = v.dutyMode;
    p.queue = v.queue;
    p.ring = v.ring;
    if (auto why = runner_.Co().CheckQueuedRing(p)) return {false, MessageKind::Warning, *why};  // nothing sent
    StoreTelNo(v.telNo, v.spId);
    SetResult r;
    r.ok = runner_.Co().SetCoLineParams(nullptr, p, false);
    const std::string line = std::to_string(index_ + 1);
    r.kind = r.ok ? MessageKind::Information : MessageKind::Warning;
    r.message = "外线" + line + (r.ok ? "参数设置成功" : "参数设置失败");
    (void)Load(index_);  // the stored state, also of what the exchange refused
    return r;
}

FormCoModel::SetResult FormCoModel::SetLocked(const CoDialogValues& v) {
    if (!user_.Has(CO_PARAM)) return {false, MessageKind::Warning, RightRefusedText(CO_PARAM)};
    (void)db_.ExecParams("update t_co set sp_id=?,cnt_code=?,telno=?,fliter_en=? where cid=?",
                         {v.spId, v.accessCode, v.telNo, v.filter, index_ + 1});
    StoreTelNo(v.telNo, v.spId);
    LineConfig config = board_.Config(index_);
    config.spId = static_cast<std::uint8_t>(v.spId);
    config.accessCode = v.accessCode;
    config.filterCallerId = v.filter;
    board_.SetConfig(index_, config);
    loaded_.spId = v.spId;
    loaded_.accessCode = v.accessCode;
    loaded_.telNo = v.telNo;
    loaded_.filter = v.filter;
    return {true, MessageKind::Information, {}};
}

}  // namespace halvern
