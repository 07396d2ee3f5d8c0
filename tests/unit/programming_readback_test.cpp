// The exchange's parameter read-back: parsing of the messages 0x2F..0x4E, 0x56, 0x6A, and
// their effect on the database copy through the console's dispatch, staged until the end
// of an upload.
#include <gtest/gtest.h>

#include "ConsoleTest.h"
#include "core/Settings.h"
#include "link/PbxDialogue.h"
#include "link/PbxMessages.h"
#include "link/UnitCommAPI.h"
#include "programming/ParamReadBack.h"
#include "programming/ParamUpload.h"

namespace halvern {
namespace {

using test::Bytes;

// Appends b to a copy of a; used to build bodies with long runs of zero bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Frames body between 0xFA and 0xFB and parses it as a frame from unit 1. r.data points into f,
// which lives until ParsePbxMessage has returned.
std::optional<PbxMessage> Parse(const Bytes& body) {
    Bytes f{0xFA};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0xFB);
    ReceivedFrame r;
    r.from = 1;
    r.count = static_cast<int>(f.size());
    r.data = f.data();
    return ParsePbxMessage(r);
}

TEST(ReadBackParseTest, DecodesNumbersPortsAndRefusesValuesOutOfRange) {
    // 0xA is the digit 0; a zero low nibble ends its byte.
    EXPECT_EQ(std::get<ExtNumberMsg>(Parse({0x30, 5, 0x8A, 0x15})->body).number, "8015");
    // A zero low nibble ends the number: 0x80 gives only 8, and 0x15 gives 1 and 5, so the result
    // is "815".
    EXPECT_EQ(std::get<ExtNumberMsg>(Parse({0x30, 5, 0x80, 0x15})->body).number, "815");
    // The same rule holds for 0x56: 0x6A gives 6 and 0, and 0x10 gives 1 before its zero nibble
    // ends the number, so the result is "601".
    EXPECT_EQ(std::get<ExtNumberMsg>(Parse({0x56, 240, 0x6A, 0x10})->body).number, "601");
    // A queued ring list: the first byte above 128 carries the flag and the port.
    auto ring = std::get<LinePortsMsg>(Parse({0x35, 3, 0x85, 7})->body);
    EXPECT_TRUE(ring.queued);
    EXPECT_EQ(ring.ports, (std::vector<int>{5, 7}));
    // A byte of exactly 128 is not above 128, so it stands as plain port 128 with no queue flag.
    auto plain = std::get<LinePortsMsg>(Parse({0x35, 3, 128, 7})->body);
    EXPECT_FALSE(plain.queued);
    EXPECT_EQ(plain.ports, (std::vector<int>{128, 7}));
    EXPECT_EQ(std::get<PortValueMsg>(Parse({0x41, 9, 0xF3})->body).value, 4);  // low nibble 3: line 4
    // Each of the 60 bytes after 0x37 holds four ports. 0x09 sets ports 0 and 3, and 0x08 in the
    // last byte sets 59×4+3 = 239.
    auto bitmap = std::get<PortBitmapMsg>(Parse(Bytes{0x37, 0x09} + Bytes(58, 0) + Bytes{0x08})->body);
    EXPECT_TRUE(bitmap.set[0] && bitmap.set[3] && bitmap.set[239]);
    EXPECT_FALSE(bitmap.set[1] || bitmap.set[238]);
    // 0x17, 0x9A and 0x90 give 1, 7, 9, 0 and 9; the final zero nibble ends the number, so the
    // prefix is "17909".
    EXPECT_EQ(std::get<IpPrefixMsg>(Parse({0x49, 2, 0x17, 0x9A, 0x90})->body).prefix, "17909");

    // None of these bodies may parse into a message. The last three hold nibbles that are not
    // digits.
    const Bytes ignored[] = {
        {0x30, 0, 0x81, 0x11},  {0x30, 241, 0x81, 0x11}, {0x31, 0, 0x11},        {0x34, 0, 0x11, 0x00},
        {0x34, 11, 0x11, 0x00}, {0x35, 17, 1},            {0x35, 1, 1, 241},      {0x36, 0, 1},
        {0x3D, 3, 5},           {0x3D, 1, 0},             {0x43, 10, 3},          {0x45, 24, 0, 8, 0, 1},
        {0x46, 8, 60, 8, 0, 1}, {0x47, 8, 1},             {0x49, 0, 0x11},        {0x4C, 10, 1},
        {0x4C, 1, 1, 0},        {0x4D, 0},                {0x4E, 3},              {0x3E},
        {0x30, 5, 0xFA, 0x3F},  {0x34, 1, 0x1B, 0x00},    {0x49, 1, 0x17, 0xC0}, // not digits
    };
    // The failure text shows the kind byte and the second byte, or 0 when there is no second byte.
    for (const auto& m : ignored) EXPECT_FALSE(Parse(m).has_value()) << int(m[0]) << " " << int(m.size() > 1 ? m[1] : 0);
}

struct ReadBackFixture : test::ConsoleTest {
    ReadBackFixture() : ConsoleTest(DateTime::FromParts(2026, 4, 1, 9, 0, 0)) {}
    void SetUp() override {
        ConsoleTest::SetUp();
        EXPECT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));  // no record upload
        StartConsole();
    }
    std::string One(const std::string& sql, const DbParams& p = {}) { return test::OneValue(*db, sql, p); }
    // Gives the stored values of one t_setting item.
    std::vector<std::string> Setting(const std::string& item) {
        std::vector<std::string> v;
        v = test::SettingItem(*db, item);
        return v;
    }
    // The dialogue must be told to await an upload before 0x2F arrives. Outside that wait, 0x2F
    // changes nothing, as the quiet messages show.
    void BeginUpload() {
        console->Dialogue().AwaitParamUpload();
        Msg({0x2F});
    }
};

