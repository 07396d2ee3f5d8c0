// The layers of the source tree, lowest first: the engine's folders each in its own place
// (core, link, board, the subsystems, console), then gui, then app. A file includes only from
// its own folder or a lower place; no include cycle joins two folders; the engine never
// includes Qt; only core/ uses SQLite directly; no database call's result is cast away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The engine's folders, lowest first. A folder includes only from itself and the folders
// before it; console/ composes every subsystem and nothing in the engine includes it.
const std::vector<std::string>& EngineFolders() {
    static const std::vector<std::string> kFolders = {
        "core",     "link",   "tables",      "board",  "posting", "users",    "billing", "statistics",
        "deposits", "alarms", "programming", "host",   "settings", "console"};
    return kFolders;
}
constexpr int kGuiLayer = 100;
constexpr int kAppLayer = 101;

// The place of a path in the project, or -1 when it is in none. The exchange simulator
// stands on the link layer: it may use core and link, never the console. A folder of the
// engine that the order does not name has no place (and is reported).
int LayerOf(const fs::path& relative) {
    auto it = relative.begin();
    if (it == relative.end()) return -1;
    const std::string root = (it++)->string();
    if (root == "tools") return it != relative.end() && it->string() == "pbxsim" ? 1 : -1;
    if (root != "src" || it == relative.end()) return -1;
    const std::string top = (it++)->string();
    if (top == "gui") return kGuiLayer;
    if (top == "app") return kAppLayer;
    if (top != "engine" || it == relative.end()) return -1;
    const auto& folders = EngineFolders();
    const auto f = std::find(folders.begin(), folders.end(), it->string());
    return f == folders.end() ? -2 : static_cast<int>(f - folders.begin());
}

// The engine folder of a path below src/engine, or "".
std::string EngineFolderOf(const fs::path& relative) {
    auto it = relative.begin();
    if (it == relative.end() || *it != "src") return {};
    if (++it == relative.end() || *it != "engine") return {};
    if (++it == relative.end()) return {};
    const std::string folder = it->string();
    return ++it == relative.end() ? std::string() : folder;  // a file directly in src/engine has none
}

struct Violation {
    std::string file;
    std::string include;
    std::string rule;
};

// The configuration tables and the host's outbox, and the one file pair that may write each: every update,
// insert, delete or replace of the table is there.
const std::map<std::string, std::string>& TableOwners() {
    static const std::map<std::string, std::string> kOwners = {
        {"t_ext", "src/engine/tables/ExtTable"},
        {"t_co", "src/engine/tables/CoTable"},
        {"t_number", "src/engine/tables/NumberPlanTable"},
        {"t_hostpost", "src/engine/posting/PostingQueue"}};
    return kOwners;
}

// The writes of an owned table in a line outside its owner, one violation each.
void CheckTableWrites(const fs::path& rel, const std::string& line, std::vector<Violation>& out) {
    static const std::regex kWrite(
        R"(\b(update|insert\s+(or\s+\w+\s+)?into|delete\s+from|replace\s+into)\s+(t_\w+))",
        std::regex::icase);
    fs::path stem = rel;
    stem.replace_extension();
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kWrite); it != std::sregex_iterator();
         ++it) {
        const std::string table = (*it)[3];
        const auto owner = TableOwners().find(table);
        if (owner != TableOwners().end() && stem.generic_string() != owner->second)
            out.push_back({rel.string(), (*it)[0], "writes " + table + " outside " + owner->second});
    }
}

