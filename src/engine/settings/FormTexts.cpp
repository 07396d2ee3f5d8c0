/*
 * Finds and reads the optional Forms.GUI override file, then answers typed reads of
 * "<control>.<property>" keys in the window's "<window>_GUI" section, each read falling back to
 * the caller's default. Load or Parse must come first, because each one sets the section, clears
 * the key log and replaces the whole ini content. Every typed read goes through Value, which logs
 * the key before looking it up.
 */
#include "settings/FormTexts.h"

#include <filesystem>

#include "core/TextUtil.h"

namespace halvern {

std::string FindFormTexts(const std::string& installFolder, const std::string& programFolder) {
    namespace fs = std::filesystem;
    // The installation folder is tried first, so its file wins over the one beside the program. An
    // empty folder is skipped so that it never turns into a bare relative "Forms.GUI".
    for (const std::string& folder : {installFolder, programFolder}) {
        if (folder.empty()) continue;
        fs::path p = fs::path(folder) / kFormTextsFile;
        std::error_code ec;
        // The error_code overload makes an unreadable or missing path count as absent instead of
        // throwing.
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

bool FormTexts::Load(const std::string& path, const std::string& windowName) {
    section_ = windowName + "_GUI";
    keysRead_.clear();
    ini_ = IniFile();
    // An empty path gives false without touching the disk, but the section is still set, so every
    // later read returns its default.
    return !path.empty() && ini_.Load(path);
}

void FormTexts::Parse(const std::string& bytes, const std::string& windowName) {
    section_ = windowName + "_GUI";
    keysRead_.clear();
    ini_ = IniFile();
    ini_.Parse(bytes);
}

std::optional<std::string> FormTexts::Value(const std::string& control, const char* property) {
    std::string key = control + "." + property;
    // The key is logged before the existence check, so KeysRead also lists keys the file lacks.
    keysRead_.push_back(key);
    if (!ini_.ValueExists(section_, key)) return std::nullopt;
    return ini_.ReadString(section_, key);
}

std::string FormTexts::Text(const std::string& control, const char* property, const std::string& def) {
    return Value(control, property).value_or(def);
}

int FormTexts::Integer(const std::string& control, const char* property, int def) {
    auto v = Value(control, property);
    int out = 0;
    return v && ParseInt(Trim(*v), out) ? out : def;
}

bool FormTexts::Flag(const std::string& control, const char* property, bool def) {
    auto v = Value(control, property);
    int out = 0;
    return v && ParseInt(Trim(*v), out) ? out != 0 : def;
}

std::optional<std::vector<std::string>> FormTexts::ParseItems(const std::string& value) {
    // "{a;;b}" gives "a", "", "b"; "{}" gives one empty item; "{a}b}" is rejected because its
    // first "}" is not its last character.
    if (value.size() < 2 || value.front() != '{' || value.find('}') != value.size() - 1) return std::nullopt;
    std::vector<std::string> items;
    std::string inner = value.substr(1, value.size() - 2);
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = inner.find(';', start);
        items.push_back(inner.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return items;
}

std::optional<std::vector<std::string>> FormTexts::Items(const std::string& control) {
    auto v = Value(control, "Items");
    return v ? ParseItems(*v) : std::nullopt;
}

FormTexts::Style FormTexts::ComboStyle(const std::string& control) {
    auto v = Value(control, "Style");
    if (!v || v->empty()) return Style::Unchanged;
    // An empty value counts as no value and leaves the style unchanged.
    return *v == "csDropDown" ? Style::Editable : Style::PickOnly;
}

}  // namespace halvern
