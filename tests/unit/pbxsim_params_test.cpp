// The emulated exchange's parameters: what the programming commands set, what they refuse,
// and the parameter upload (0x2F, one message per value that differs from the factory
// state, 0x42) byte for byte.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/EventLoop.h"
#include "link/NullCommLibrary.h"
#include "link/PbxDialogue.h"
#include "core/Settings.h"
#include "link/PbxMessages.h"
#include "link/UnitCommAPI.h"
#include "pbxsim_harness.h"
#include "programming/ParamReadBack.h"

using namespace halvern;
using namespace halvern::pbxsim;
using namespace halvern::pbxsim::test;

using V = std::vector<std::string>;

namespace {

// " 00" repeated n times.
std::string Zeros(int n) {
    // Lets the expected upload write the 60-byte per-port maps without spelling out 59 zero bytes
    // each time.
    std::string s;
    for (int i = 0; i < n; ++i) s += " 00";
    return s;
}

std::vector<std::string> Upload(Harness& h) {
    // Drops earlier frames, such as command acknowledgements, then sends the upload command and
    // returns what it produced: the 2F start, one message per value that differs from factory, and
    // the 42 end. No 23 acknowledgement comes first unless the command is slowed, as in the slow
    // test.
    h.Take();
    h.Command("*034567#");
    return h.Take();
}

}  // namespace