// Checks every source file under src/ and tools/ of `root` (a tree shaped like the project's):
// the layers of src/ and tools/pbxsim/, and the writes of the owned tables everywhere.
std::vector<Violation> CheckLayers(const fs::path& root) {
    const fs::path src = root / "src";
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Violation> out;
    std::map<std::string, std::set<std::string>> folderIncludes;  // engine folder -> folders it includes
    std::map<std::pair<std::string, std::string>, std::string> firstInclude;  // an example of each edge
    std::vector<fs::path> files;
    for (const fs::path& top : {src, root / "tools"})
        if (fs::exists(top))
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        const std::string ext = p.extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const fs::path rel = fs::relative(p, root);
        {
            std::ifstream in(p);
            std::string line;
            while (std::getline(in, line)) CheckTableWrites(rel, line, out);
        }
        const int layer = LayerOf(rel);
        if (layer == -2) {
            out.push_back({rel.string(), "", "engine folder without a place in the order"});
            continue;
        }
        if (layer < 0) continue;
        const bool inEngine = layer < kGuiLayer && *rel.begin() == "src";
        const bool inCore = layer == 0;
        const std::string folder = EngineFolderOf(rel);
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
            const fs::path targetRel = fs::relative(target, fs::weakly_canonical(root));
            const int targetLayer = LayerOf(targetRel);
            const std::string targetFolder = EngineFolderOf(targetRel);
            if (!folder.empty() && !targetFolder.empty() && targetFolder != folder) {
                folderIncludes[folder].insert(targetFolder);
                firstInclude.try_emplace({folder, targetFolder}, rel.string() + ": " + name);
            }
            if (targetLayer > layer) out.push_back({rel.string(), name, "includes a higher layer"});
        }
    }
    // Include cycles between folders, each reported once with its path.
    std::set<std::string> done, onPath;
    std::vector<std::string> path;
    std::set<std::set<std::string>> reported;
    std::function<void(const std::string&)> visit = [&](const std::string& f) {
        onPath.insert(f);
        path.push_back(f);
        for (const std::string& t : folderIncludes[f]) {
            if (onPath.count(t)) {
                const auto start = std::find(path.begin(), path.end(), t);
                std::vector<std::string> ring(start, path.end());
                if (!reported.insert(std::set<std::string>(ring.begin(), ring.end())).second) continue;
                // Named from its smallest folder, so that a cycle reads the same however found.
                std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
                std::string cycle, via;
                for (std::size_t i = 0; i < ring.size(); ++i) {
                    const std::string& next = ring[(i + 1) % ring.size()];
                    cycle += ring[i] + " -> ";
                    via += (via.empty() ? "" : "; ") + firstInclude[{ring[i], next}];
                }
                out.push_back({cycle + ring.front(), "", "include cycle between folders (" + via + ")"});
            } else if (!done.count(t)) {
                visit(t);
            }
        }
        path.pop_back();
        onPath.erase(f);
        done.insert(f);
    };
    for (const auto& [f, targets] : folderIncludes)
        if (!done.count(f)) visit(f);
    return out;
}

// The C++ files (.h, .cpp) under `top`, and a file's text without its line comments (a
// comment that speaks of a call or a table is no statement).
std::vector<fs::path> SourceFilesUnder(const fs::path& top) {
    std::vector<fs::path> files;
    if (fs::exists(top))
        for (const auto& entry : fs::recursive_directory_iterator(top))
            if (entry.is_regular_file() && (entry.path().extension() == ".h" || entry.path().extension() == ".cpp"))
                files.push_back(entry.path());
    return files;
}

std::string TextWithoutLineComments(const fs::path& p) {
    std::ifstream in(p);
    std::string text, line;
    while (std::getline(in, line)) {
        const auto comment = line.find("//");
        text += (comment == std::string::npos ? line : line.substr(0, comment)) + "\n";
    }
    return text;
}

// The statements under src/engine of `root` that cast a database call's result away:
// `(void)` in front of a call of an operation of the database layer (Exec, ExecParams,
// ExecBatch, ExecBatchParams, OpenSnapshot, OpenLive, ForEachRow, Post, Delete, Read) or of
// a member of a table owner (an object whose name ends in "Table" or "Tables"). A failed
// read taken for an empty table and a failed write taken for a done one both start there.
std::vector<Violation> CheckDiscardedDatabaseCalls(const fs::path& root) {
    static const std::regex kDbCall(
        R"(\b(Exec|ExecParams|ExecBatch|ExecBatchParams|OpenSnapshot|OpenLive|ForEachRow|Post|Delete|Read)\s*\()");
    static const std::regex kOwnerCall(R"(\b\w*Tables?\b\s*(\([^;]*?\))?\s*(\.|->)\s*\w+\s*\()");
    std::vector<Violation> out;
    for (const fs::path& p : SourceFilesUnder(root / "src" / "engine")) {
        const std::string text = TextWithoutLineComments(p);
        for (std::size_t at = text.find("(void)"); at != std::string::npos; at = text.find("(void)", at + 1)) {
            // The statement the cast starts: up to its semicolon.
            const std::size_t end = text.find(';', at);
            const std::string statement = text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
            if (!std::regex_search(statement, kDbCall) && !std::regex_search(statement, kOwnerCall)) continue;
            const auto lineNo = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
            out.push_back({fs::relative(p, root).generic_string() + ":" + std::to_string(lineNo),
                           "(void)" + statement.substr(0, statement.find('\n')), "database call's result cast away"});
        }
    }
    return out;
}

