// The texts of an extension's group, line limit and time limit: every value written is
// read back, by the grid's readers and by the parameter file's strict ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "programming/ExtParamTexts.h"

using namespace halvern;

// For each kind, every value from lo to hi is written as text and read back by both the grid's
// lenient reader and the strict parse.
TEST(ExtParamTexts, EveryValueRoundTrips) {
    struct Kind {
        const char* name;
        int lo, hi;
        std::string (*write)(int);
        int (*read)(std::string_view);
        std::optional<int> (*parse)(std::string_view);
    } kinds[] = {
        {"group", 0, kMaxExtGroup, GroupText, GroupOfText, ParseGroupText},
        {"line limit", 0, kMaxLineLimit, LineLimitText, LineLimitOfText, ParseLineLimitText},
        {"time limit", 0, kMaxTimeLimit, TimeLimitText, TimeLimitOfText, ParseTimeLimitText},
    };
    for (const Kind& k : kinds)
        for (int v = k.lo; v <= k.hi; ++v) {
            const std::string text = k.write(v);
            EXPECT_EQ(k.read(text), v) << k.name << " " << text;
            EXPECT_EQ(k.parse(text), v) << k.name << " " << text;
        }
    for (int mode : {0, 1}) EXPECT_EQ(DialModeOfText(DialModeText(mode)), mode);
    // The field reader also takes the list text: 1..60 read back as minutes, and the no-limit text
    // reads as 0.
    for (int m = 1; m <= kMaxTimeLimit; ++m) EXPECT_EQ(TimeLimitOfField(TimeLimitText(m)), m);
    EXPECT_EQ(TimeLimitOfField(TimeLimitText(0)), 0);
}

TEST(ExtParamTexts, TheTextsAsStored) {
    const std::pair<std::string, std::string> cases[] = {
        {GroupText(3), "群组3"},           {LineLimitText(0), "无限制"},      {LineLimitText(3), "限定线路03"},
        {LineLimitText(16), "限定线路16"}, {TimeLimitText(0), "无限时"},      {TimeLimitText(5), "限时 05 Min"},
        {TimeLimitText(60), "限时 60 Min"}, {MinutesText(0), "限时 00 Min"}, {MinutesText(7), "限时 07 Min"},
        {DialModeText(1), "直拨"},         {DialModeText(0), "非直拨"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
    // The time list has 17 items, as in the dialog. The group list has 10 items, matching groups
    // 0..9, since group 10 is refused by the strict parser.
    EXPECT_EQ(ExtTimeLimitItems().size(), 17u);
    EXPECT_EQ(ExtLineLimitItems().back(), "限定线路16");
    EXPECT_EQ(ExtGroupItems().size(), 10u);
}

// The parameter file takes only the exact texts, in range; the grid's readers give 0 for
// what holds no value.
TEST(ExtParamTexts, StrictReadersRefuseEverythingElse) {
    struct Case {
        std::optional<int> (*parse)(std::string_view);
        const char* text;
    } refused[] = {
        {ParseGroupText, ""},           {ParseGroupText, "群组"},          {ParseGroupText, "群组10"},
        {ParseGroupText, "群组x"},      {ParseGroupText, " 群组1"},        {ParseGroupText, "组1"},
        {ParseLineLimitText, "限定线路00"}, {ParseLineLimitText, "限定线路17"}, {ParseLineLimitText, "限定线路3"},
        {ParseLineLimitText, "限定线路003"}, {ParseLineLimitText, "限定线路-1"}, {ParseLineLimitText, "无限时"},
        {ParseTimeLimitText, "限时 00 Min"}, {ParseTimeLimitText, "限时 61 Min"}, {ParseTimeLimitText, "限时 05Min"},
        {ParseTimeLimitText, "限时 05 min"}, {ParseTimeLimitText, "限时 5 Min"},  {ParseTimeLimitText, "无限制"},
        {ParseTimeLimitText, "05"},     {ParseTimeLimitText, "限时 +5 Min"},
    };
    for (const Case& c : refused) EXPECT_EQ(c.parse(c.text), std::nullopt) << c.text;

    struct Lenient {
        int (*read)(std::string_view);
        const char* text;
        int value;
    } lenient[] = {
        {GroupOfText, "群组", 0},          {GroupOfText, "群组7x", 7},        {GroupOfText, "组7", 0},
        {LineLimitOfText, "限定线路", 0},  {LineLimitOfText, "限定线路1", 0}, {LineLimitOfText, "限定线路07x", 7},
        {TimeLimitOfText, "x 12", 12},     {TimeLimitOfText, "限时 5 Min", 0}, {TimeLimitOfText, "", 0},
        {DialModeOfText, "直拨 ", 0},
    };
    for (const Lenient& c : lenient) EXPECT_EQ(c.read(c.text), c.value) << c.text;
}
