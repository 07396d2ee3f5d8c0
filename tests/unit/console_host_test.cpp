// The host side of the console: call-record lines for the hotel host, and the host's
// commands with their replies.
#include <gtest/gtest.h>

#include "FakeCommLibrary.h"
#include "ScriptedExchange.h"
#include "ConsoleTest.h"
#include "ProgrammingExchange.h"
#include "TestSupport.h"
#include "billing/BillText.h"
#include "console/ConsoleModel.h"
#include "host/HostInterpreter.h"
#include "core/Encoding.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "link/PbxDialogue.h"

using namespace halvern;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks the call-record line builder, the parsing of host command frames against templates, and
// then the whole host dialogue inside a running console. The pure tests call MakeBillText,
// ParseTemplate, PadField, ParseHostFields, MatchHostCommand, BuildHostReply and the
// class-of-service command builders directly. HostFixture starts a console whose host frames
// arrive in GBK on channel 3. Its send hook answers alarm frames (0x2D, 0x2E) with an 0x78
// acknowledgement and hands every other sent frame to the programming exchange. Replies and
// Commands read only what was sent after mark, so each Host call first moves mark to the end of
// the sent list.
const char* kDefaultBillFormat =
    "VTX [INOUT(3)] [TYPE(2)] [CO(2)] [EXT(4)] [TEL(16)] [LENGTH(6)] [COST(8)] [POSITION(20)] [DATETIME(19)];[CRLF]";

// Parse returns something that must be dereferenced to get the Money, so only literals that parse
// are passed here.
Money Yuan(const char* text) { return *Money::Parse(text); }

// An outgoing call of type 4 on line 2 from 8001 to eleven digits, 65 seconds.
CallRecord SampleCall() {
    CallRecord r;
    r.coIndex = 1;
    r.extIndex = 0;
    r.extNo = "8001";
    r.number = "13912345678";
    r.numType = 4;
    r.seconds = 65;
    r.durationText = "01:05";
    r.city = "江苏南京";
    r.callTime = "2024-03-05 08:09:10";
    return r;
}

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST(BillText, DefaultTemplateRightAlignedMinutesAndSeconds) {
    // Right alignment, worked: cost 0.25 plus 0.05 prints as "0.30" in COST(8), after four blanks.
    // The eleven digits fill TEL(16) after five blanks, and with durationMmSs the 65 seconds print
    // as " 01:05" in LENGTH(6).
    std::string text = MakeBillText(kDefaultBillFormat, false, true, SampleCall(), Yuan("0.25"), Yuan("0.05"));
    std::string expected = "VTX OUT" + Blanks(1) + " 4" + Blanks(1) + " 2" + Blanks(1) + "8001" + Blanks(1) +
                           Blanks(5) + "13912345678" + Blanks(1) + " 01:05" + Blanks(1) + Blanks(4) + "0.30" +
                           Blanks(1) + Blanks(12) + "江苏南京" + Blanks(1) + "2024-03-05 08:09:10" + ";\r\n";
    EXPECT_EQ(text, expected);
    // On the wire the city takes eight bytes, and the line is as long as the template says.
    std::string wire = Utf8ToGbk(text);
    // The widths count GBK bytes, not characters. The four-character city takes 8 bytes, so
    // POSITION(20) adds 12 blanks. The sum is 4 for "VTX ", the field widths, one separator after
    // each field, the ';' and 2 for CRLF: 95 bytes.
    EXPECT_EQ(wire.size(), 4u + 3 + 1 + 2 + 1 + 2 + 1 + 4 + 1 + 16 + 1 + 6 + 1 + 8 + 1 + 20 + 1 + 19 + 1 + 2);
}

TEST(BillText, LeftAlignmentPadsOnTheRight) {
    // With the left flag each value comes first and the blanks follow it. TYPE(2) gives "4 ", and
    // the city gets its 12 blanks after it.
    std::string text = MakeBillText(kDefaultBillFormat, true, true, SampleCall(), Yuan("0.25"), Yuan("0.05"));
    std::string expected = "VTX OUT 4  2  8001 13912345678      01:05  0.30     江苏南京" + Blanks(12) +
                           " 2024-03-05 08:09:10;\r\n";
    EXPECT_EQ(text, expected);
}

