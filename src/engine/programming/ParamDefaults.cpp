/*
 * Maps class-of-service texts to and from their grades and the exchange's class codes, and builds
 * the statements that put the factory parameter values into the database. RestoreDefaultParams
 * executes the DefaultParamStatements batch and, only when it succeeds, copies the charging mode
 * into the in-memory settings.
 */
#include "ParamDefaults.h"

#include <charconv>

#include "core/Settings.h"
#include "core/TextUtil.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"

namespace halvern {

const std::array<const char*, 13> kGradeTexts = {
    "0-无限制",           "1-只许内部通话",     "2-限制第一组字头",   "3-限制第二组字头",
    "4-限制第三组字头",   "5-限制第四组字头",   "6-限制第五组字头",   "7-限制第六组字头",
    "8-允许第一组特许字头", "9-允许第二组特许字头", "10-允许第三组特许字头", "11-只能缩位拨号",
    "12-热线拨号"};

std::string GradeText(int grade) {
    // Checking the range first keeps the array index inside the thirteen entries.
    if (grade < 0 || grade >= static_cast<int>(kGradeTexts.size())) return {};
    return kGradeTexts[static_cast<std::size_t>(grade)];
}

int GradeOfText(const std::string& text) {
    // A linear scan needing an exact, case-sensitive match of the whole text.
    for (std::size_t i = 0; i < kGradeTexts.size(); ++i)
        if (text == kGradeTexts[i]) return static_cast<int>(i);
    return -1;
}

std::string GradeTextFromPbx(int code) {
    if (code == 0) return GradeText(0);
    // Codes 1..9 are shifted up by one: code 4 gives GradeText(5), "5-限制第四组字头".
    if (code >= 1 && code <= 9) return GradeText(code + 1);
    if (code == 10) return GradeText(1);
    if (code == 12) return GradeText(12);
    if (code == 13) return GradeText(11);
    return {};
}

BoundStatements DefaultParamStatements(bool keepNumbers, const std::string& a, const std::string& b,
                                       const std::string& c, const std::string& d) {
    BoundStatements s;
    if (!keepNumbers) s.push_back(ExtTable::FactoryNumbers());
    s.push_back(ExtTable::FactoryValues());
    s.push_back(keepNumbers ? CoTable::FactoryValues(a, b, c, d) : CoTable::FactoryValues("", "", "", ""));
    s.push_back({"delete from t_limitprefix", {}});
    s.push_back({"update t_bindkey set r_ext1='',r_ext2='',r_ext3='',r_ext4='',r_ext5='',r_ext6='',r_ext7='',"
                 "r_ext8='',r_ext1_s='',r_ext2_s='',r_ext3_s='',r_ext4_s='',r_ext5_s='',r_ext6_s='',r_ext7_s='',"
                 "r_ext8_s=''",
                 {}});
    s.push_back(SettingStatement("FLASH_TIME", {"760"}));
    // AUTO_DUTY receives b and c even when keepNumbers is false.
    s.push_back(SettingStatement("AUTO_DUTY", {b, c}));
    s.push_back(SettingStatement("AUTO_TIME1", {"", "", "0"}));
    s.push_back(SettingStatement("AUTO_TIME2", {"", "", "0"}));
    s.push_back(SettingStatement("AUTO_DAY1", {"0", "0"}));
    s.push_back(SettingStatement("AUTO_DAY2", {"0", "0"}));
    s.push_back(SettingStatement("AUTO_FAX", {""}));
    s.push_back(SettingStatement("AUTO_KEY", {"0", "0"}));
    s.push_back(SettingStatement("FEE_MODE", {BoolText(true), "10"}));
    return s;
}

bool RestoreDefaultParams(TMyAccess& db, TDbSetting& settings, bool keepNumbers, const std::string& a,
                          const std::string& b, const std::string& c, const std::string& d) {
    if (!db.ExecBatchParams(DefaultParamStatements(keepNumbers, a, b, c, d))) return false;
    // These two values must match the FEE_MODE statement above (true, "10"); changing one without
    // the other leaves memory and database disagreeing.
    settings.delayedCharging = true;
    settings.chargingDelay = 10;
    return true;
}

}  // namespace halvern
