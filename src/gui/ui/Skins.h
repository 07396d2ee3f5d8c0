#pragma once
// Window skins: Qt style sheets SKINS/SKIN01.qss .. SKIN10.qss.
#include <string>

#include <QString>

namespace halvern {
struct TIniSetting;
}

namespace halvern::gui {

// The style sheet of a skin name ("SKIN03", "Skin03.skn": the name up to the first '.'),
// or an empty text when the installation has no such skin.
QString LoadSkinSheet(const std::string& programFolder, const std::string& skinName);
// ApplySkin: activates the skin for the whole program, remembers it as the skin of
// Config.ini and saves Config.ini. A skin that cannot be found changes nothing and gives
// false.
bool ApplySkin(const std::string& programFolder, TIniSetting& ini, const std::string& skinName);
// The family of the fonts used for the windows' Chinese texts.
QString ChineseFontFamily();

}  // namespace halvern::gui