TEST_F(ReadBackFixture, AnUploadIsStagedAndWrittenAtItsEnd) {
    // An earlier copy that differs from the factory values everywhere the upload touches.
    ASSERT_TRUE(db->Exec("update t_ext set grade1='3-限制第二组字头', recon=1 where eid<=10"));
    ASSERT_TRUE(db->Exec("insert into t_limitprefix(ptype,prefix) values (2,'0086')"));
    ASSERT_TRUE(WriteSettingItem(*db, "FLASH_TIME", {"1200"}));
    // The tables are dumped before the upload, so they can be compared while the upload is staged
    // as well as after it ends.
    const std::string before = test::DumpParamTables(*db);

    BeginUpload();
    EXPECT_TRUE(console->Dialogue().AckReceived());
    EXPECT_EQ(console->Dialogue().AckCode(), 1);
    Msg({0x30, 5, 0x8A, 0x15});     // port 5 is 8015
    Msg({0x30, 2, 0x61, 0x20});     // port 2 is 612
    Msg({0x31, 1, 0xA5});           // high nibble 10 overrides: both internal only
    Msg({0x31, 2, 0x35});           // class 2 code 3, class 1 code 5
    Msg({0x32, 3, 7});
    Msg({0x33, 3, 4});
    Msg({0x41, 3, 0x0F});
    Msg({0x34, 10, 0x16, 0x80});    // secret prefix 168
    Msg({0x34, 1, 0x1A, 0x00});     // prefix 10
    Msg({0x35, 2, 0x85, 2});        // line 2 queues ports 5 and 2
    Msg({0x36, 4, 5});
    Msg(Bytes{0x37, 0x01} + Bytes(59, 0));  // recording on port 1
    Msg(Bytes{0x39, 0x00, 0x02} + Bytes(58, 0));  // port 6 dials direct
    Msg({0x38, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    Msg({0x3A, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    Msg({0x3B, 0x01, 0, 0, 0x08});  // lines 1 and 16 out of service
    Msg({0x3C, 0x02, 0, 0, 0});     // line 2 computer duty
    Msg({0x3D, 1, 5});
    Msg({0x3D, 2, 2});
    Msg({0x3F, 0, 9, 9, 9, 9, 5, 9, 9, 3, 1});
    Msg({0x40, 38});
    Msg({0x43, 7, 3});
    Msg({0x45, 8, 0, 18, 30, 1});
    Msg({0x48, 7, 0});
    Msg({0x49, 3, 0x17, 0x9A, 0x90});
    Msg({0x4C, 2, 5, 2});
    Msg({0x4D, 5});
    Msg({0x4E, 2});
    Msg({0x6A, 1, 0});              // reversal charging
    // Nothing written before the end message: the earlier copy stays as it was.
    EXPECT_EQ(test::DumpParamTables(*db), before);
    EXPECT_TRUE(console->Dialogue().AwaitingParamUpload());
    // The board still shows port 5's earlier number 8005, not the staged 8015.
    EXPECT_EQ(console->Board().ExtNumberText(4), "8005");

    // The end message 0x42 writes everything staged to the tables and the board in one step.
    Msg({0x42});
    EXPECT_FALSE(console->Dialogue().AwaitingParamUpload());
    EXPECT_TRUE(console->ReadBack().LastCommitOk());
    EXPECT_EQ(One("select extno from t_ext where eid=5"), "8015");
    EXPECT_EQ(console->Board().ExtNumberText(4), "8015");
    EXPECT_EQ(console->Board().ExtNumberText(1), "612");
    EXPECT_EQ(One("select grade2||'/'||grade1 from t_ext where eid=1"), "1-只许内部通话/1-只许内部通话");
    EXPECT_EQ(One("select grade2||'/'||grade1 from t_ext where eid=2"), "4-限制第三组字头/6-限制第五组字头");
    // No class message came for port 3, so it returns to the factory value instead of keeping its
    // earlier class.
    EXPECT_EQ(One("select grade1 from t_ext where eid=3"), "0-无限制");  // factory value again
    EXPECT_EQ(One("select timelimit||'/'||groupidx||'/'||linelimit from t_ext where eid=3"), "限时 07 Min/群组4/限定线路16");
    // The earlier 2:0086 is gone. Only the prefixes that the upload reported remain.
    EXPECT_EQ(One("select group_concat(ptype||':'||prefix) from (select * from t_limitprefix order by ptype)"),
              "1:10,10:168");
    EXPECT_EQ(One("select queueon||r_ext1||','||r_ext2||','||r_ext3 from t_co where cid=2"), "18015,612,");
    // Lines without a reported ring list ring ports 1 to 4, by their new numbers.
    EXPECT_EQ(One("select r_ext1||','||r_ext2||','||r_ext4 from t_co where cid=1"), "8001,612,8004");
    EXPECT_EQ(One("select zx_ext1 from t_co where cid=4"), "8015");
    EXPECT_EQ(One("select group_concat(eid) from t_ext where recon=1"), "1");
    EXPECT_EQ(One("select group_concat(eid) from t_ext where dialmode='直拨'"), "6");
    EXPECT_EQ(One("select group_concat(groupidx) from (select groupidx from t_co order by cid)"),
              "1,2,3,0,0,0,0,0,0,0,0,0,0,0,0,9");
    EXPECT_EQ(One("select group_concat(cid) from t_co where recon=1"), "2,16");
    EXPECT_EQ(One("select group_concat(cid) from t_co where coon=0"), "1,16");
    EXPECT_EQ(One("select group_concat(cid) from t_co where dutymode=1"), "2");
    EXPECT_EQ(Setting("AUTO_DUTY")[0], "8015");
    EXPECT_EQ(Setting("AUTO_DUTY")[1], "612");
    EXPECT_EQ(One("select funcode||funtxt||len||'|'||len_s from t_number where header='8'"), "0分机号码3 位长度|3 位长度");
    EXPECT_EQ(One("select funcode||funtxt from t_number where header='5'"), "5暂停使用");
    EXPECT_EQ(One("select funcode||funtxt from t_number where header='1'"), "5暂停使用");  // value 9: unchanged
    EXPECT_EQ(One("select funcode||funtxt_s||len_s from t_number where header='7'"), "2第二出局码03外线开始");
    EXPECT_EQ(Setting("FLASH_TIME")[0], "760");
    EXPECT_EQ(Setting("AUTO_TIME1"), (std::vector<std::string>{"08:00", "18:30", "2", "", "", ""}));
    EXPECT_EQ(Setting("AUTO_TIME2")[2], "0");
    EXPECT_EQ(Setting("AUTO_DAY2"), (std::vector<std::string>{"7", "1", "", "", "", ""}));
    EXPECT_EQ(One("select ipprefix from t_co where cid=3"), "17909");
    // The board key copies the same new numbers, and its r_ext1_s matches r_ext1.
    EXPECT_EQ(One("select r_ext1||','||r_ext2||','||r_ext3||'|'||r_ext1_s from t_bindkey where keycode=2"), "8015,612,|8015");
    EXPECT_EQ(Setting("AUTO_FAX")[0], "8015");
    EXPECT_EQ(Setting("AUTO_KEY"), (std::vector<std::string>{"1", "0", "", "", "", ""}));
    // The 0x6A message with 1 and 0 leaves delayed charging off and stores "0" as the first
    // FEE_MODE value.
    EXPECT_FALSE(console->Settings().delayedCharging);
    EXPECT_EQ(Setting("FEE_MODE")[0], "0");
}

TEST_F(ReadBackFixture, OutsideAnUploadOnlyNumbersChargingAndTheEndAct) {
    ASSERT_TRUE(db->Exec("update t_co set r_ext1='',r_ext2='',r_ext3='',r_ext4='' where cid=3"));
    ASSERT_TRUE(db->Exec("update t_co set r_ext1='8009',r_ext2='',r_ext3='',r_ext4='' where cid=4"));
    const std::string before = test::DumpParamTables(*db);
    // Parameter messages without an upload change nothing.
    const Bytes quiet[] = {{0x2F}, {0x31, 1, 0x11}, {0x32, 1, 9}, {0x34, 1, 0x11, 0x00}, {0x35, 1, 5},
                           {0x3B, 0x0F, 0, 0, 0}, {0x3F, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {0x40, 50},
                           {0x45, 8, 0, 18, 30, 1}, {0x4C, 1, 5}, {0x4D, 5}, {0x4E, 1}};
    // None of these starts staging, because no upload is awaited.
    for (const auto& m : quiet) Msg(m);
    EXPECT_EQ(test::DumpParamTables(*db), before);
    EXPECT_FALSE(console->ReadBack().Staging());

    // The end message fills only empty ring lists, with the board's numbers of ports 1..4.
    console->Board().SetExtNumberText(1, "802");
    Msg({0x42});
    EXPECT_EQ(One("select r_ext1||','||r_ext2||','||r_ext3||','||r_ext4 from t_co where cid=3"), "8001,802,8003,8004");
    EXPECT_EQ(One("select r_ext1||','||r_ext2 from t_co where cid=4"), "8009,");
    // The fourteen lines other than 3 and 4 keep their existing 8001,8002 lists.
    EXPECT_EQ(One("select count(*) from t_co where r_ext1='8001' and r_ext2='8002'"), "14");

    // Numbers and the charging mode act at once.
    Msg({0x30, 5, 0x8A, 0x15});
    EXPECT_EQ(One("select extno from t_ext where eid=5"), "8015");
    EXPECT_EQ(console->Board().ExtNumberText(4), "8015");
    // Takes the sign-of-life count before the two messages that follow.
    const std::uint64_t life = console->Dialogue().SignsOfLife();
    Msg({0x56, 6, 0x80, 0x15});
    EXPECT_EQ(One("select extno from t_ext where eid=6"), "815");
    EXPECT_EQ(console->Dialogue().SignsOfLife(), life);  // 0x56 is no sign of life
    Msg({0x6A, 0, 25});
    EXPECT_TRUE(console->Settings().delayedCharging);
    EXPECT_EQ(Setting("FEE_MODE")[1], "25");
    // The 0x6A message counts as a sign of life, unlike 0x56.
    EXPECT_GT(console->Dialogue().SignsOfLife(), life);
    EXPECT_TRUE(console->Dialogue().LinkAlive());
}

TEST_F(ReadBackFixture, TheAttendantsTakeWhatTheUploadReports) {
    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        std::vector<std::string> stored;  // AUTO_DUTY str1, str2
    };
    const Case cases[] = {
        {"both reported", {{0x3D, 1, 5}, {0x3D, 2, 6}}, {"8005", "8006"}},
        // An upload starts from the factory state (ports 2 and 3 attend); a second one
        // reported without a first keeps that first one instead of emptying it.
        {"second only", {{0x3D, 2, 6}}, {"8002", "8006"}},
        {"none reported", {}, {"8002", "8003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // AUTO_DUTY is set to 8030 and 8031 before each case, to show that a finished upload never
        // keeps them.
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_DUTY", {"8030", "8031"}));
        BeginUpload();
        for (const Bytes& m : c.messages) Msg(m);
        Msg({0x42});
        ASSERT_TRUE(console->ReadBack().LastCommitOk());
        std::vector<std::string> v = Setting("AUTO_DUTY");
        // Only the first two stored values are compared; the item holds more than two.
        v.resize(2);
        EXPECT_EQ(v, c.stored);
    }
}

TEST_F(ReadBackFixture, AnUnfinishedUploadLeavesTheEarlierCopy) {
    ASSERT_TRUE(db->Exec("update t_ext set extno='6'||eid, timelimit='限时 05 Min'"));
    const std::string before = test::DumpParamTables(*db);
    BeginUpload();
    Msg({0x30, 1, 0x81, 0x11});
    Msg({0x32, 1, 9});
    Msg({0x3F, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    ASSERT_TRUE(console->ReadBack().Staging());
    // Discard drops what was staged, and CancelParamUpload ends the wait, as happens when an
    // upload is abandoned.
    console->ReadBack().Discard();
    console->Dialogue().CancelParamUpload();
    // What the dropped upload staged never arrives later: a stray end changes only empty
    // ring lists (there are none).
    Msg({0x42});
    EXPECT_EQ(test::DumpParamTables(*db), before);
    // The board was loaded when the console started, before the update to 6x numbers. It still
    // shows 8001, so neither the staged 8111 nor the late end message reached it.
    EXPECT_EQ(console->Board().ExtNumberText(0), "8001");
}

}  // namespace
}  // namespace halvern

// ------------------------------------------------------------------ the upload operation

namespace halvern {
namespace {

// When the upload request frame for "*034567#" is sent, the link counts it and delivers each body
// of reply, framed, starting 20 ms later and spaced replyGapMs apart. Any other frame goes to
// exchange.OnSend. When requestAck is non-zero, the link answers only with 0x23 and that code.
struct UploadFixture : test::ConsoleTest {
    UploadFixture() : ConsoleTest(DateTime::FromParts(2026, 4, 1, 9, 0, 0)) {}
    // What the exchange sends on the upload request, each after the one before.
    std::vector<test::Bytes> reply;
    int replyGapMs = 20;
    std::uint8_t requestAck = 0;  // 0: the start message answers the request; else 0x23 with it
    int uploadRequests = 0;

    void SetUp() override {
        ConsoleTest::SetUp();
        EXPECT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
        // Every port gets a 6x number and a restricted class, so a complete upload visibly
        // replaces them.
        ASSERT_TRUE(db->Exec("update t_ext set extno='6'||eid, grade1='3-限制第二组字头'"));
        StartConsole();
        const auto request = *BuildCommandFrame("*034567#");
        lib.onSend = [this, request](const test::SentFrame& f) {
            if (f.bytes != request) return exchange.OnSend(f);
            ++uploadRequests;
            if (requestAck) return lib.DeliverLater(20, 1, {0xFA, 0x23, requestAck, 0xFB});
            std::int64_t t = 20;
            for (const auto& body : reply) {
                test::Bytes frame{0xFA};
                frame.insert(frame.end(), body.begin(), body.end());
                frame.push_back(0xFB);
                lib.DeliverLater(t, 1, frame);
                t += replyGapMs;
            }
        };
    }
    // The upload runs on the test loop with the console's dialogue and read-back. Each progress
    // text is appended to progress.
    ParamUpload MakeUpload() {
        ParamUpload u(loop, console->Dialogue(), console->ReadBack());
        u.onProgress = [this](const std::string& t) { progress.push_back(t); };
        return u;
    }
    std::vector<std::string> progress;
};

TEST_F(UploadFixture, ACompleteUploadReplacesTheCopy) {
    reply = {{0x2F}, {0x30, 1, 0x81, 0x11}, {0x31, 1, 0x35}, {0x40, 40}, {0x42}};
    auto upload = MakeUpload();
    std::string message;
    EXPECT_TRUE(upload.Run(&message));
    EXPECT_EQ(message, "参数上传完毕");
    EXPECT_EQ(progress, (std::vector<std::string>{"正在请求交换机参数,请稍候...", "正在上传交换机参数,请稍候..."}));
    EXPECT_FALSE(console->Dialogue().AwaitingParamUpload());
    // Every port but port 1 goes back to number eid+8000 and class 0, which is 239 rows. Port 1
    // takes 8111 and the class from the 0x31 message.
    EXPECT_EQ(test::CountRows(*db, "t_ext", "extno=cast(eid+8000 as text) and grade1='0-无限制'"), 239);
    EXPECT_EQ(test::CountRows(*db, "t_ext", "eid=1 and extno='8111' and grade1='6-限制第五组字头'"), 1);
    // Board entry 1, which is port 2, now shows 8002 instead of 62.
    EXPECT_EQ(console->Board().ExtNumberText(1), "8002");
    EXPECT_EQ(uploadRequests, 1);
}

TEST_F(UploadFixture, AnUploadThatFallsSilentOrIsStoppedChangesNothing) {
    // The exchange starts and stops half way (no end message).
    reply = {{0x2F}, {0x30, 1, 0x81, 0x11}, {0x31, 1, 0x35}, {0x32, 2, 5}};
    const std::string before = test::DumpParamTables(*db);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "silent");
        auto upload = MakeUpload();
        const std::int64_t start = loop.ElapsedMs();
        // The stop request becomes true once more than 2 s of loop time have passed.
        if (stop) upload.stopRequested = [&] { return loop.ElapsedMs() - start > 2000; };
        // The board stays live during the wait: a call message is shown.
        lib.DeliverLater(1000, 1, {0xFA, 0x10, 7, 0xFB});
        std::string message;
        const Status ran = upload.Run(&message);
        const std::string& reason = ran.error();
        EXPECT_FALSE(ran);
        EXPECT_EQ(message, "上传参数失败!");
        EXPECT_FALSE(reason.empty());
        const std::int64_t took = loop.ElapsedMs() - start;
        if (stop) {
            EXPECT_LT(took, 3000);
        } else {
            // A silent upload gives up after 30 to 31 s of loop time.
            EXPECT_GE(took, 30000);
            EXPECT_LT(took, 31000);
        }
        EXPECT_EQ(console->Board().Ext(6).state, static_cast<int>(ExtState::OffHook));
        EXPECT_FALSE(console->Dialogue().AwaitingParamUpload());
        EXPECT_FALSE(console->ReadBack().Staging());
        EXPECT_EQ(test::DumpParamTables(*db), before);
        EXPECT_EQ(console->Board().ExtNumberText(0), "61");  // the earlier number, not the staged 8111
        // A late end message finds no upload: it changes nothing either.
        Msg({0x42});
        EXPECT_EQ(test::DumpParamTables(*db), before);
        // Entry 6 is put back to Free so the next pass starts from the same board.
        console->Board().SetExtState(6, ExtState::Free, "");
    }
}

TEST_F(UploadFixture, ARefusedRequestChangesNothing) {
    // The exchange answers the request with 0x23 and code 3 instead of starting. Only the first
    // progress text appears.
    requestAck = 3;
    const std::string before = test::DumpParamTables(*db);
    auto upload = MakeUpload();
    std::string message;
    EXPECT_FALSE(upload.Run(&message));
    EXPECT_EQ(message, "上传参数失败!");
    EXPECT_FALSE(console->Dialogue().AwaitingParamUpload());
    EXPECT_EQ(progress.size(), 1u);
    EXPECT_EQ(test::DumpParamTables(*db), before);
}

}  // namespace
}  // namespace halvern
