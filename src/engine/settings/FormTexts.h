#pragma once
// Window texts of an installation: the optional file Forms.GUI overrides captions, texts,
// item lists and flags of the controls of four windows (FormSetting, FormPBX, FormExt,
// FormCo). One section per window, "<window name>_GUI"; keys "<control>.<property>" and
// "Form.Caption", "Form.Width", "Form.Height". Every read has the control's present value
// as its default, so a missing file or key changes nothing.
#include <optional>
#include <string>
#include <vector>

#include "core/IniFile.h"

namespace halvern {

inline constexpr const char* kFormTextsFile = "Forms.GUI";

// The Forms.GUI to use: the one in the installation folder, else the one beside the
// program; an empty text when neither exists.
std::string FindFormTexts(const std::string& installFolder, const std::string& programFolder);

class FormTexts {
public:
    // Reads the file for a window; a missing file leaves every read at its default.
    bool Load(const std::string& path, const std::string& windowName);
    void Parse(const std::string& bytes, const std::string& windowName);  // raw file bytes

    std::string Text(const std::string& control, const char* property, const std::string& def);
    int Integer(const std::string& control, const char* property, int def);
    // Flags are integers: 0 false, any other true; anything else leaves the default.
    bool Flag(const std::string& control, const char* property, bool def);
    // ".Items": the list only when the value is "{...}" whose first "}" is its last
    // character: the text between the braces split at every ";", empty pieces included.
    std::optional<std::vector<std::string>> Items(const std::string& control);
    // ".Style": "csDropDown" editable, another non-empty value pick-only, none unchanged.
    enum class Style { Unchanged, Editable, PickOnly };
    Style ComboStyle(const std::string& control);

    static std::optional<std::vector<std::string>> ParseItems(const std::string& value);
    // Every key asked for, in order (a control the window does not have is never asked).
    const std::vector<std::string>& KeysRead() const { return keysRead_; }

private:
    std::optional<std::string> Value(const std::string& control, const char* property);
    IniFile ini_;
    std::string section_;
    std::vector<std::string> keysRead_;
};

}  // namespace halvern
