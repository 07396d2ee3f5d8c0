#include "AssetPaths.h"

#include <filesystem>
#include <system_error>

#include "core/TextUtil.h"

namespace fs = std::filesystem;

namespace halvern::gui {

std::vector<std::string> SharedAssetFolders() {
    std::vector<std::string> v;
#ifdef HALVERN_SHARE_DIR
    v.push_back(HALVERN_SHARE_DIR);
#endif
#ifdef HALVERN_SOURCE_ASSETS
    v.push_back(HALVERN_SOURCE_ASSETS);
#endif
    return v;
}

std::string FindInFolder(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return {};
    std::string rel = relative;
    for (char& c : rel)
        if (c == '\\') c = '/';
    fs::path at(folder);
    std::error_code ec;
    for (const std::string& part : Split(rel, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};  // stays inside the folder
        fs::path exact = at / part;
        if (fs::exists(exact, ec)) {
            at = exact;
            continue;
        }
        bool found = false;
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
            if (EqualsIgnoreCase(it->path().filename().string(), part)) {
                at = it->path();
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    if (!fs::is_regular_file(at, ec)) return {};
    return at.string();
}

std::string FindAsset(const std::string& programFolder, const std::string& relative) {
    std::string p = FindInFolder(programFolder, relative);
    if (!p.empty()) return p;
    for (const auto& folder : SharedAssetFolders()) {
        p = FindInFolder(folder, relative);
        if (!p.empty()) return p;
    }
    return {};
}

}  // namespace halvern::gui