TEST(PbxSimParams, CommandsSetTheParameters) {
    PbxParameters p;
    struct Case {
        const char* text;
        bool accepted;
        // check is nullptr where only acceptance or refusal is tested.
        std::function<bool(const PbxParameters&)> check;
    } cases[] = {
        {"*70108300#", true, [](auto& q) { return q.ext[9].number == "8300"; }},
        {"*70108001#", false, [](auto& q) { return q.ext[9].number == "8300"; }},  // 8001 is port 1's
        {"*72410#", false, nullptr},                                             // not a command
        {"*7242#", true, [](auto& q) { return q.ExtensionLength('4') == 2; }},
        {"*701141#", true, [](auto& q) { return q.ext[10].number == "41"; }},
        {"*4541#", false, nullptr},    // extension 41 with no flag
        {"*45411#", true, [](auto& q) { return q.ext[10].recording; }},
        {"*451#", true, [](auto& q) { return q.ext[0].recording && q.ext[239].recording; }},
        {"*450#", true, [](auto& q) { return !q.ext[10].recording; }},
        {"*4980051#", true, [](auto& q) { return q.ext[4].listening; }},
        {"*4080051#", true, [](auto& q) { return q.ext[4].abbreviated; }},
        {"*4780057#", true, [](auto& q) { return q.ext[4].group == 7; }},
        {"*474#", true, [](auto& q) { return q.ext[200].group == 4; }},
        {"*8280051#", true, [](auto& q) { return q.ext[4].direct; }},
        {"*800#", true, [](auto& q) { return !q.ext[4].direct; }},
        {"*810#", true, [](auto& q) { return q.ext[0].direct && q.ext[239].direct; }},
        {"*800#", true, [](auto& q) { return !q.ext[0].direct; }},
        {"*41168005#", true, [](auto& q) { return q.ext[4].lineLimit == 16; }},
        {"*41178005#", false, [](auto& q) { return q.ext[4].lineLimit == 16; }},
        {"*438005#", true, [](auto& q) { return q.ext[4].lineLimit == 0; }},
        {"*91800560#", true, [](auto& q) { return q.ext[4].timeLimit == 60; }},
        {"*91800561#", false, nullptr},
        {"*928005#", true, [](auto& q) { return q.ext[4].timeLimit == 0; }},
        {"*9305#", true, [](auto& q) { return q.ext[77].timeLimit == 5; }},
        {"*93#", true, [](auto& q) { return q.ext[77].timeLimit == 0; }},
        // Classes of service, as the exchange keeps them (10 internal, 12 hot line, 13 abbreviated).
        {"*5183000#", true, [](auto& q) { return q.ext[9].class1 == 10 && q.ext[9].class2 == 10; }},
        {"*5283004#", true, [](auto& q) { return q.ext[9].class2 == 4; }},
        {"*51830091#", true, [](auto& q) { return q.ext[9].class1 == 12 && q.ext[9].class2 == 12; }},
        {"*51830092#", true, [](auto& q) { return q.ext[9].class1 == 13 && q.ext[9].class2 == 13; }},
        {"*538300#", true, [](auto& q) { return q.ext[9].class1 == 0 && q.ext[9].class2 == 0; }},
        {"*545#", true, [](auto& q) { return q.ext[3].class1 == 5 && q.ext[3].class2 == 5; }},
        {"*553#", true, [](auto& q) { return q.ext[3].class1 == 5 && q.ext[3].class2 == 3; }},
        {"*53#", true, [](auto& q) { return q.ext[3].class1 == 0 && q.ext[3].class2 == 0; }},
        // Lines.
        {"*311235#", true, [](auto& q) { return q.line[2].inService && !q.line[3].inService && q.line[4].inService; }},
        {"*3153#", false, nullptr},  // not ascending
        {"*32#", true, [](auto& q) { return !q.line[8].inService && !q.line[15].inService; }},
        {"*3212345678#", true, [](auto& q) { return q.line[15].inService; }},
        {"*3#", true, [](auto& q) { return !q.line[0].inService && !q.line[15].inService; }},
        {"*3112345678#", true, [](auto& q) { return q.line[0].inService && q.line[7].inService && !q.line[8].inService; }},
        {"*488#", true, [](auto& q) { return q.line[0].group == 8 && q.line[15].group == 8; }},
        {"*461#", true, [](auto& q) { return q.line[0].recording && q.line[15].recording; }},
        {"*20#", true, [](auto& q) { return q.line[0].computerDuty && q.line[15].computerDuty; }},
        {"*21#", true, [](auto& q) { return !q.line[0].computerDuty; }},
        {"*46021#", true, [](auto& q) { return q.line[1].recording; }},
        {"*460#", true, [](auto& q) { return !q.line[1].recording; }},
        {"*48037#", true, [](auto& q) { return q.line[2].group == 7; }},
        {"*34041795#", true, [](auto& q) { return q.line[3].ipPrefix == "1795"; }},
        {"*3404#", true, [](auto& q) { return q.line[3].ipPrefix.empty(); }},
        {"*3517951#", true, [](auto& q) { return q.line[15].ipPrefix == "17951"; }},
        {"*42058005#", true, [](auto& q) { return q.line[4].dedicatedPorts == std::vector<int>{5}; }},
        {"*4405#", true, [](auto& q) { return q.line[4].dedicatedPorts.empty(); }},
        {"*42058005#", true, [](auto& q) { return q.line[4].dedicatedPorts == std::vector<int>{5}; }},
        {"*44#", true, [](auto& q) { return q.line[4].dedicatedPorts.empty(); }},
        {"*2003#", true, [](auto& q) { return q.line[2].computerDuty; }},
        {"*21#", true, [](auto& q) { return !q.line[2].computerDuty; }},
        {"*1106#", true, [](auto& q) { return q.line[5].ringPorts.empty(); }},
        {"*12068005#", true, [](auto& q) { return q.line[5].ringPorts == std::vector<int>{5}; }},
        {"*13068006#", true, [](auto& q) { return q.line[5].ringPorts == std::vector<int>{5, 6} && q.line[5].queued; }},
        {"*12068129#", false, nullptr},  // ring extensions live on ports 1..128
        {"*160607#", true, [](auto& q) { return q.line[6].ringPorts == std::vector<int>{5, 6}; }},
        {"*1701#", true, [](auto& q) { return q.line[6].ringPorts == std::vector<int>{1, 2, 3, 4}; }},
        {"*258013#", true, [](auto& q) { return q.dutyPort1 == 13; }},
        {"*268012#", true, [](auto& q) { return q.dutyPort2 == 12; }},
        {"*278012#", true, [](auto& q) { return q.faxPort == 12; }},
        {"*27#", true, [](auto& q) { return q.faxPort == 0; }},
        // Number plan and navigation.
        {"*040890#", true, [](auto& q) {
             // Digit 9 becomes the first code and 0 the one-key digit; the next case swaps the
             // two.
             return q.plan[9].function == DigitFunction::FirstCode && q.plan[0].function == DigitFunction::OneKey;
         }},
        {"*040809#", true, [](auto& q) {
             return q.plan[0].function == DigitFunction::FirstCode && q.plan[9].function == DigitFunction::OneKey;
         }},
        {"*971705#", true, [](auto& q) { return q.plan[7].function == DigitFunction::SecondCode && q.plan[7].firstLine == 5; }},
        {"*971717#", false, nullptr},  // line 17
        {"*971#", true, [](auto& q) { return q.plan[7].function == DigitFunction::Paused; }},
        {"*972610#", true, [](auto& q) { return q.plan[6].function == DigitFunction::ThirdCode; }},
        {"*292#", true, [](auto& q) { return q.navMode == 2; }},
        {"*290#", true, [](auto& q) { return q.navMode == 0; }},
        {"*291#", true, [](auto& q) { return q.navMode == 1; }},
        {"*293#", false, nullptr},
        {"*15038005#", true, [](auto& q) { return q.navKeys[3] == std::vector<int>{5}; }},
        {"*15038129#", false, nullptr},
        {"*1403#", true, [](auto& q) { return q.navKeys[3].empty(); }},
        // Prefixes.
        {"*571168#", true, [](auto& q) { return q.prefixes[1] == std::vector<std::string>{"168"}; }},
        {"*5716800#", true, [](auto& q) { return q.prefixes[1].size() == 2; }},
        {"*57116800#", false, nullptr},  // five digits
        {"*571#", true, [](auto& q) { return q.prefixes[1].empty(); }},
        {"*570123#", false, nullptr},  // group 0
        {"*081123#", true, [](auto& q) { return q.prefixes[10] == std::vector<std::string>{"123"}; }},
        {"*0810000#", true, [](auto& q) { return q.prefixes[10].empty(); }},
        // Other parameters.
        {"*85030#", true, [](auto& q) { return q.delayedCharging && q.chargeDelay == 30; }},
        {"*851#", true, [](auto& q) { return !q.delayedCharging; }},
        {"*83900#", true, [](auto& q) { return q.flashMs == 900; }},
        {"*87083018001#", true, [](auto& q) {
             // The digits read 08 30, 18 00 and mode 1. The end minute is not checked.
             return q.time1.set && q.time1.startHour == 8 && q.time1.startMinute == 30 && q.time1.endHour == 18 &&
                    q.time1.mode == 1;
         }},
        {"*87#", true, [](auto& q) { return !q.time1.set; }},
        {"*88250018001#", false, nullptr},  // hour 25
        {"*89270#", true, [](auto& q) { return q.day2.set && q.day2.weekday == 7 && q.day2.mode == 0; }},
        {"*89180#", false, nullptr},  // weekday 8
        {"*948005#", true, nullptr},
        {"*94#", true, nullptr},
        {"*98#", true, nullptr},
        {"*011234#", true, nullptr},
        {"*7100#", true, [](auto& q) { return q.ext[0].number.empty() && q.PortOfNumber("8001") == 0; }},
        {"*7000#", true, [](auto& q) { return q.ext[239].number == "8240"; }},
        {"*45#", false, nullptr},
        {"*#", false, nullptr},
        {"*12a#", false, nullptr},
    };
    for (auto& k : cases) {
        // A copy is taken before each command so that a refused command can be compared against
        // it. The comparison goes through UploadMessages, so any change the upload can express
        // would show up as a difference.
        PbxParameters before = p;
        CommandResult r = ApplyCommand(p, k.text);
        EXPECT_EQ(r.accepted, k.accepted) << k.text << ": " << r.what;
        if (!r.accepted) {
            // A refused command changes nothing.
            EXPECT_EQ(UploadMessages(p), UploadMessages(before)) << k.text;
        }
        if (k.check) {
            EXPECT_TRUE(k.check(p)) << k.text;
        }
    }
}

