#pragma once
// Exact money: an integer count of 1/10000 yuan (the four decimals of the database's
// currency columns). Shown with two decimals.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvern {

struct Money {
    std::int64_t units = 0;  // 1/10000 yuan

    static constexpr std::int64_t kScale = 10000;
    static constexpr Money FromUnits(std::int64_t u) { return Money{u}; }
    static constexpr Money FromYuan(std::int64_t y) { return Money{y * kScale}; }
    // Parses "12", "-3.5", "0.2000", "1.23456" (rounded half away from zero to four places).
    static std::optional<Money> Parse(std::string_view text);

    std::string ToString(int decimals = 2) const;  // rounded half away from zero
    double ToDouble() const { return static_cast<double>(units) / kScale; }

    Money operator+(Money o) const { return Money{units + o.units}; }
    Money operator-(Money o) const { return Money{units - o.units}; }
    Money operator-() const { return Money{-units}; }
    Money operator*(std::int64_t n) const { return Money{units * n}; }
    Money& operator+=(Money o) {
        units += o.units;
        return *this;
    }
    Money& operator-=(Money o) {
        units -= o.units;
        return *this;
    }
    bool operator==(const Money&) const = default;
    auto operator<=>(const Money&) const = default;
};

}  // namespace halvern
