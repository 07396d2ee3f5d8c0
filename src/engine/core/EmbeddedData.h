/*
 * Read-only views of data built into the program's binary.
 */
#pragma once
#include <string_view>

namespace halvern {
std::string_view EmbeddedSchemaSql();
std::string_view EmbeddedGeocoding();
std::string_view EmbeddedCarrier();
}  // namespace halvern