TEST(PbxSimParams, PasswordAndEffects) {
    PbxParameters p;
    p.password = "4321";
    // With the password set to 4321, "*01" must be followed by that password, so 1234 is refused
    // and 4321 accepted.
    EXPECT_FALSE(ApplyCommand(p, "*011234#").accepted);
    EXPECT_TRUE(ApplyCommand(p, "*014321#").accepted);
    // These commands return an effect for the caller to carry out, rather than only changing p.
    EXPECT_EQ(ApplyCommand(p, "*6000#").effect, CommandEffect::FactoryReset);
    EXPECT_EQ(ApplyCommand(p, "*9600#").effect, CommandEffect::ClearStored);
    EXPECT_EQ(ApplyCommand(p, "*034567#").effect, CommandEffect::Upload);
    // The digits after *951 read 26 02 29 and then 7. The 29th of February in year 26 is refused,
    // and the 28th is accepted. values[0] holds the year 26 and values[2] the day 28.
    CommandResult d = ApplyCommand(p, "*9512602297#");  // 2026-02-29 does not exist
    EXPECT_FALSE(d.accepted);
    d = ApplyCommand(p, "*9512602287#");
    ASSERT_TRUE(d.accepted);
    EXPECT_EQ(d.effect, CommandEffect::ClockDate);
    EXPECT_EQ(d.values[0], 26);
    EXPECT_EQ(d.values[2], 28);
}