TEST(BillText, FieldsAndTemplateCases) {
    CallRecord out = SampleCall();
    CallRecord in = SampleCall();
    in.incoming = true;
    CallRecord acc = SampleCall();
    acc.account = true;
    acc.extNo = "账号07";
    // Each case is a template, the alignment and duration flags, a record and the two amounts,
    // with the exact text expected.
    struct Case {
        const char* tpl;
        bool left, mmss;
        const CallRecord* r;
        Money cost, plus;
        std::string expected;
    } cases[] = {
        {"[TEL]|", false, true, &out, {}, {}, "13912345678|"},
        {"[LENGTH(5)]", false, false, &out, {}, {}, "   65"},
        {"[LENGTH(5)]", false, true, &out, {}, {}, "01:05"},
        {"[INOUT][COST(5)]", false, true, &in, {}, {}, "IN 0.00"},
        {"[MODE] [EXT(8)]", false, true, &acc, {}, {}, "ACC   账号07"},  // 账号 takes four bytes
        {"[MODE]", false, true, &out, {}, {}, "TEL"},
        {"[POSITION(6)]|[POSITION(10)]", true, true, &in, {}, {}, "江苏南京|江苏南京  "},
        {"[cost(4)]|[COST]", false, true, &out, Yuan("1.5"), Yuan("0.25"), "    |1.75"},
        {"", false, true, &out, {}, {}, ""},
        {"a[]b", false, true, &out, {}, {}, "ab"},
        {"x[CO y", false, true, &out, {}, {}, "xCO y"},
        {"100% [CO(3)] %s %d", false, true, &out, {}, {}, "100%   2 %s %d"},
        {"[CO(x)]|[CO(2]|[CO(99999999999)]", false, true, &out, {}, {}, "2| 2|" + Blanks(kMaxFieldWidth - 1) + "2"},
        {"[DATETIME][CRLF(3)]", false, true, &out, {}, {}, "2024-03-05 08:09:10 \r\n"},
        {"[TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)][TYPE(1)]",
         false, true, &out, {}, {}, "44444444444[TYPE(1)]"},
    };
    // These cases pin down the edge rules. A lowercase name like [cost(4)] gives an empty value,
    // padded to 4. Empty brackets vanish. An unclosed bracket loses only the '['. The '%' signs
    // pass through unchanged. A bad width means no padding, a missing ')' still applies the width,
    // and a huge width is capped at kMaxFieldWidth. [CRLF(3)] pads the line break to three bytes.
    // Only eleven fields are replaced: the twelfth [TYPE(1)] stays literal.
    for (const auto& c : cases)
        EXPECT_EQ(MakeBillText(c.tpl, c.left, c.mmss, *c.r, c.cost, c.plus), c.expected) << c.tpl;
}

TEST(BillText, ParseTemplateGivesNamesInOrderUpToTheMaximum) {
    // With a maximum of two fields only X and Y are taken; "[]" and "[Z]" stay literal text. Y(3)
    // right-aligns "2" to "  2".
    BillTemplate t = ParseTemplate("A[X][Y(3)][]B[Z]", false, 2);
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(t.Fill({"1", "2"}), "A1  2[]B[Z]");
    // A true second argument pads on the right, so "ab" fills [A(4)] as "ab  ".
    EXPECT_EQ(ParseTemplate("[A(4)]", true).Fill({"ab"}), "ab  ");
}

TEST(BillText, WidthsCountBytesOfTheHostEncoding) {
    // The same two characters are 4 bytes in GBK and 6 in UTF-8, so widths 6 and 8 each add two
    // blanks. A value longer than its width is kept whole.
    EXPECT_EQ(PadField("南京", 6, false, "GBK"), "  南京");
    EXPECT_EQ(PadField("南京", 8, false, "UTF-8"), "  南京");
    EXPECT_EQ(PadField("南京市", 4, false, "GBK"), "南京市");  // never cut
}

// ---- Host command parsing -------------------------------------------------------------