// The reads of the configuration tables outside their owners, under src/ and tools/ of
// `root`: a statement that selects from or joins t_ext, t_co or t_number anywhere but in
// tables/ reads around the owner's row type and its failure. Line comments are no statements.
std::vector<Violation> CheckTableReads(const fs::path& root) {
    static const std::regex kRead(R"(\b(from|join)\s+(t_ext|t_co|t_number)\b)", std::regex::icase);
    std::vector<Violation> out;
    for (const fs::path& top : {root / "src", root / "tools"}) {
        for (const fs::path& p : SourceFilesUnder(top)) {
            const fs::path rel = fs::relative(p, root);
            fs::path stem = rel;
            stem.replace_extension();
            std::istringstream lines(TextWithoutLineComments(p));
            std::string line;
            for (int lineNo = 1; std::getline(lines, line); ++lineNo) {
                for (auto it = std::sregex_iterator(line.begin(), line.end(), kRead); it != std::sregex_iterator();
                     ++it) {
                    std::string table = (*it)[2];
                    std::transform(table.begin(), table.end(), table.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    const std::string& owner = TableOwners().at(table);
                    if (stem.generic_string() != owner)
                        out.push_back({rel.generic_string() + ":" + std::to_string(lineNo), (*it)[0],
                                       "reads " + table + " outside " + owner});
                }
            }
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
    // Every folder of the engine has its place in the order.
    for (const auto& entry : fs::directory_iterator(root / "src" / "engine")) {
        if (entry.is_directory()) {
            EXPECT_GE(LayerOf(fs::relative(entry.path() / "x.h", root)), 0) << entry.path();
        }
    }
    auto v = CheckLayers(root);
    EXPECT_TRUE(v.empty()) << Describe(v);
    const auto discarded = CheckDiscardedDatabaseCalls(root);
    EXPECT_TRUE(discarded.empty()) << Describe(discarded);
    const auto reads = CheckTableReads(root);
    EXPECT_TRUE(reads.empty()) << Describe(reads);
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
    for (const auto& x : v)
        if (!x.rule.starts_with("include cycle")) files.push_back(x.file);  // the cycles: below
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"src/engine/alarms/Qt.cpp", "src/engine/billing/Db.cpp",
                                               "src/engine/console/Gui.cpp", "src/engine/core/Up.cpp",
                                               "src/engine/link/Up.cpp", "tools/pbxsim/Sim.cpp"}))
        << Describe(v);
}