TEST(PbxSimParams, FactoryUploadIsOnlyItsFrameAndTheNumberPlan) {
    Harness h;
    // With factory parameters the upload holds only its start, the number plan 3F (sent even when
    // unchanged) and its end.
    EXPECT_EQ(Upload(h), (V{"FA 2F FB", "FA 3F 00 05 05 05 05 05 05 05 04 01 FB", "FA 42 FB"}));
}

TEST(PbxSimParams, UploadReportsEveryChangedValue) {
    Harness h;
    // 32 commands, each acknowledged with 23 01, are all sent before a single upload, so one
    // expected list covers every kind of parameter message.
    for (const char* c : {"*70058500#", "*51850092#", "*5280073#", "*5180080#", "*91800930#", "*4780105#",
                          "*41038011#", "*4580011#", "*8280021#", "*4980031#", "*4080041#", "*571168#", "*081123#",
                          "*1101#", "*12018500#", "*13028006#", "*42048009#", "*34051795#", "*48063#", "*46071#",
                          "*311234567#", "*2009#", "*258012#", "*7263#", "*971702#", "*83800#", "*87083018001#",
                          "*89270#", "*15038013#", "*278014#", "*292#", "*85030#"})
        h.Command(c);
    auto acks = h.Take();
    for (std::size_t i = 0; i < acks.size(); ++i) ASSERT_EQ(acks[i], "FA 23 01 FB") << i;
    ASSERT_EQ(acks.size(), 32u);
    // The upload follows a fixed order by message kind, not the order the commands came in.
    // "*7263#" was among the last commands, yet its effect shows up in the 3F number plan after
    // all the line messages, and "*85030#", the last command, gives the last message before 42.
    V expected = {
        "FA 2F FB",
        "FA 30 05 85 AA FB",             // port 5: 8500
        "FA 31 05 DD FB",                // port 5: abbreviated dialling only, both classes
        "FA 31 07 30 FB",                // port 7: second class prefix group 3
        "FA 31 08 AA FB",                // port 8: first class internal only (the second follows)
        "FA 32 09 1E FB",                // port 9: 30 minutes
        "FA 33 0A 05 FB",                // port 10: group 5
        "FA 41 0B 02 FB",                // port 11: line 3 only
        "FA 37 01" + Zeros(59) + " FB",  // recording: port 1
        "FA 39 02" + Zeros(59) + " FB",  // direct dialling: port 2
        "FA 4A 04" + Zeros(59) + " FB",  // listening: port 3
        "FA 4B 08" + Zeros(59) + " FB",  // abbreviated dialling: port 4
        "FA 34 01 16 80 FB",             // prefix group 1: 168
        "FA 34 0A 12 30 FB",             // secret prefix 123
        "FA 35 01 05 FB",                // line 1 rings port 5
        "FA 35 02 81 02 03 04 06 FB",    // line 2 rings 1..4 and 6, queued (high bit of the first)
        "FA 36 04 09 FB",                // line 4: dedicated port 9
        "FA 49 05 17 95 FB",             // line 5: IP prefix 1795
        "FA 38 00 00 00 00 00 03" + Zeros(10) + " FB",  // line 6 in group 3
        "FA 3A 00 00 00 00 00 00 01" + Zeros(9) + " FB",  // line 7 recorded
        "FA 3B 00 08 00 00 FB",          // line 8 out of service
        "FA 3C 00 00 01 00 FB",          // line 9 in computer duty
        "FA 3D 01 0C FB",                // attendants: port 12 ...
        "FA 3D 02 03 FB",                // ... and port 3
        "FA 3F 00 05 05 05 05 05 03 06 04 01 FB",  // 6: three-digit extensions, 7: second code
        "FA 43 07 02 FB",                // second code 7 from line 2
        "FA 40 28 FB",                   // flash 800 ms
        "FA 45 08 1E 12 00 01 FB",       // 08:30 .. 18:00 computer duty
        "FA 48 07 00 FB",                // Sundays manual duty
        "FA 4C 03 0D FB",                // key 3: port 13
        "FA 4D 0E FB",                   // fax: port 14
        "FA 4E 02 FB",                   // navigation, all at once
        "FA 6A 00 1E FB",                // delayed charging, 30 s
        "FA 42 FB",
    };
    EXPECT_EQ(Upload(h), expected);
    // A factory reset brings the upload back to its minimum; the clear command empties
    // every number, which the upload reports port by port.
    h.Command("*6000#");
    EXPECT_EQ(Upload(h), (V{"FA 2F FB", "FA 3F 00 05 05 05 05 05 05 05 04 01 FB", "FA 42 FB"}));
    h.Command("*7100#");
    auto cleared = Upload(h);
    // 243 = the 2F start + one 30 message for each of the 240 ports + 3F + 42. So cleared[1] is
    // port 1 and cleared[240] is port 240 (F0), each with an empty number 00 00.
    ASSERT_EQ(cleared.size(), 243u);
    EXPECT_EQ(cleared[1], "FA 30 01 00 00 FB");
    EXPECT_EQ(cleared[240], "FA 30 F0 00 00 FB");
    // *7000# restores the factory numbers, so the upload shrinks back to three messages.
    h.Command("*7000#");
    EXPECT_EQ(Upload(h).size(), 3u);
}

