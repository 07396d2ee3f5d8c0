/*
 * Holds an ini file in memory as ordered sections of ordered key/value entries, in UTF-8 whatever
 * the file's encoding. Load reads the bytes and passes them to Parse, which records whether a
 * UTF-8 byte-order mark was present and converts GBK bytes otherwise. Serialize writes the
 * sections back with CRLF line ends in the same encoding, and Save stores the result through
 * WriteFileWhole. Find matches section names without regard to case and serves every read and
 * write. WriteString changes an existing entry in place, so the order read from the file is kept.
 */
#include "IniFile.h"

#include "FileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Encoding.h"
#include "TextUtil.h"

namespace halvern {

// utf8_ keeps its previous value when the file cannot be opened.
bool IniFile::Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        sections_.clear();
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    Parse(ss.str());
    return true;
}

void IniFile::Parse(const std::string& raw) {
    sections_.clear();
    std::string text;
    // The byte-order mark is dropped from the text and put back by Serialize.
    if (raw.size() >= 3 && static_cast<unsigned char>(raw[0]) == 0xEF &&
        static_cast<unsigned char>(raw[1]) == 0xBB && static_cast<unsigned char>(raw[2]) == 0xBF) {
        utf8_ = true;
        text = raw.substr(3);
    } else {
        utf8_ = false;
        text = GbkToUtf8(raw);
    }
    Section* current = nullptr;
    size_t pos = 0;
    // The comparison uses <= so that a last line without '\n' is still read. After a final '\n',
    // the empty last piece is read and skipped.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = Trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // Text after ']' is ignored. A '[' line with no ']' is skipped and keeps the current
        // section.
        if (line.front() == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) continue;
            std::string name = Trim(line.substr(1, close - 1));
            // A section that appears twice is merged into the first one.
            current = Find(name);
            if (!current) {
                sections_.push_back(Section{name, {}});
                current = &sections_.back();
            }
            continue;
        }
        // The split is at the first '=', so "A=b=c" gives key "A" and value "b=c". Key lines
        // before any section header are dropped.
        size_t eq = line.find('=');
        if (eq == std::string::npos || !current) continue;
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // A key given twice: the first one counts, as Windows reads its ini files.
        bool found = false;
        for (const auto& e : current->entries)
            if (EqualsIgnoreCase(e.key, key)) found = true;
        if (!found) current->entries.push_back(Entry{key, value});
    }
}

// Comments and blank lines from the file read are not kept. Each section is followed by an empty
// line.
std::string IniFile::Serialize() const {
    std::string out;
    for (const auto& s : sections_) {
        out += "[" + s.name + "]\r\n";
        for (const auto& e : s.entries) out += e.key + "=" + e.value + "\r\n";
        out += "\r\n";
    }
    if (utf8_) return "\xEF\xBB\xBF" + out;
    return Utf8ToGbk(out);
}

Status IniFile::Save(const std::string& path, const FileWriteOptions& options) const {
    // Written whole: a crash never leaves half a file, nothing planted beside it is followed.
    return WriteFileWhole(path, Serialize(), options);
}

IniFile::Section* IniFile::Find(const std::string& name) {
    for (auto& s : sections_)
        if (EqualsIgnoreCase(s.name, name)) return &s;
    return nullptr;
}
const IniFile::Section* IniFile::Find(const std::string& name) const {
    for (const auto& s : sections_)
        if (EqualsIgnoreCase(s.name, name)) return &s;
    return nullptr;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    const Section* s = Find(section);
    if (!s) return def;
    for (const auto& e : s->entries)
        if (EqualsIgnoreCase(e.key, key)) return e.value;
    return def;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    std::string v = ReadString(section, key);
    int out;
    // A missing key or a value that ParseInt rejects gives def.
    return ParseInt(v, out) ? out : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    std::string v = ReadString(section, key);
    // Only an empty value counts as missing. Any other text than "1", "true" or "yes" is false, so
    // "on" gives false.
    if (v.empty()) return def;
    return v == "1" || EqualsIgnoreCase(v, "true") || EqualsIgnoreCase(v, "yes");
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = Find(section);
    if (!s) {
        // A new section goes at the end, under the name exactly as given.
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries)
        if (EqualsIgnoreCase(e.key, key)) {
            e.value = value;
            return;
        }
    s->entries.push_back(Entry{key, value});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

bool IniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    const Section* s = Find(section);
    if (!s) return false;
    return std::any_of(s->entries.begin(), s->entries.end(),
                       [&](const Entry& e) { return EqualsIgnoreCase(e.key, key); });
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> r;
    for (const auto& s : sections_) r.push_back(s.name);
    return r;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> r;
    if (const Section* s = Find(section))
        for (const auto& e : s->entries) r.push_back(e.key);
    return r;
}

void IniFile::EraseSection(const std::string& section) {
    // Every section whose name matches is removed. Parse and WriteString merge same-named
    // sections, so at most one exists.
    sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return EqualsIgnoreCase(s.name, section); }),
                    sections_.end());
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    if (Section* s = Find(section))
        s->entries.erase(std::remove_if(s->entries.begin(), s->entries.end(),
                                        [&](const Entry& e) { return EqualsIgnoreCase(e.key, key); }),
                         s->entries.end());
}

}  // namespace halvern
