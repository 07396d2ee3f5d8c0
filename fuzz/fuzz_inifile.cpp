// Arbitrary bytes as an ini file: parsing and writing back never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    halvern::IniFile ini;
    ini.Parse(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& s : ini.Sections())
        for (const auto& k : ini.Keys(s)) (void)ini.ReadString(s, k);
    (void)ini.Serialize();
    return 0;
}