TEST(HostParsing, FieldsByWidthAndByTheFollowingCharacter) {
    // Fixed text must match exactly. [EXT] has no width, so it runs to the next template character
    // ','. DEPOSIT(4) takes four bytes, and NAME runs up to '>'.
    HostFields f = ParseHostFields("<03[EXT],[DEPOSIT(4)][NAME]>", "<038001,0100王先生>", "GBK");
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(HostFieldValue(f, "EXT"), "8001");
    EXPECT_EQ(HostFieldValue(f, "DEPOSIT"), "0100");
    EXPECT_EQ(HostFieldValue(f, "NAME"), "王先生");
    // A fixed width counts GBK bytes: a Chinese character takes two.
    f = ParseHostFields("[NAME(4)][EXT(4)]", "张三8001", "GBK");
    EXPECT_EQ(HostFieldValue(f, "NAME"), "张三");
    EXPECT_EQ(HostFieldValue(f, "EXT"), "8001");
    // Values are looked up without surrounding blanks; the first of a name counts.
    f = ParseHostFields("[A(4)][A(2)]", "  7 99", "GBK");
    EXPECT_EQ(HostFieldValue(f, "A"), "7");
    EXPECT_EQ(HostFieldValue(f, "B"), "");
    // [CRLF] is matched as a line break, and ends a variable field before it.
    f = ParseHostFields("<[EXT][CRLF][GRADE1]>", "<8001\r\n12>", "GBK");
    EXPECT_EQ(HostFieldValue(f, "EXT"), "8001");
    EXPECT_EQ(HostFieldValue(f, "GRADE1"), "12");
    // A frame that breaks off keeps the fields found so far.
    f = ParseHostFields("<01[EXT(4)]x[GRADE1(2)]>", "<018001y12>", "GBK");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].value, "8001");
}

TEST(HostParsing, CommandFoundByTheTextBeforeItsFirstBracket) {
    // Entries are tried in index order, comparing the text before each template's first '[' with
    // the start of the frame. The first match wins and -1 means none.
    std::array<TCmdFormat, 6> cmds;
    cmds[1].command = "<02[EXT]>";
    cmds[2].command = "<02";  // never reached: entry 1 matches first
    cmds[3].command = "<04[EXT]>";
    cmds[4].command = "";
    cmds[0].command = "<01[EXT]>";
    EXPECT_EQ(MatchHostCommand(cmds, "<028001>"), 1);
    EXPECT_EQ(MatchHostCommand(cmds, "<048001>"), 3);
    EXPECT_EQ(MatchHostCommand(cmds, "anything"), 4);  // an empty template matches every frame
    cmds[4].command = "<05";
    cmds[5].command = "<06";
    EXPECT_EQ(MatchHostCommand(cmds, "anything"), -1);
}

TEST(HostParsing, RepliesFromTemplates) {
    HostFields f{{"EXT", "801"}, {"GRADE1", " 3"}};
    EXPECT_EQ(BuildHostReply("<01[EXT(6)]00>", f, "GBK"), "<01 80100>");
    // GRADE1 " 3" is inserted trimmed, GRADE2 is absent and gives nothing, and [CRLF] becomes
    // "\r\n".
    EXPECT_EQ(BuildHostReply("<[EXT][GRADE1][GRADE2]>[CRLF]", f, "GBK"), "<8013>\r\n");
    // A width of 0 leaves the value as it is, and the unclosed "[EXT" is copied literally.
    EXPECT_EQ(BuildHostReply("<[EXT(0)]>[EXT", f, "GBK"), "<801>[EXT");
    EXPECT_EQ(BuildHostReply("<[EXT(2)]成功>", {{"EXT", "80012"}}, "GBK"), "<80012成功>");
}

TEST(HostParsing, ClassOfServiceCommands) {
    // First class 0 gives "*53" plus the extension. Classes 1 to 10 append the class minus one
    // after "*51", so 1 gives 0 and 10 gives 9. Classes 11 and 12 append "92" and "91". The second
    // class also appends the class minus one, after "*52": 5 gives 4.
    EXPECT_EQ(FirstGradeCommand("8001", 0), "*538001#");
    EXPECT_EQ(FirstGradeCommand("8001", 1), "*5180010#");
    EXPECT_EQ(FirstGradeCommand("8001", 10), "*5180019#");
    EXPECT_EQ(FirstGradeCommand("8001", 11), "*51800192#");
    EXPECT_EQ(FirstGradeCommand("8001", 12), "*51800191#");
    EXPECT_EQ(SecondGradeCommand("8001", 5), "*5280014#");
}

// ---- The interpreter inside the console ------------------------------------------------

struct HostFixture : test::ConsoleTest {
    HostFixture() : ConsoleTest(DateTime::FromParts(2026, 1, 5, 8, 0, 0)) {}
    test::ProgrammingExchangeOnFakeLink px{lib, exchange};
    bool ackAlarms = true;
    // Index into lib.sent from which Replies and Commands collect frames.
    size_t mark = 0;