TEST(PbxSimParams, SlowUploadAnswersTwoThenSendsTheParameters) {
    SimConfig c = QuietSimConfig();
    // The Slow rule on the upload command makes the exchange answer 23 02 at once and send the
    // parameters only after slowMs, here 4000 ms.
    c.rules = {{"*034567#", Misbehaviour::Slow}};
    c.slowMs = 4000;
    Harness h(c);
    h.Command("*034567#");
    EXPECT_EQ(h.Take(), (V{"FA 23 02 FB"}));
    h.loop.Advance(4000);
    EXPECT_EQ(h.Take(), (V{"FA 2F FB", "FA 3F 00 05 05 05 05 05 05 05 04 01 FB", "FA 42 FB"}));
}

// What the programming commands set comes back to the console: the emulated exchange's
// upload, read by the console's own decoder, gives the values the commands set.
TEST(PbxSimParams, AnUploadGivesTheConsoleWhatTheCommandsSet) {
    // p is built directly with ApplyCommand, with no harness. Its upload is then decoded by the
    // console's own code into a database that holds only the schema.
    PbxParameters p;
    for (const char* c :
         {"*7253#", "*7005501#", "*7006502#", "*455011#", "*495021#", "*4080031#", "*4780033#", "*8280031#",
          "*41078003#", "*91800307#", "*5180033#", "*5280035#", "*51800491#", "*5180070#", "*311235#", "*46021#",
          "*48037#", "*34031795#", "*4204501#", "*2002#", "*1103#", "*13038003#", "*1303502#", "*25501#", "*26502#",
          "*040890#", "*971705#", "*972610#", "*291#", "*1502501#", "*15028003#", "*5710086#", "*573168#",
          "*081123#", "*85030#", "*83900#", "*87083018001#", "*89270#", "*278003#"})
        ASSERT_TRUE(ApplyCommand(p, c).accepted) << c;

    DbConnection conn;
    halvern::test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    TDbSetting settings;
    ASSERT_TRUE(LoadSettings(db, settings));
    SimulatedEventLoop loop;
    NullCommLibrary lib;
    TCommAPI comm(loop, lib, settings);
    PbxDialogue dialogue(loop, comm);
    // The dialogue has to await an upload before the messages arrive. After the 42 end message it
    // stops awaiting, which is checked after the loop.
    dialogue.AwaitParamUpload();
    ParamReadBack readBack(db, settings, dialogue, nullptr);
    for (const Bytes& m : UploadMessages(p)) {
        // f.data points into m, which lives only for this pass of the loop; count is the full
        // message length.
        ReceivedFrame f;
        f.from = 1;
        f.count = static_cast<int>(m.size());
        f.data = m.data();
        auto msg = ParsePbxMessage(f);
        ASSERT_TRUE(msg.has_value()) << static_cast<int>(m[1]);
        // Each message reaches the dialogue before readBack, the same order the console's dispatch
        // uses.
        dialogue.OnAnswer(*msg);  // as the console's dispatch: the dialogue sees it first
        EXPECT_TRUE(readBack.Apply(*msg));
    }
    ASSERT_FALSE(dialogue.AwaitingParamUpload());
    // LastCommitOk confirms that readBack stored the upload once the end message had arrived.
    ASSERT_TRUE(readBack.LastCommitOk());

    auto one = [&](const std::string& sql) { return halvern::test::OneValue(db, sql); };
    const std::pair<const char*, const char*> expected[] = {
        {"select extno||recon||listenon from t_ext where eid=5", "50110"},
        {"select extno||recon||listenon from t_ext where eid=6", "50201"},
        {"select shortdial||groupidx||dialmode||linelimit||timelimit from t_ext where eid=3", "1群组3直拨限定线路07限时 07 Min"},
        {"select grade1||'/'||grade2 from t_ext where eid=3", "4-限制第三组字头/6-限制第五组字头"},
        {"select grade1||'/'||grade2 from t_ext where eid=4", "12-热线拨号/12-热线拨号"},
        {"select grade1||'/'||grade2 from t_ext where eid=7", "1-只许内部通话/1-只许内部通话"},
        {"select count(*) from t_ext where extno=cast(eid+8000 as text) and grade1='0-无限制' and recon=0", "235"},
        {"select group_concat(cid) from t_co where coon=0", "4,6,7,8"},
        {"select group_concat(cid) from t_co where recon=1", "2"},
        {"select groupidx||ipprefix||queueon||r_ext1||','||r_ext2||','||r_ext3 from t_co where cid=3", "7179518003,502,"},
        {"select zx_ext1 from t_co where cid=4", "501"},
        {"select group_concat(cid) from t_co where dutymode=1", "2"},
        {"select r_ext1||r_ext2||r_ext3||r_ext4||r_ext5 from t_co where cid=1", "8001800280038004"},
        {"select str1||'/'||str2 from t_setting where itemname='AUTO_DUTY'", "501/502"},
        {"select group_concat(header||funcode||len_s,' ') from (select * from t_number order by header)",
         "04 15 25 35 45 503 位长度 6310外线开始 7205外线开始 804 位长度 91"},
        {"select str1||str2 from t_setting where itemname='AUTO_KEY'", "11"},
        {"select r_ext1||','||r_ext2||','||r_ext3 from t_bindkey where keycode=2", "501,8003,"},
        {"select group_concat(ptype||':'||prefix) from (select * from t_limitprefix order by ptype)", "1:0086,3:168,10:123"},
        {"select str1||'/'||str2 from t_setting where itemname='FEE_MODE'", "1/30"},
        {"select str1 from t_setting where itemname='FLASH_TIME'", "900"},
        {"select str1||'-'||str2||'/'||str3 from t_setting where itemname='AUTO_TIME1'", "08:30-18:00/2"},
        {"select str1||'/'||str2 from t_setting where itemname='AUTO_DAY2'", "7/1"},
        {"select str1 from t_setting where itemname='AUTO_FAX'", "8003"},
    };
    // Each query is checked separately, so every mismatch is reported together with its SQL.
    for (auto [sql, want] : expected) EXPECT_EQ(one(sql), want) << sql;
}
