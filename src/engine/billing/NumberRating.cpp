#include "NumberRating.h"

#include <algorithm>
#include <utility>

#include "core/DateTime.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "billing/NumType.h"
#include "core/Settings.h"

namespace halvern {

namespace {

// The candidate lists are padded to a multiple of this size with nulls (which match no
// row and cost no index probe), so that a handful of statement texts serve numbers of every length and stay in
// the statement cache.
constexpr std::size_t kListStep = 8;

// The candidates of a number as the table c(p) of a statement, longest pattern first:
// "with c(p) as (values (?1),(?2),...)". Each candidate is joined to the pattern column
// by an index probe; the CROSS JOIN keeps c as the outer loop, so rows come out in the
// order of the candidates and, for one pattern, in the order of the table's key: the
// first row is the longest matching pattern with the lowest key. No sorting, no
// temporary table.
struct Candidates {
    DbParams params;
    std::string cte;
};

Candidates MakeCandidates(std::string_view number, const char* materialized = "") {
    std::vector<std::string> patterns = PrefixPatterns(number);
    const std::size_t count = (patterns.size() + kListStep - 1) / kListStep * kListStep;
    Candidates c;
    c.params.reserve(count + 1);
    for (auto& p : patterns) c.params.emplace_back(std::move(p));
    while (c.params.size() < count) c.params.emplace_back(nullptr);
    c.cte = std::string("with c(p) as ") + materialized + "(values ";
    for (std::size_t i = 1; i <= count; ++i) c.cte += (i > 1 ? ",(?" : "(?") + std::to_string(i) + ")";
    c.cte += ") ";
    return c;
}

std::string WithoutPercent(const std::string& pattern) {
    return !pattern.empty() && pattern.back() == '%' ? pattern.substr(0, pattern.size() - 1) : pattern;
}

}  // namespace

std::vector<std::string> PrefixPatterns(std::string_view number) {
    std::vector<std::string> out;
    out.reserve(number.size() + 2);
    out.push_back(std::string(number) + "%");
    out.emplace_back(number);  // a pattern without "%" matches only the equal number
    for (std::size_t k = number.size(); k-- > 0;) {
        std::string p(number.substr(0, k));
        p += '%';
        out.push_back(std::move(p));
    }
    return out;
}

Money CallCharge(const RateRow& rate, std::int64_t seconds) {
    if (seconds <= rate.base_s || rate.time_s <= 0) return rate.base_f;
    std::int64_t over = seconds - rate.base_s;
    std::int64_t steps = over / rate.time_s + (over % rate.time_s > 0 ? 1 : 0);
    return rate.base_f + rate.time_f * steps;
}

NumberRating::NumberRating(TMyAccess& db, const TDbSetting& settings) : db_(db), settings_(settings) {}

bool NumberRating::LoadReference() {
    if (ref_.loaded) return true;
    ReferenceCache c;
    auto loadSet = [this](const char* table, std::unordered_set<std::string>& out) {
        DataSet ds;
        if (!db_.OpenSnapshot(std::string("select prefix from ") + table, &ds)) return false;
        for (; !ds.Eof(); ds.Next()) out.insert(ds.Field(0).AsString());
        return true;
    };
    bool ok = loadSet("t_ipprefix", c.ip) && loadSet("t_internalprefix", c.domestic) &&
              loadSet("t_mobileprefix", c.mobile);
    DataSet ds;
    // Several rows of one pattern: the first one (lowest key) answers, as the index would.
    ok = ok && db_.OpenSnapshot("select areacode, area, city from t_areacode order by rowid", &ds);
    for (; ok && !ds.Eof(); ds.Next())
        c.areas.emplace(ds.Field(0).AsString(), AreaRow{ds.Field(1).AsString(), ds.Field(2).AsString(),
                                                        ds.Field(0).AsString()});
    if (!ok) return false;  // a failed read counts as finding nothing; tried again next time
    c.loaded = true;
    ref_ = std::move(c);
    return true;
}

NumberRating::PrefixFacts NumberRating::MatchPrefixes(std::string_view number) {
    // The number's own patterns, longest first, against the three prefix tables.
    PrefixFacts f;
    if (!LoadReference()) return f;
    for (const auto& p : PrefixPatterns(number)) {
        if (!f.ipPrefix && ref_.ip.count(p)) f.ipPrefix = p;
        f.domestic = f.domestic || ref_.domestic.count(p) > 0;
        f.mobile = f.mobile || ref_.mobile.count(p) > 0;
    }
    return f;
}

std::optional<NumberRating::AreaRow> NumberRating::FindArea(std::string_view number) {
    if (!LoadReference()) return std::nullopt;
    for (const auto& p : PrefixPatterns(number)) {
        auto it = ref_.areas.find(p);
        if (it != ref_.areas.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<NumberRating::AreaRow> NumberRating::FindMobileArea(std::string_view number) {
    Candidates c = MakeCandidates(number);
    std::string sql = c.cte +
                      // The number's own city where the mobile data names it more precisely
                      // than the area code's text ("成都市、资阳市、眉山市").
                      "select a.area, case when m.city <> '' then m.city else a.city end, a.areacode"
                      " from c cross join t_mobilearea m on m.prefix = c.p"
                      " cross join t_areacode a on a.areacode = m.areacodem limit 1";
    DataSet ds;
    if (!db_.OpenSnapshot(sql, &ds, c.params) || ds.Eof()) return std::nullopt;
    return AreaRow{ds.Field(0).AsString(), ds.Field(1).AsString(), ds.Field(2).AsString()};
}

NumberClass NumberRating::Classify(std::string_view number) {
    NumberClass r;
    const std::string n(number);
    const std::string& local = settings_.localArea;

    // 1-2. IP-call prefix: m is the number behind it.
    PrefixFacts facts = MatchPrefixes(n);
    std::size_t k = 0;
    const bool ip = facts.ipPrefix.has_value();
    if (ip) {
        r.ipPrefix = *facts.ipPrefix;
        k = std::min(WithoutPercent(r.ipPrefix).size(), n.size());
        facts = MatchPrefixes(n.substr(k));  // the domestic and mobile tests are of m
    }
    std::string m = n.substr(k);

    // 3-4. International, domestic long distance or local; mobile or not.
    NumType type;
    bool mobile = false;
    if (m.starts_with("00")) {
        // An international number is never a mobile number of this country: it is looked
        // up among the areas.
        type = ip ? NumType::IpInternational : NumType::International;
        r.isMobile = false;
    } else {
        type = facts.domestic ? (ip ? NumType::IpLongDistance : NumType::LongDistance) : NumType::Local;
        mobile = facts.mobile;
        r.isMobile = mobile;
    }

    // 5. Area lookup.
    std::optional<AreaRow> row;
    if (mobile) {
        std::string_view mm = m;
        if (!mm.empty() && mm.front() == '0') mm.remove_prefix(1);
        row = FindMobileArea(mm);
    } else {
        row = FindArea(type == NumType::Local ? local + m : m);
    }

    if (row) {
        // 6. The area decides local or long distance, whatever the steps before gave.
        r.city = row->area + row->city;
        if (!local.empty()) type = row->areacode == local + "%" ? NumType::Local : NumType::LongDistance;
    } else {
        // 7. Unknown area: the console's own area is shown.
        r.city.clear();
        if (!local.empty()) {
            if (auto own = FindArea(local)) r.city = own->area + own->city;
        }
    }
    r.numType = static_cast<std::uint8_t>(type);
    return r;
}

std::optional<RateRow> NumberRating::FindRate(std::string_view number, int spId) {
    // The line's own carrier first, then any carrier (the two parts of the union run in
    // this order); within one, the longest pattern, then the lowest fid (the order of the
    // candidates and of the prefix index).
    Candidates c = MakeCandidates(number, "not materialized ");
    const std::string marker = "?" + std::to_string(c.params.size() + 1);
    const char* part =
        "select r.fid, r.spcode, r.prefix, r.base_s, r.base_f, r.time_s, r.time_f, r.plus"
        " from c cross join t_rate r on r.prefix = c.p where r.spcode = ";
    std::string sql = c.cte + "select * from (" + part + marker + " limit 1) union all select * from (" + part +
                      "0 limit 1) limit 1";
    c.params.emplace_back(spId);
    DataSet ds;
    if (!db_.OpenSnapshot(sql, &ds, c.params) || ds.Eof()) return std::nullopt;
    RateRow r;
    r.fid = ds.Field(0).AsInt64();
    r.spcode = ds.Field(1).AsInteger();
    r.prefix = ds.Field(2).AsString();
    r.base_s = ds.Field(3).AsInteger();
    r.base_f = ds.Field(4).AsMoney();
    r.time_s = ds.Field(5).AsInteger();
    r.time_f = ds.Field(6).AsMoney();
    r.plus = ds.Field(7).AsMoney();
    return r;
}

}  // namespace halvern
