// The layers of the source tree, lowest first: core, link, the subsystem folders, gui, app.
// A file includes only from its own layer or below; the engine never includes Qt; only
// core/ uses SQLite directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The layer of a path in the project, or -1 when it is in none. The exchange simulator
// stands on the link layer: it may use core and link, never the console.
int LayerOf(const fs::path& relative) {
    auto it = relative.begin();
    if (it == relative.end()) return -1;
    const std::string root = (it++)->string();
    if (root == "tools") return it != relative.end() && it->string() == "pbxsim" ? 1 : -1;
    if (root != "src" || it == relative.end()) return -1;
    const std::string top = (it++)->string();
    if (top == "gui") return 3;
    if (top == "app") return 4;
    if (top != "engine" || it == relative.end()) return -1;
    const std::string folder = it->string();
    if (folder == "core") return 0;
    if (folder == "link") return 1;
    return 2;
}

struct Violation {
    std::string file;
    std::string include;
    std::string rule;
};

// Checks every source file under src/ and tools/pbxsim/ of `root` (a tree shaped like the
// project's).
std::vector<Violation> CheckLayers(const fs::path& root) {
    const fs::path src = root / "src";
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Violation> out;
    std::vector<fs::path> files;
    for (const fs::path& top : {src, root / "tools" / "pbxsim"})
        if (fs::exists(top))
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (entry.is_regular_file()) files.push_back(entry.path());
    for (const fs::path& p : files) {
        const std::string ext = p.extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const fs::path rel = fs::relative(p, root);
        const int layer = LayerOf(rel);
        if (layer < 0) continue;
        const bool inEngine = layer <= 2 && *rel.begin() == "src";
        const bool inCore = layer == 0;
        std::ifstream in(p);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            const std::string name = m[2];
            if (m[1] == "<") {
                if (name == "sqlite3.h" && !inCore) out.push_back({rel.string(), name, "SQLite outside core"});
                if (inEngine && name.size() > 1 && name[0] == 'Q' && std::isupper(static_cast<unsigned char>(name[1])))
                    out.push_back({rel.string(), name, "Qt in the engine"});
                continue;
            }
            // A quoted include is found beside the file, then under the engine, then under gui.
            fs::path target;
            for (const fs::path& base : {p.parent_path(), src / "engine", src / "gui"})
                if (fs::exists(base / name)) {
                    target = fs::weakly_canonical(base / name);
                    break;
                }
            if (target.empty()) continue;  // generated or outside the tree
            const int targetLayer = LayerOf(fs::relative(target, fs::weakly_canonical(root)));
            if (targetLayer > layer) out.push_back({rel.string(), name, "includes a higher layer"});
        }
    }
    return out;
}

std::string Describe(const std::vector<Violation>& v) {
    std::string s;
    for (const auto& x : v) s += x.file + ": " + x.include + " (" + x.rule + ")\n";
    return s;
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(LayeringTest, SourceTreeKeepsItsLayers) {
    const fs::path root = fs::path(HALVERN_SOURCE_DIR);
    ASSERT_TRUE(fs::exists(root / "src" / "engine" / "core"));
    auto v = CheckLayers(root);
    EXPECT_TRUE(v.empty()) << Describe(v);
}

TEST(LayeringTest, WrongIncludesAreFound) {
    const fs::path root = halvern::test::TempFolder();
    const fs::path src = root / "src";
    Write(src / "engine/core/A.h", "#pragma once\n");
    Write(src / "engine/link/L.h", "#include \"core/A.h\"\n");
    Write(src / "engine/console/B.h", "#include \"link/L.h\"\n#include \"core/A.h\"\n");
    Write(src / "gui/ui/W.h", "#include <QWidget>\n#include \"console/B.h\"\n");
    Write(root / "tools/pbxsim/S.h", "#include \"link/L.h\"\n");
    EXPECT_TRUE(CheckLayers(root).empty());

    Write(src / "engine/core/Up.cpp", "#include \"console/B.h\"\n");          // core -> subsystem
    Write(src / "engine/link/Up.cpp", "  #  include \"console/B.h\"\n");      // link -> subsystem
    Write(src / "engine/console/Gui.cpp", "#include \"ui/W.h\"\n");           // engine -> gui
    Write(src / "engine/billing/Db.cpp", "#include <sqlite3.h>\n");            // SQLite outside core
    Write(src / "engine/alarms/Qt.cpp", "#include <QString>\n");               // Qt in the engine
    Write(src / "engine/core/Db.cpp", "#include <sqlite3.h>\n");               // allowed
    Write(root / "tools/pbxsim/Sim.cpp", "#include \"console/B.h\"\n");      // simulator -> console
    auto v = CheckLayers(root);
    std::vector<std::string> files;
    for (const auto& x : v) files.push_back(x.file);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"src/engine/alarms/Qt.cpp", "src/engine/billing/Db.cpp",
                                               "src/engine/console/Gui.cpp", "src/engine/core/Up.cpp",
                                               "src/engine/link/Up.cpp", "tools/pbxsim/Sim.cpp"}))
        << Describe(v);
}
