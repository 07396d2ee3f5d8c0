/*
 * Exposes blobs that are linked into the program, each known by a pair of start and end symbols.
 * Each view runs from the start symbol up to, not including, the end symbol, without copying, so
 * it stays valid for the whole run.
 */
#include "EmbeddedData.h"

extern "C" {
extern const char halvern_schema_sql[];
extern const char halvern_schema_sql_end[];
extern const char halvern_geocoding[];
extern const char halvern_geocoding_end[];
extern const char halvern_carrier[];
extern const char halvern_carrier_end[];
}

namespace halvern {
std::string_view EmbeddedSchemaSql() {
    return {halvern_schema_sql, static_cast<size_t>(halvern_schema_sql_end - halvern_schema_sql)};
}
std::string_view EmbeddedGeocoding() {
    return {halvern_geocoding, static_cast<size_t>(halvern_geocoding_end - halvern_geocoding)};
}
std::string_view EmbeddedCarrier() {
    return {halvern_carrier, static_cast<size_t>(halvern_carrier_end - halvern_carrier)};
}
}  // namespace halvern
