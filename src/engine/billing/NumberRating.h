#pragma once
// Number classification and rating: the type of a number (local, long
// distance, international, with or without an IP-call prefix), whether it is a mobile
// number, its area and city; and the rate row of t_rate that prices it.
//
// Pattern columns of the reference tables and of t_rate hold "like" patterns: digits
// followed by "%". A number matches such a pattern exactly when the pattern without its
// "%" is a prefix of the number, so every lookup asks only for the number's own prefixes
// (an index probe each) instead of testing every pattern of a table. Where several rows
// match, the longest pattern wins (an exact pattern before a "%" pattern of the same
// length), then the lowest key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Money.h"

namespace halvern {

class TMyAccess;
struct TDbSetting;

// The columns of a t_rate row that pricing uses.
struct RateRow {
    std::int64_t fid = 0;
    int spcode = 0;
    std::string prefix;
    int base_s = 0;
    Money base_f;
    int time_s = 0;
    Money time_f;
    Money plus;
};

// The charge of a call of `seconds` seconds at `rate`, without the surcharge. A call no
// longer than the basic period pays the basic charge; a rate without a step period
// (time_s 0) charges nothing beyond the basic charge.
Money CallCharge(const RateRow& rate, std::int64_t seconds);

// The patterns a number can match, longest first: the number followed by "%", the number
// itself (a pattern without "%" matches only the equal number), then each shorter prefix
// of it followed by "%", down to "%".
std::vector<std::string> PrefixPatterns(std::string_view number);

// What the classification of a number finds.
struct NumberClass {
    std::string ipPrefix;      // the IP-call prefix pattern the number begins with, or empty
    bool isMobile = false;     // a mobile number of this country
    std::uint8_t numType = 0;  // a NumType
    std::string city;          // province and city of its area (the console's own when unknown)
};

class NumberRating {
public:
    NumberRating(TMyAccess& db, const TDbSetting& settings);

    NumberClass Classify(std::string_view number);

    // The rate row that prices `number` for the carrier `spId`: rows of that carrier before
    // rows of any carrier (spcode 0), then the longest pattern, then the lowest fid.
    std::optional<RateRow> FindRate(std::string_view number, int spId);

    // The small reference tables (IP-call, domestic and mobile prefixes, area codes) are
    // read once and kept in memory; they are read-only while the console runs. After a
    // new reference data set was loaded into the database, this reads them again.
    void ReloadReferenceData() { ref_.loaded = false; }

private:
    struct AreaRow {
        std::string area;
        std::string city;
        std::string areacode;
    };
    struct PrefixFacts {
        std::optional<std::string> ipPrefix;  // the longest matching IP-call prefix
        bool domestic = false;                // a domestic long-distance prefix matches
        bool mobile = false;                  // a mobile prefix matches
    };
    struct ReferenceCache {
        bool loaded = false;
        std::unordered_set<std::string> ip, domestic, mobile;
        std::unordered_map<std::string, AreaRow> areas;  // pattern -> its first row
    };
    bool LoadReference();
    PrefixFacts MatchPrefixes(std::string_view number);
    std::optional<AreaRow> FindArea(std::string_view number);
    std::optional<AreaRow> FindMobileArea(std::string_view number);

    TMyAccess& db_;
    const TDbSetting& settings_;
    ReferenceCache ref_;
};

}  // namespace halvern
