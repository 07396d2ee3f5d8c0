#include "AssetPaths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/TextUtil.h"

namespace fs = std::filesystem;

namespace halvern::gui {

namespace {
// The program file, without following anything but /proc's own link.
std::string ProgramFile() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

bool IsFolder(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}
}  // namespace

std::vector<std::string> SharedAssetFolders() {
    std::vector<std::string> v;
    auto add = [&v](const std::string& folder) {
        if (!folder.empty() && IsFolder(folder) && std::find(v.begin(), v.end(), folder) == v.end())
            v.push_back(folder);
    };
    const std::string program = ProgramFile();
    // <prefix>/bin/halvern-console finds <prefix>/share/halvern: the installed package, or an
    // unpacked copy of it anywhere.
    if (!program.empty()) {
        const fs::path prefix = fs::path(program).parent_path().parent_path();
        add((prefix / "share" / "halvern").string());
    }
#ifdef HALVERN_SHARE_DIR
    add(HALVERN_SHARE_DIR);
#endif
#if defined(HALVERN_SOURCE_ASSETS) && defined(HALVERN_BINARY_DIR)
    // The source tree only for a program that runs from the build tree (a development build);
    // an installed program never reads a path of the machine it was built on.
    std::error_code ec;
    const std::string build = fs::weakly_canonical(HALVERN_BINARY_DIR, ec).string() + "/";
    if (program.empty() || program.compare(0, build.size(), build) == 0) add(HALVERN_SOURCE_ASSETS);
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