    void SetUp() override {
        ConsoleTest::SetUp();
        EXPECT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
        // Written before StartConsole so the console reads these interface values when it starts.
        WriteSettingItem(*db, "INTERFACE", {"1", "2", "9600", "", "6001", ""});
        lib.onSend = [this](const test::SentFrame& f) {
            // Alarm frames never reach the programming exchange. When acks are on, the exchange
            // echoes the port in an 0x78 frame 20 ms later.
            if (f.bytes.size() >= 3 && (f.bytes[1] == 0x2D || f.bytes[1] == 0x2E)) {
                if (ackAlarms) lib.DeliverLater(20, 1, {0xFA, 0x78, f.bytes[2], 0xFB});
                return;
            }
            px.OnSend(f);
        };
        StartConsole();
        // Taken after startup so that start-up traffic is not read as replies to the first host
        // frame.
        mark = lib.sent.size();
    }
    // The host sends a frame (text in GBK); the console has time to answer.
    void Host(const std::string& utf8, std::int64_t ms = 500) {
        mark = lib.sent.size();
        lib.Deliver(3, ToBytes(Utf8ToGbk(utf8)));
        loop.Advance(ms);
    }
    static Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // Replies queued for the host since the last frame, as UTF-8.
    std::vector<std::string> Replies() const {
        std::vector<std::string> r;
        for (size_t i = mark; i < lib.sent.size(); ++i)
            if (lib.sent[i].channel == 3)
                r.push_back(GbkToUtf8(std::string(lib.sent[i].bytes.begin(), lib.sent[i].bytes.end())));
        return r;
    }
    // Programming commands sent since the last frame, as hex.
    std::vector<std::string> Commands() const {
        std::vector<std::string> r;
        for (size_t i = mark; i < lib.sent.size(); ++i)
            if (lib.sent[i].bytes.size() > 1 && lib.sent[i].bytes[1] == 0x23) r.push_back(ToHex(lib.sent[i].bytes));
        return r;
    }
    static std::string Cmd(const std::string& text) {
        Bytes f = *BuildCommandFrame(text);
        return ToHex(f);
    }
    std::pair<bool, Money> Deposit(const std::string& extno) {
        DataSet ds;
        EXPECT_TRUE(db->OpenSnapshot("select deposited, balance from t_ext where extno=?", &ds, {extno}));
        return {ds.Field(0).AsBoolean(), ds.Field(1).AsMoney()};
    }
    using Strings = std::vector<std::string>;
};

// Each frame is "<01", a 4-digit extension, then GRADE1 and GRADE2 in two characters each.
// "<0180010305>" sends *5180012# and *5280014#, then replies "<01800100>". A failure reply ends in
// "01". Class 0 sends only *53 and ignores GRADE2, and a second class of 0 sends nothing for it.
TEST_F(HostFixture, ClassesOfServiceProgrammedAndAnswered) {
    struct Case {
        const char* frame;
        Strings commands;
        const char* reply;
    } cases[] = {
        {"<0180010305>", {Cmd("*5180012#"), Cmd("*5280014#")}, "<01800100>"},
        {"<0180010007>", {Cmd("*538001#")}, "<01800100>"},  // GRADE2 ignored
        {"<0180011105>", {Cmd("*51800192#")}, "<01800100>"},
        {"<0180011200>", {Cmd("*51800191#")}, "<01800100>"},
        {"<0180010500>", {Cmd("*5180014#")}, "<01800100>"},  // no second class for 0
        {"<0180011305>", {}, "<01800101>"},                    // no class 13
        {"<0180010313>", {}, "<01800101>"},
        {"<01800103 5>", {Cmd("*5180012#"), Cmd("*5280014#")}, "<01800100>"},  // blanks trimmed
        {"<018001 3 5>", {Cmd("*5180012#"), Cmd("*5280014#")}, "<01800100>"},
        {"<0180010-05>", {}, "<01800101>"},
        {"<018001ab05>", {}, "<01800101>"},
        {"<0199990305>", {}, "<01999901>"},  // no such extension
        {"<0100000305>", {}, "<01000001>"},  // zeros are no extension
        {"<01801>", {}, "<01801>01>"},       // broken frame: fields missing
    };
    // Each frame gets the default 500 ms to be programmed and answered.
    for (const auto& c : cases) {
        Host(c.frame);
        EXPECT_EQ(Commands(), c.commands) << c.frame;
        EXPECT_EQ(Replies(), Strings{c.reply}) << c.frame;
    }
}