// Each folder of the engine has its own place: a subsystem may use one below it, never one
// above it, and never console/; a cycle between folders is found and named, even where the
// order alone would let one of its includes pass.
TEST(LayeringTest, FolderOrderAndCyclesBetweenFolders) {
    const fs::path root = halvern::test::TempFolder();
    const fs::path src = root / "src";
    Write(src / "engine/core/A.h", "#pragma once\n");
    Write(src / "engine/board/Board.h", "#include \"core/A.h\"\n");
    Write(src / "engine/billing/Bill.h", "#include \"board/Board.h\"\n");
    Write(src / "engine/host/Host.h", "#include \"billing/Bill.h\"\n");
    Write(src / "engine/console/Top.h", "#include \"host/Host.h\"\n");
    EXPECT_TRUE(CheckLayers(root).empty()) << Describe(CheckLayers(root));

    Write(src / "engine/billing/Up.cpp", "#include \"host/Host.h\"\n");     // billing -> host: a higher place
    Write(src / "engine/alarms/Top.cpp", "#include \"console/Top.h\"\n");  // a subsystem -> console
    Write(src / "engine/board/Up.cpp", "#include \"billing/Bill.h\"\n");    // board -> billing
    Write(src / "engine/extra/X.h", "#pragma once\n");                     // a folder without a place
    auto v = CheckLayers(root);
    std::vector<std::string> files;
    for (const auto& x : v) files.push_back(x.file + " " + x.rule.substr(0, x.rule.find(" (")));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{
                         "billing -> board -> billing include cycle between folders",
                         "billing -> host -> billing include cycle between folders",
                         "src/engine/alarms/Top.cpp includes a higher layer",
                         "src/engine/billing/Up.cpp includes a higher layer",
                         "src/engine/board/Up.cpp includes a higher layer",
                         "src/engine/extra/X.h engine folder without a place in the order",
                     }))
        << Describe(v);
    // The cycle names its folders and the includes that make it.
    const auto cycle = std::find_if(v.begin(), v.end(), [](const Violation& x) { return x.file == "billing -> host -> billing"; });
    ASSERT_NE(cycle, v.end());
    EXPECT_NE(cycle->rule.find("src/engine/billing/Up.cpp: host/Host.h"), std::string::npos) << cycle->rule;
    EXPECT_NE(cycle->rule.find("src/engine/host/Host.h: billing/Bill.h"), std::string::npos) << cycle->rule;
}

// A database call whose result is cast away is found wherever it stands in the engine (over
// several lines, through a table owner); other casts to void, comments and the folders still
// exempt are not.
TEST(LayeringTest, DiscardedDatabaseCallsAreFound) {
    const fs::path root = halvern::test::TempFolder();
    const fs::path engine = root / "src" / "engine";
    Write(engine / "core/Fine.cpp",
          "void F(TMyAccess& db, int unused) {\n"
          "    (void)unused;\n"
          "    (void)::fsync(3);\n"
          "    (void)loop.WaitFor([&] { return true; }, 10);\n"
          "    // (void)db.Exec(\"a comment\");\n"
          "    if (!db.Exec(\"update t_clock set notified=0\")) return;\n"
          "}\n");
    Write(root / "src/gui/Gui.cpp", "void H(TMyAccess& db) { (void)db.Exec(\"delete from t_co\"); }\n");
    EXPECT_TRUE(CheckDiscardedDatabaseCalls(root).empty()) << Describe(CheckDiscardedDatabaseCalls(root));

    Write(engine / "alarms/Log.cpp",
          "void A(TMyAccess& db, LiveDataSet& ds) {\n"
          "    (void)db.ExecParams(\"insert into t_clocklog values(?)\", {1});\n"
          "    (void) ds.Post();\n"
          "}\n");
    Write(engine / "users/Names.cpp",
          "void B(TMyAccess& db, DataSet& ds) {\n"
          "    (void)db.OpenSnapshot(\n"
          "        \"select user_name from t_user\", &ds);\n"
          "}\n");
    Write(engine / "board/Owner.h",
          "inline void C(ExtTable& extTable, TMyAccess& db) {\n"
          "    (void)extTable.Append(row);\n"
          "    (void)ExtTable(db).Remove(3);\n"
          "    (void)db_->Read(\"select 1\");\n"
          "}\n");
    std::vector<std::string> found;
    for (const auto& x : CheckDiscardedDatabaseCalls(root)) found.push_back(x.file);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"src/engine/alarms/Log.cpp:2", "src/engine/alarms/Log.cpp:3",
                                               "src/engine/board/Owner.h:2", "src/engine/board/Owner.h:3",
                                               "src/engine/board/Owner.h:4", "src/engine/users/Names.cpp:2"}))
        << Describe(CheckDiscardedDatabaseCalls(root));
}

