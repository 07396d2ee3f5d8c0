#pragma once
// Sectioned ini files ("[SECTION]" lines, "KEY=VALUE" lines, ';' comments), read as GBK
// unless the file begins with a UTF-8 byte-order mark. Section and key names match without
// regard to case; of a key given twice in a section the first one counts. Saving keeps the file's encoding and the order of sections and keys.
#include <string>
#include <vector>

#include "FileWriter.h"

namespace halvern {

class IniFile {
public:
    IniFile() = default;
    // Reads a file; a missing file gives false and an empty ini (nothing else changes).
    bool Load(const std::string& path);
    void Parse(const std::string& bytes);  // raw file bytes, encoding detected
    // Writes the file whole (see WriteFileWhole); the failure says why not.
    Status Save(const std::string& path, const FileWriteOptions& options = {}) const;
    std::string Serialize() const;  // raw file bytes in the file's encoding

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def = {}) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    void SetUtf8(bool utf8) { utf8_ = utf8; }
    bool IsUtf8() const { return utf8_; }

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* Find(const std::string& name);
    const Section* Find(const std::string& name) const;
    std::vector<Section> sections_;
    bool utf8_ = false;
};

}  // namespace halvern