TEST_F(HostFixture, RefusedOrUnansweredProgrammingCommandGivesTheFailureReply) {
    px.refused = {"*5280014#"};
    Host("<0180010305>");
    EXPECT_EQ(Commands(), (Strings{Cmd("*5180012#"), Cmd("*5280014#")}));
    EXPECT_EQ(Replies(), Strings{"<01800101>"});

    px.refused = {"*5180012#"};
    Host("<0180010305>");
    // The commands are sent one after another, and a refusal stops the sequence before the second
    // command.
    EXPECT_EQ(Commands(), Strings{Cmd("*5180012#")});  // no second command after a refusal
    EXPECT_EQ(Replies(), Strings{"<01800101>"});

    exchange.answering = false;
    px.refused.clear();
    // With the exchange silent, 20 s of waiting still ends in the failure reply.
    Host("<0180010000>", 20000);
    EXPECT_EQ(Replies(), Strings{"<01800101>"});
}

TEST_F(HostFixture, LeadingZerosOfTheExtensionAreDropped) {
    console->Settings().hostCommands[0] = {"<01[EXT(5)][GRADE1(2)][GRADE2(2)]>", "<01[EXT(6)]00>", "<01[EXT(6)]01>"};
    // The leading zero is dropped, so "08001" programs 8001. The reply copies the host's own five
    // characters.
    Host("<01080010305>");
    EXPECT_EQ(Commands(), (Strings{Cmd("*5180012#"), Cmd("*5280014#")}));
    EXPECT_EQ(Replies(), Strings{"<010800100>"});  // the host's text, longer than four: not cut
}

TEST_F(HostFixture, AlarmRungNowAndAgainAfterThreeMinutes) {
    Host("<028005>");
    EXPECT_EQ(Replies(), Strings{"<02800500>"});
    EXPECT_EQ(lib.CountSent(0x2D), 1);
    EXPECT_GE(console->Alarms().ReRingCountdown(5), 179);
    size_t before = lib.sent.size();
    // The re-ring countdown is about 180 s. It has not run out after 178.5 s and has after 180.5
    // s.
    loop.Advance(178 * 1000);
    EXPECT_EQ(lib.CountSent(0x2E), 0);
    loop.Advance(2000);
    ASSERT_EQ(lib.CountSent(0x2E), 1);
    Bytes second;
    for (size_t i = before; i < lib.sent.size(); ++i)
        if (lib.sent[i].bytes[1] == 0x2E) second = lib.sent[i].bytes;
    EXPECT_EQ(second, (Bytes{0xFE, 0x2E, 5, 0xFB}));
    EXPECT_EQ(console->Alarms().ReRingCountdown(5), 0);
    // The first ring is logged like a scheduled alarm; the second is not.
    EXPECT_EQ(test::CountRows(*db, "t_clocklog", "extno='8005' and result1='启闹成功'"), 1);
    EXPECT_EQ(test::CountRows(*db, "t_clocklog"), 1);
}

TEST_F(HostFixture, UnacknowledgedOrUnknownAlarmGivesTheFailureReply) {
    ackAlarms = false;
    // Without acknowledgements the ring frame is sent three times within 10 s, then the failure
    // reply goes out and no re-ring is scheduled.
    Host("<028005>", 10000);
    EXPECT_EQ(Replies(), Strings{"<02800501>"});
    EXPECT_EQ(lib.CountSent(0x2D), 3);
    EXPECT_EQ(console->Alarms().ReRingCountdown(5), 0);
    ackAlarms = true;
    Host("<029999>");
    EXPECT_EQ(Replies(), Strings{"<02999901>"});
    Host("<02x001>");
    EXPECT_EQ(Replies(), Strings{"<02x00101>"});
    EXPECT_EQ(lib.CountSent(0x2D), 3);  // nothing rung for them
}

TEST_F(HostFixture, DepositOnAndOff) {
    // The amount takes eight characters and blanks are trimmed. "120" sets the deposit flag and a
    // balance of 120.
    Host("<038002     120>");
    EXPECT_EQ(Replies(), Strings{"<03800200>"});
    EXPECT_EQ(Deposit("8002"), std::make_pair(true, Yuan("120")));
    Host("<03800200000035>");
    EXPECT_EQ(Deposit("8002"), std::make_pair(true, Yuan("35")));  // replaces the balance
    // Command "<04" clears the flag and keeps the balance.
    Host("<048002>");
    EXPECT_EQ(Replies(), Strings{"<04800200>"});
    EXPECT_EQ(Deposit("8002"), std::make_pair(false, Yuan("35")));
}

