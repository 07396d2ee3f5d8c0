// Values the operator types or picks that the exchange cannot take as they stand are refused
// with a message before anything is sent: masked fields left part way, and a queued line
// whose first ring extension is on port 128.
#include <gtest/gtest.h>

#include "ProgrammingTest.h"
#include "programming/ProgramRunner.h"

namespace halvern {
namespace {

// Keeps every reported message with its kind, so a test can pick out the warnings and pass over
// messages of other kinds.
struct Messages : ProgramObserver {
    std::vector<std::pair<MessageKind, std::string>> seen;
    void Message(MessageKind k, const std::string& t) override { seen.push_back({k, t}); }
};

// The runner reports into messages, and board entries 0 to 15 are marked in service before each
// test.
struct FieldCheckFixture : test::ProgrammingTest {
    Messages messages;
    void SetUp() override {
        ProgrammingTest::SetUp();
        // When the base setup failed fatally, the remaining steps are skipped, so nothing more
        // runs on a fixture that is not ready.
        if (HasFatalFailure()) return;
        runner->SetObserver(&messages);
        for (int i = 0; i < 16; ++i) test::SetInService(board, i, true);
    }
    // Joins the sent commands, each followed by one space. For example {"*83900#"} gives "*83900#
    // ". An empty result means nothing was sent.
    std::string Sent() const {
        std::string s;
        for (const auto& c : sent) s += c + " ";
        return s;
    }
    // Collects only Warning-kind messages, each followed by "|". A field name found here therefore
    // came from a warning, not from a message of another kind.
    std::string Warnings() const {
        std::string s;
        for (const auto& [kind, text] : messages.seen)
            if (kind == MessageKind::Warning) s += text + "|";
        return s;
    }
};

// Every value in the first loop is refused: nothing is sent, a warning names the field, and the
// stored FLASH_TIME stays as read at the start. Every value from 500 to 1999 in the second loop is
// taken and sent as *83<value>#, so "999" gives "*83999# ".
TEST_F(FieldCheckFixture, AFlashTimeLeftPartWayIsRefusedAndNothingSent) {
    const std::string stored = One("select str1 from t_setting where itemname='FLASH_TIME'");
    for (const char* typed : {"12", "", "5", "499", "2000", "12a", "7 0", "05000"}) {
        SCOPED_TRACE(typed);
        sent.clear();
        messages.seen.clear();
        EXPECT_FALSE(runner->Other().RunFlashTime(typed));
        EXPECT_EQ(Sent(), "");
        EXPECT_NE(Warnings().find("闪断时间"), std::string::npos) << Warnings();
        EXPECT_EQ(One("select str1 from t_setting where itemname='FLASH_TIME'"), stored);
    }
    for (const char* typed : {"500", "999", "1000", "1999"}) {
        SCOPED_TRACE(typed);
        sent.clear();
        EXPECT_TRUE(runner->Other().RunFlashTime(typed));
        EXPECT_EQ(Sent(), std::string("*83") + typed + "# ");
    }
}

// Each case sets only the first switch. A refused case sends nothing and warns about the time. A
// taken case sends the whole block of four commands. Mode 0 cancels the switch whatever its times
// are, so "08:" with an empty end is still taken.
TEST_F(FieldCheckFixture, ADutySwitchTimeLeftPartWayIsRefusedAndNothingSent) {
    struct Case {
        const char *start, *end;
        int mode;
        bool taken;
        const char* sent;
    };
    const Case cases[] = {
        {"08:", "18:00", 2, false, ""},
        {"08:30", "1", 1, false, ""},
        {"", "18:00", 1, false, ""},
        {"24:00", "18:00", 1, false, ""},
        {"08:60", "18:00", 1, false, ""},
        {"8:30", "18:00", 1, false, ""},
        {"08:30", "18:00", 2, true, "*87083018001# *88# *891# *892# "},
        {"08:", "", 0, true,
         "*87# *88# *891# *892# "},  // a switch without a mode is cancelled: its times do not matter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "~" + c.end);
        sent.clear();
        messages.seen.clear();
        DutySwitching d;
        d.start1 = c.start, d.end1 = c.end, d.mode1 = c.mode;
        EXPECT_EQ(runner->Other().RunDutySwitching(d), c.taken);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Warnings().find("值班转换时间") != std::string::npos, !c.taken) << Warnings();
    }
    // The second switch is checked as well.
    sent.clear();
    DutySwitching d;
    d.start2 = "09:00", d.end2 = "17:", d.mode2 = 1;
    EXPECT_FALSE(runner->Other().RunDutySwitching(d));
    EXPECT_EQ(Sent(), "");
}

TEST_F(FieldCheckFixture, Port128CannotRingFirstOnAQueuedLine) {
    ASSERT_TRUE(db->Exec("update t_ext set connected=1, extno='8128' where eid=128"));
    ASSERT_TRUE(db->Exec("update t_ext set connected=1, extno='8001' where eid=1"));
    struct Case {
        bool queue;
        std::array<std::string, 8> ring;
        bool taken;
    };
    const Case cases[] = {
        {true, {"8128", "8001", "", "", "", "", "", ""}, false},
        {true, {"", "", "8128", "8001", "", "", "", ""}, false},  // the first one listed rings first
        {true, {"8001", "8128", "", "", "", "", "", ""}, true},
        {false, {"8128", "8001", "", "", "", "", "", ""}, true},
    };
    const std::string before = test::DumpParamTables(*db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ring[0] + "," + c.ring[2] + (c.queue ? " queued" : ""));
        sent.clear();
        messages.seen.clear();
        CoLineParams p = runner->Co().CoLineFromDatabase(2);
        p.queue = c.queue;
        p.ring = c.ring;
        // CheckQueuedRing gives a value in exactly the cases where RunCoLine refuses. This keeps
        // the standalone check and the run in agreement, case by case.
        EXPECT_EQ(runner->Co().CheckQueuedRing(p).has_value(), !c.taken);
        EXPECT_EQ(runner->Co().RunCoLine(p), c.taken);
        if (c.taken) {
            // A taken line sends a command that starts with *1303 when queued and *1203 otherwise,
            // followed by the first ring entry and "#".
            EXPECT_NE(Sent().find(std::string(c.queue ? "*1303" : "*1203") + c.ring[0] + "#"),
                      std::string::npos)
                << Sent();
        } else {
            EXPECT_EQ(Sent(), "");
            EXPECT_NE(Warnings().find("128"), std::string::npos) << Warnings();
            EXPECT_EQ(test::DumpParamTables(*db), before);
        }
    }
}

}  // namespace
}  // namespace halvern
