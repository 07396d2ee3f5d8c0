#pragma once
// The classes of service as the windows show them, the class codes the exchange reports,
// and the factory values of the exchange's parameters as the database mirrors them.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/UnitMyAccess.h"

namespace halvern {

struct TDbSetting;

// The thirteen class-of-service texts ("0-无限制" .. "12-热线拨号"), by grade.
extern const std::array<const char*, 13> kGradeTexts;
// The text of a grade 0..12; empty for any other value.
std::string GradeText(int grade);
// The grade of a text ("4-限制第三组字头" gives 4, the number before "-"); -1 when the text
// is not one of the thirteen.
int GradeOfText(const std::string& text);
// The text of a class code (0..15) as the exchange reports it in a nibble: 0 no
// restriction, 1..9 grades 2..10, 10 internal only, 12 hot line, 13 abbreviated dialling;
// 11, 14 and 15 give an empty text.
std::string GradeTextFromPbx(int code);

using BoundStatements = std::vector<BoundStatement>;

// The statements that write the factory parameter values: extension parameters (and, when
// keepNumbers is false, the numbers 8000 + port), CO lines (rings on a, b, c, d when numbers
// are kept, none otherwise), no prefixes, no navigation keys, and the settings FLASH_TIME,
// AUTO_DUTY (b, c), AUTO_TIME1/2, AUTO_DAY1/2, AUTO_FAX, AUTO_KEY and FEE_MODE (delayed
// charging after 10 seconds). Values are bound as parameters.
BoundStatements DefaultParamStatements(bool keepNumbers, const std::string& a, const std::string& b,
                                       const std::string& c, const std::string& d);

// Writes the factory values in one transaction and mirrors the charging mode into the
// settings in memory. False (and nothing changed) when the database refused.
[[nodiscard]] bool RestoreDefaultParams(TMyAccess& db, TDbSetting& settings, bool keepNumbers, const std::string& a,
                                        const std::string& b, const std::string& c, const std::string& d);

}  // namespace halvern
