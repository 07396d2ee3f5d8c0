/*
 * Checks the command builders against hand-written dial texts of the form "*...#". Each builder
 * returns a PbxCommand carrying its text, a firstWait and secondWait, an alwaysSent mark and a
 * Valid() check; ValidCommandText checks a text on its own. The class-of-service builders return
 * an optional, empty when a grade has no form, and the all-extension class and all-line builders
 * return several commands for one setting. A malformed extension must give an invalid command
 * rather than a text that means something else.
 */
#include <gtest/gtest.h>

#include "link/PbxDialogue.h"
#include "programming/PbxCommands.h"

namespace halvern {
namespace {

std::string Text(const std::optional<PbxCommand>& c) { return c ? c->text : "<none>"; }

TEST(PbxCommandsTest, TextsOfTheCatalogue) {
    // Index i stands for line i+1.
    std::array<bool, 16> on{};
    on[0] = on[1] = on[4] = true;  // lines 1, 2, 5
    std::array<bool, 16> none{};
    std::array<bool, 16> bank2{};
    bank2[9] = bank2[15] = true;  // lines 10 and 16
    const std::pair<PbxCommand, const char*> cases[] = {
        {CmdBankInService(3, true, on), "*311235#"},    // the new line joins the bank, ascending
        {CmdBankInService(1, false, on), "*3125#"},     // the new choice of the line wins
        {CmdBankInService(9, false, none), "*32#"},     // an empty bank
        {CmdBankInService(12, true, bank2), "*32248#"},  // lines 9..16 use digit line - 8
        {CmdExtNumber(7, "8007"), "*70078007#"},
        {CmdExtNumber(240, "601"), "*7240601#"},
        {CmdExtRecording("8123", true), "*4581231#"},
        {CmdExtListen("8123", false), "*4981230#"},
        {CmdExtShortDial("8123", true), "*4081231#"},
        {CmdExtGroup("8123", 7), "*4781237#"},
        {CmdExtDialMode("8123", 1), "*8281231#"},
        {CmdExtLineLimit("8123", 3), "*41038123#"},
        {CmdExtLineLimit("8123", 0), "*438123#"},
        {CmdExtTimeLimit("8123", 5), "*91812305#"},
        {CmdExtTimeLimit("8123", 0), "*928123#"},
        {CmdAllExtGroup(4), "*474#"},
        {CmdAllExtDialMode(1), "*810#"},
        {CmdAllExtDialMode(0), "*800#"},
        {CmdAllExtTimeLimit(7), "*9307#"},
        {CmdAllExtTimeLimit(0), "*93#"},
        {CmdCoRecording(12, true), "*46121#"},
        {CmdCoGroup(3, 9), "*48039#"},
        {CmdCoIpPrefix(3, ""), "*3403#"},
        {CmdCoIpPrefix(16, "17909"), "*341617909#"},
        {CmdCoAddDedicated(1, "8001"), "*42018001#"},
        {CmdCoDuty(2, 0), "*2102#"},
        {CmdCoDuty(2, 1), "*2002#"},
        {CmdCoAddRing(4, "8003", true), "*13048003#"},
        {CmdCoAddRing(4, "8003", false), "*12048003#"},
        {CmdCopyRing(1, 16), "*160116#"},
        {CmdCopyRingToAll(2), "*1702#"},
        {CmdAttendant(1, "8001"), "*258001#"},
        {CmdAttendant(2, "8002"), "*268002#"},
        {CmdFirstCode("9", "9"), "*040899#"},
        {CmdSecondCode("7", "03外线开始"), "*971703#"},
        {CmdThirdCode("6", "12外线开始"), "*972612#"},
        {CmdExtNumberLength("6", "3 位长度"), "*7263#"},
        {CmdNavigationMode(false, true), "*290#"},
        {CmdNavigationMode(true, true), "*291#"},
        {CmdNavigationMode(true, false), "*292#"},
        {CmdAddNavigationKey(3, "8005"), "*15038005#"},
        {CmdAddPrefix(7, "00"), "*57700#"},
        {CmdAddSecretPrefix("168"), "*081168#"},
        {CmdDelayedCharging("15"), "*85015#"},
        {CmdTimeSwitch(1, "08:30", "18:00", ModeDigit(2)), "*87083018001#"},
        {CmdTimeSwitch(2, "22:00", "06:15", ModeDigit(1)), "*88220006150#"},
        {CmdDaySwitch(2, 7, ModeDigit(1)), "*89270#"},
        {CmdCancelDaySwitch(1), "*891#"},
        {CmdFaxExtension(""), "*27#"},
        {CmdSetDate(2026, 1, 5, 1), "*9512601051#"},
        {CmdSetTime(9, 3), "*9520903#"},
    };
    // Every catalogue text must also pass ValidCommandText, so the table tests the validator
    // against each form as well.
    for (const auto& [cmd, text] : cases) {
        EXPECT_EQ(cmd.text, text);
        EXPECT_TRUE(ValidCommandText(cmd.text)) << cmd.text;
    }
}

// As the table shows, grade 0 has only the first-class form "*53"+ext. Grades 1..10 use digit
// grade-1 in both classes (4 gives 3, 10 gives 9). Grades 11 and 12 have only a first-class form
// ending 92 and 91. Grade 13 has no form at all.
TEST(PbxCommandsTest, ClassesOfServiceOfOneExtension) {
    // grade -> first class, second class of extension 8123
    const std::tuple<int, const char*, const char*> cases[] = {
        {0, "*538123#", "<none>"},     {1, "*5181230#", "*5281230#"}, {4, "*5181233#", "*5281233#"},
        {10, "*5181239#", "*5281239#"}, {11, "*51812392#", "<none>"},  {12, "*51812391#", "<none>"},
        {13, "<none>", "<none>"},
    };
    // Streaming the grade names the failing row.
    for (auto [grade, first, second] : cases) {
        EXPECT_EQ(Text(CmdFirstClass("8123", grade)), first) << grade;
        EXPECT_EQ(Text(CmdSecondClass("8123", grade)), second) << grade;
    }
}

TEST(PbxCommandsTest, AllExtensionClassesAndInService) {
    // Each text is followed by a space, so an empty vector gives "" and the number of commands
    // shows in the string.
    auto texts = [](const std::vector<PbxCommand>& v) {
        std::string s;
        for (const auto& c : v) s += c.text + " ";
        return s;
    };
    EXPECT_EQ(texts(CmdAllExtClasses(0, 5)), "*53# ");
    EXPECT_EQ(texts(CmdAllExtClasses(3, 9)), "*542# *558# ");
    EXPECT_EQ(texts(CmdAllExtClasses(3, 3)), "*542# *552# ");
    EXPECT_EQ(texts(CmdAllExtClasses(11, 3)), "");
    // All sixteen lines are split into two bank commands, "*31" and "*32", each listing the digits
    // 1..8.
    EXPECT_EQ(texts(CmdAllLinesInService(true)), "*3112345678# *3212345678# ");
    EXPECT_EQ(texts(CmdAllLinesInService(false)), "*3# ");
}

// Each row pins both waits and the alwaysSent mark of one builder.
TEST(PbxCommandsTest, WaitsAndAlwaysSentMarks) {
    struct Case {
        PbxCommand cmd;
        std::uint32_t first, second;
        bool always;
    };
    const Case cases[] = {
        {CmdExtRecording("8001", true), 2000, 5000, false},
        {CmdAllExtRecording(true), 7000, 5000, false},
        {CmdAllExtClasses(2, 2).back(), 7000, 5000, false},
        {CmdRestoreExtNumbers(), 7000, 5000, false},
        {CmdClearExtNumbers(), 3000, 5000, false},
        {CmdFactoryReset(), 7000, 60000, false},
        {CmdClearStoredRecords(), 7000, 20000, true},
        {CmdCancelSecretaryTransfer(), 7000, 10000, true},
        {CmdRequestParams(), 7000, 5000, true},
        {CmdResetPassword("8001"), 2000, 5000, true},
        {CmdResetAllPasswords(), 2000, 5000, true},
        {CmdUnlock("1234"), 2000, 5000, true},
        {CmdSetDate(2026, 3, 1, 7), 2000, 5000, true},
        {CmdSetTime(0, 0), 2000, 5000, true},
        {CmdReverseCharging(), 2000, 5000, false},
        {CmdFaxExtension("8001"), 2000, 5000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cmd.firstWait, c.first) << c.cmd.text;
        EXPECT_EQ(c.cmd.secondWait, c.second) << c.cmd.text;
        EXPECT_EQ(c.cmd.alwaysSent, c.always) << c.cmd.text;
    }
}

// A command for one extension is never built with an empty or malformed extension: with an
// empty one "*45" + "" + "1#" would be the all-extension "*451#".
TEST(PbxCommandsTest, OneExtensionCommandsRefuseABadExtension) {
    // The bad values are empty, one digit, five digits, a letter, a leading space and a star
    // inside.
    for (const std::string ext : {"", "8", "80001", "80a1", " 801", "8*01"}) {
        SCOPED_TRACE("'" + ext + "'");
        const std::vector<PbxCommand> built = {
            CmdExtNumber(7, ext),        CmdExtRecording(ext, true), CmdExtListen(ext, false),
            CmdExtShortDial(ext, true),  CmdExtGroup(ext, 3),        CmdExtDialMode(ext, 1),
            CmdExtLineLimit(ext, 2),     CmdExtLineLimit(ext, 0),    CmdExtTimeLimit(ext, 5),
            CmdExtTimeLimit(ext, 0),     CmdCoAddDedicated(3, ext),  CmdCoAddRing(3, ext, false),
            CmdCoAddRing(3, ext, true),  CmdAttendant(1, ext),       CmdAttendant(2, ext),
            CmdAddNavigationKey(2, ext), CmdResetPassword(ext)};
        for (const auto& c : built) EXPECT_FALSE(c.Valid()) << c.text;
        // Every grade from 0 to 12 has a first-class form, so that result is dereferenced
        // directly; second-class forms exist only for some grades.
        for (int grade = 0; grade <= 12; ++grade) {
            EXPECT_FALSE(CmdFirstClass(ext, grade)->Valid()) << grade;
            if (auto second = CmdSecondClass(ext, grade)) {
                EXPECT_FALSE(second->Valid()) << grade;
            }
        }
        // An empty fax extension builds the catalogue form "*27#", so only non-empty bad values
        // are checked here.
        if (!ext.empty()) {
            EXPECT_FALSE(CmdFaxExtension(ext).Valid());
        }
    }
    // Two to four digits are extensions.
    EXPECT_EQ(CmdExtRecording("81", true).text, "*45811#");
    EXPECT_EQ(CmdAttendant(2, "8001").text, "*268001#");
}

}  // namespace
}  // namespace halvern