TEST_F(HostFixture, DepositWithBadFieldsChangesNothing) {
    for (const char* frame : {"<038003  120.50>", "<038003        >", "<03800312ab    >", "<039999     120>",
                              "<03abcd     120>", "<03800>"}) {
        Host(frame);
        ASSERT_EQ(Replies().size(), 1u) << frame;
        EXPECT_TRUE(Replies()[0].ends_with("01>")) << frame;
        EXPECT_EQ(Deposit("8003"), std::make_pair(false, Money{})) << frame;
    }
    // An amount that does not fit the money column (variable-width template).
    console->Settings().hostCommands[2].command = "<03[EXT(4)][DEPOSIT]>";
    // The variable width accepts the long amount, so only its size can make it fail.
    Host("<03800399999999999999999>");
    EXPECT_EQ(Replies(), Strings{"<03800301>"});
    Host("<048888>");
    EXPECT_EQ(Replies(), Strings{"<04888801>"});
}

TEST_F(HostFixture, DoNotDisturbAndUnknownFramesGetNoReply) {
    // The "<05" and "<06" frames, unmatched frames and an empty frame all get no reply and send no
    // commands.
    for (const char* frame : {"<058001>", "<068001>", "<99abc>", "garbage", ""}) {
        Host(frame);
        EXPECT_TRUE(Replies().empty()) << frame;
        EXPECT_TRUE(Commands().empty()) << frame;
    }
}

TEST_F(HostFixture, ChineseTemplatesOverGbk) {
    console->Settings().hostCommands[2] = {"<03押金[EXT(4)]金额[DEPOSIT]>", "<03[EXT]成功>", "<03[EXT]失败>"};
    // The Chinese fixed text is matched after GBK conversion. "二百" is not digits, so the second
    // frame fails.
    Host("<03押金8004金额250>");
    ASSERT_EQ(Replies(), Strings{"<038004成功>"});
    EXPECT_EQ(lib.sent.back().bytes, ToBytes(Utf8ToGbk("<038004成功>")));
    EXPECT_EQ(Deposit("8004"), std::make_pair(true, Yuan("250")));
    Host("<03押金8004金额二百>");
    EXPECT_EQ(Replies(), Strings{"<038004失败>"});
}

TEST_F(HostFixture, HostFramesOnlyInTcpMode) {
    // In serial mode frames on channel 3 get no reply.
    console->Settings().hostMode = HostMode::Serial;
    Host("<048002>");
    EXPECT_TRUE(Replies().empty());
}

TEST_F(HostFixture, FinishedCallForwardedToTheHostInGbk) {
    TDbSetting& st = console->Settings();
    st.billFormat = kDefaultBillFormat;
    st.alignLeft = false;
    st.durationMmSs = true;
    st.forwardOutgoing = true;
    st.storeOutgoing = false;
    CallRecord r = SampleCall();
    r.number = "88001234";
    mark = lib.sent.size();
    // Storing is off and forwarding is on, so exactly one frame is sent, on channel 3. The 8-digit
    // number leaves 8 blanks in TEL(16), and the line is again 95 bytes.
    console->Records().RecordCall(r, true);
    ASSERT_EQ(lib.sent.size(), mark + 1);
    EXPECT_EQ(lib.sent.back().channel, 3);
    std::string wire(lib.sent.back().bytes.begin(), lib.sent.back().bytes.end());
    std::string text = GbkToUtf8(wire);
    EXPECT_TRUE(text.starts_with("VTX OUT  4  2 8001         88001234  01:05 ")) << text;
    EXPECT_TRUE(text.ends_with(" " + Blanks(12) + "江苏南京 2024-03-05 08:09:10;\r\n")) << text;
    EXPECT_EQ(Utf8ToGbk(text), wire);
    EXPECT_EQ(wire.size(), 4u + 3 + 1 + 2 + 1 + 2 + 1 + 4 + 1 + 16 + 1 + 6 + 1 + 8 + 1 + 20 + 1 + 19 + 1 + 2);
}

TEST_F(HostFixture, BillLinesLeaveInTheHostEncoding) {
    console->Settings().billFormat = "[EXT]|[POSITION(10)]|[LENGTH]";
    console->Settings().durationMmSs = false;
    // The returned text is already GBK. With no LENGTH width and durationMmSs off, the duration is
    // the plain seconds, "65".
    std::string wire = console->makeBillText(SampleCall(), Yuan("0.25"), Yuan("0.05"));
    EXPECT_EQ(wire, Utf8ToGbk("8001|  江苏南京|65"));
}

}  // namespace