// t_ext, t_co and t_number are written only by their owners in tables/: a write anywhere
// else under src/ or tools/ (in any spelling of the statement) is found and named; reads,
// other tables and the owners' own writes pass.
TEST(LayeringTest, TableWritesOutsideTheirOwnersAreFound) {
    const fs::path root = halvern::test::TempFolder();
    const fs::path src = root / "src";
    Write(src / "engine/tables/ExtTable.cpp", "auto s = \"update t_ext set extno=? where eid=?\";\n");
    Write(src / "engine/tables/CoTable.h", "// update t_co set coon=?\nauto s = \"DELETE FROM t_co\";\n");
    Write(src / "engine/tables/NumberPlanTable.cpp", "auto s = \"update t_number set len_s=?\";\n");
    Write(src / "engine/programming/Read.cpp",
          "auto a = \"select extno from t_ext where eid=?\";\n"
          "auto b = \"update t_setting set str1='' where str1 not in (select extno from t_ext)\";\n"
          "auto c = \"update t_contact set x=1\"; auto d = \"insert into t_extra values (1)\";\n");
    EXPECT_TRUE(CheckLayers(root).empty()) << Describe(CheckLayers(root));

    Write(src / "engine/billing/Debit.cpp", "db.Exec(\"update t_ext set balance=0\");\n");
    Write(src / "engine/programming/Co.cpp", "std::string sql = \"UPDATE t_co set \" + c;\n");
    Write(src / "engine/tables/CoTable.cpp", "auto s = \"insert or replace into t_ext(eid) values(1)\";\n");
    Write(src / "app/Plan.cpp", "auto s = \"replace into t_number values (1)\";\n");
    Write(src / "gui/ui/Ext.cpp", "auto s = \"delete  from t_ext where eid=1\";\n");
    Write(root / "tools/other/Sim.cpp", "auto s = \"insert into t_co (cid) values (1)\";\n");
    auto v = CheckLayers(root);
    std::vector<std::string> found;
    for (const auto& x : v) found.push_back(x.file + " " + x.rule);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "src/app/Plan.cpp writes t_number outside src/engine/tables/NumberPlanTable",
                         "src/engine/billing/Debit.cpp writes t_ext outside src/engine/tables/ExtTable",
                         "src/engine/programming/Co.cpp writes t_co outside src/engine/tables/CoTable",
                         "src/engine/tables/CoTable.cpp writes t_ext outside src/engine/tables/ExtTable",
                         "src/gui/ui/Ext.cpp writes t_ext outside src/engine/tables/ExtTable",
                         "tools/other/Sim.cpp writes t_co outside src/engine/tables/CoTable",
                     }))
        << Describe(v);
}

// The configuration tables are read only through their owners too: a select or join of
// them elsewhere is found with its line; the owners' reads, comments and other tables pass.
TEST(LayeringTest, TableReadsOutsideTheirOwnersAreFound) {
    const fs::path root = halvern::test::TempFolder();
    const fs::path src = root / "src";
    Write(src / "engine/tables/ExtTable.cpp", "auto s = \"select eid from t_ext order by eid\";\n");
    Write(src / "engine/tables/CoTable.cpp", "auto s = \"SELECT cid FROM t_co\";\n");
    Write(src / "engine/alarms/Log.cpp",
          "// the rows come from t_ext through ExtTable\n"
          "auto a = \"select lid from t_clocklog where extno=?\";\n"
          "auto b = \"select * from t_extra\";\n");
    EXPECT_TRUE(CheckTableReads(root).empty()) << Describe(CheckTableReads(root));

    Write(src / "engine/board/Board.cpp", "auto a = 1;\nauto s = \"select eid,extno from t_ext order by eid\";\n");
    Write(src / "engine/alarms/List.cpp", "auto s = \"select c.cid from t_clock c JOIN t_ext e on e.extno=c.extno\";\n");
    Write(src / "engine/tables/ExtTable.h", "auto s = \"select len_s from t_number\";\n");
    Write(root / "tools/sim/Sim.cpp", "auto s = \"select cid from  t_co\";\n");
    std::vector<std::string> found;
    for (const auto& x : CheckTableReads(root)) found.push_back(x.file + " " + x.rule);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "src/engine/alarms/List.cpp:1 reads t_ext outside src/engine/tables/ExtTable",
                         "src/engine/board/Board.cpp:2 reads t_ext outside src/engine/tables/ExtTable",
                         "src/engine/tables/ExtTable.h:1 reads t_number outside src/engine/tables/NumberPlanTable",
                         "tools/sim/Sim.cpp:1 reads t_co outside src/engine/tables/CoTable",
                     }))
        << Describe(CheckTableReads(root));
}
