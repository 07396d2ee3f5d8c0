#pragma once
// Read-only files of the console (board pictures, skins, report templates, the help
// document) are found in the installation folder first, then in the installed share
// folder, then, in a development build, in the source tree's assets folder. Names match
// without regard to letter case ("BMP/ExtFree.GIF" finds "bmp/extfree.gif").
#include <string>
#include <vector>

namespace halvern::gui {

// The folders searched after the installation folder, in order.
std::vector<std::string> SharedAssetFolders();
// The path of an existing file `relative` ("BMP/ExtFree.GIF", also with '\\'), or an
// empty text when no folder has it.
std::string FindAsset(const std::string& programFolder, const std::string& relative);
// The same within one folder only.
std::string FindInFolder(const std::string& folder, const std::string& relative);

}  // namespace halvern::gui
