#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ConsoleTest.h"
#include "FakeCommLibrary.h"
#include "ScriptedExchange.h"
#include "TestSupport.h"
#include "console/ConsoleModel.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using Bytes = std::vector<std::uint8_t>;

namespace {
using test::ScriptedExchange;

struct ConsoleFixture : test::ConsoleTest {
    ConsoleFixture() : ConsoleTest(DateTime::FromParts(2026, 1, 5, 8, 0, 0)) {}
    std::vector<std::string> stored;

    void Create() {
        CreateConsole([this](ConsoleModel& c) {
            c.onBillStored = [this](const StoredBill& b) { stored.push_back(b.telno + "@" + b.calltime); };
        });
    }
    const std::string& Pane(Pane p) { return console->Panes().Text(p); }
    bool NormalOperation() { return console->AlarmTimer().Enabled() && console->Board().ClockTimer()->Enabled(); }
};
}  // namespace

TEST_F(ConsoleFixture, StartsUpWithoutStoredRecords) {
    EXPECT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
    Create();
    EXPECT_EQ(Pane(Pane::User), "用户：Operator");
    EXPECT_EQ(Pane(Pane::Com), "设备:UDP网络模式启动中...");
    EXPECT_EQ(Pane(Pane::Interface), "接口:停用");
    loop.Advance(1100);
    EXPECT_EQ(Pane(Pane::Com), "设备:UDP网络模式工作中...");
    loop.Advance(2000);
    EXPECT_TRUE(NormalOperation());
    EXPECT_EQ(Pane(Pane::Tips), "");
    EXPECT_EQ(exchange.uploadRequests, 0);
    // The clock and the charging mode were programmed: 2026-01-05 is a Monday.
    std::vector<std::string> cmds;
    for (const auto& f : lib.sent)
        if (f.bytes[1] == 0x23) cmds.push_back(ToHex(f.bytes));
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], "FE 23 0B 95 12 6A 1A 51 0C FB");  // *9512601051#
    EXPECT_EQ(cmds[1], "FE 23 0B 95 2A 8A A0 0C FB");     // *9520800#
    EXPECT_EQ(cmds[2], "FE 23 0B 85 A1 A0 0C FB");        // *85010#
    EXPECT_EQ(console->Board().Co(0).state, 1);
    EXPECT_EQ(console->Board().Ext(0).state, 7);
}

TEST_F(ConsoleFixture, ProbeRetriedEveryFiveSecondsAndStatesEverySecond) {
    exchange.answering = false;
    Create();
    loop.Advance(1000 + 2000);  // first probe and its 2 s wait
    EXPECT_EQ(exchange.probes, 1);
    loop.Advance(5000);
    EXPECT_EQ(exchange.probes, 2);
    loop.Advance(7000 * 3);
    EXPECT_EQ(exchange.probes, 5);
    EXPECT_EQ(Pane(Pane::Tips), "");
    // The exchange answers now, but not the state request: retried every second.
    exchange.answering = true;
    exchange.answerStates = false;
    loop.Advance(7000);
    EXPECT_EQ(Pane(Pane::Tips), "正在上传状态参数,请稍候...");
    int before = exchange.stateRequests;
    loop.Advance(3 * 3000);
    EXPECT_EQ(exchange.stateRequests - before, 3);  // 2 s wait + 1 s pause each
    EXPECT_FALSE(NormalOperation());
    exchange.answerStates = true;
    exchange.answerUpload = true;
    loop.Advance(10000);
    EXPECT_TRUE(NormalOperation());
}

TEST_F(ConsoleFixture, UploadIsTwoPhaseAndRepeatedAfterAnInterruption) {
    exchange.stored = {ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}),
                       ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x13, 0x80, 0xA1, 0x23, 0x45, 0x67}),
                       ScriptedExchange::Record(3, 1, 2, 0x12, 0x31, {0xA2, 0xA8, 0x76, 0x54, 0x32, 0x1A})};
    exchange.recordsToSendBeforeBreak = 2;  // the link breaks off after two records
    Create();
    loop.Advance(8000);
    EXPECT_EQ(exchange.uploadRequests, 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=0"), 2);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 0);
    EXPECT_TRUE(console->Dialogue().BillReceived());
    // During the upload the 20-second link check does not probe.
    int probes = exchange.probes;
    console->CheckLink();
    EXPECT_EQ(exchange.probes, probes);

    // The console starts again: the unconfirmed rows are dropped and all three come again.
    console->Shutdown();
    console.reset();
    exchange.recordsToSendBeforeBreak = -1;
    stored.clear();
    Create();
    loop.Advance(10000);
    EXPECT_EQ(exchange.confirms, 1);
    EXPECT_TRUE(NormalOperation());
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=0"), 0);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 3);
    EXPECT_EQ(stored.size(), 3u);
    // A record uploaded in January for a call on 31 December belongs to the year before.
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "calltime='2025-12-31 10:30:00' and calllen='02:00'"), 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "calltime='2026-01-04 10:30:00' and calllen='03:00'"), 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "telno='13801234567' and extno='8002'"), 1);
    EXPECT_FALSE(console->Dialogue().BillReceived());
    console->CheckLink();
    EXPECT_GT(exchange.probes, probes);  // probing again after the confirmation
}

TEST_F(ConsoleFixture, ThreeFailedLinkChecksShowTheFaultAndReconnectTcp) {
    EXPECT_TRUE(db->Exec("update t_setting set str6='1' where itemname='PBXCNT'"));
    Create();
    EXPECT_EQ(Pane(Pane::Com), "设备:TCP网络模式连接中...");
    lib.ConnectResult(true);
    loop.Advance(12000);
    EXPECT_EQ(Pane(Pane::Com), "设备:TCP网络模式工作中...");
    EXPECT_TRUE(NormalOperation());
    exchange.answering = false;
    lib.calls.clear();
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(console->CheckLink());
    EXPECT_EQ(Pane(Pane::Com), "设备:TCP网络模式工作中...");
    EXPECT_FALSE(console->CheckLink());
    EXPECT_EQ(Pane(Pane::Com), "设备:网络模式线路故障");
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"TCPDisconnect", "TCPConnect"}));
    // A connection that fails is tried again five seconds later.
    lib.calls.clear();
    lib.ConnectResult(false);
    loop.Advance(10);
    EXPECT_EQ(Pane(Pane::Com), "设备:TCP连接失败!");
    loop.Advance(5000);
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"TCPConnect"}));
}

TEST_F(ConsoleFixture, LinkTextsOfEachKind) {
    struct Case {
        const char* pbxcnt;  // str1..str6
        const char* iface;   // str1..str5
        int openResult;
        const char* com;
        const char* itf;
        int picture;
    } cases[] = {
        {"1|127.0.0.1|3|6000|1|0", "2|2|9600||6001", 1, "设备:COM3启动中...", "接口:COM2(9600,n,8,1)", 3},
        {"1|127.0.0.1|3|6000|1|0", "0|2|9600||6001", 0, "设备:COM3启动失败", "接口:停用", 4},
        {"0|127.0.0.1|1|6000|1|0", "1|2|9600||6001", 0, "设备:UDP绑定6000端口失败", "接口:TCP Port=6001", 4},
        {"0|127.0.0.1|1|6000|1|1", "3|2|9600|/tmp/host|6001", 0, "设备:TCP绑定6000端口失败", "接口:文件(/tmp/host)", 4},
    };
    for (const auto& c : cases) {
        auto p = Split(c.pbxcnt, '|');
        auto q = Split(c.iface, '|');
        WriteSettingItem(*db, "PBXCNT", p);
        WriteSettingItem(*db, "INTERFACE", {q[0], q[1], q[2], q[3], q[4], ""});
        lib.openSocketResult = lib.openComResult = c.openResult;
        Create();
        EXPECT_EQ(Pane(Pane::Com), c.com);
        EXPECT_EQ(console->Panes().Get(Pane::Com).picture, c.picture);
        EXPECT_EQ(Pane(Pane::Interface), c.itf);
        EXPECT_EQ(console->InitTimer().Enabled(), c.openResult != 0);
        console.reset();
    }
}

TEST_F(ConsoleFixture, ExchangeClockAndShutdown) {
    Create();
    lib.Deliver(1, {0xFA, 0x5F, 0x24, 0x03, 0x05, 0x17, 0x09, 0x30, 0xFB});
    loop.Advance(2);
    EXPECT_EQ(Pane(Pane::Clock), "2024年05月17日 09:30  三");
    size_t before = lib.sent.size();
    lib.Deliver(1, {0xFA, 0x5F, 0x00, 0x00, 0x05, 0x17, 0x09, 0x30, 0xFB});
    loop.Advance(200);
    EXPECT_EQ(Pane(Pane::Clock), "2024年05月17日 09:30  三");
    // The clock was programmed from the PC, and acknowledged: the decoder kept running.
    EXPECT_EQ(lib.sent.size(), before + 2);
    exchange.answering = false;
    std::int64_t start = loop.ElapsedMs();
    console->Shutdown();
    EXPECT_EQ(lib.CountSent(0x64), 3);
    EXPECT_EQ(loop.ElapsedMs() - start, 6000);
    EXPECT_TRUE(console->Comm().LinkClosing());
    EXPECT_FALSE(console->SendPbxCommand("*8011#"));
}

// An impossible clock report is shown as the exchange sent it (each field through its packed
// digits, an empty weekday outside 1..7) and reported as an event, never dropped silently.
TEST_F(ConsoleFixture, ImpossibleClockReportsAreShownAsSentAndReported) {
    Create();
    std::vector<std::string> events;
    console->onEvent = [&](const std::string& e) { events.push_back(e); };
    struct Case {
        Bytes fields;
        const char* shown;
    };
    const Case cases[] = {
        {{0x24, 0x03, 0x53, 0x61, 0x09, 0x30}, "2024年53月61日 09:30  三"},
        {{0x24, 0x03, 0x00, 0x17, 0x09, 0x30}, "2024年00月17日 09:30  三"},  // month 0
        {{0x23, 0x03, 0x02, 0x29, 0x09, 0x30}, "2023年02月29日 09:30  三"},  // 29 February 2023
        {{0x24, 0x03, 0x04, 0x31, 0x09, 0x30}, "2024年04月31日 09:30  三"},  // 31 April
        {{0x24, 0x03, 0x05, 0x17, 0x24, 0x30}, "2024年05月17日 24:30  三"},  // hour 24
        {{0x24, 0x03, 0x05, 0x17, 0x09, 0x60}, "2024年05月17日 09:60  三"},  // minute 60
        {{0x24, 0x03, 0x05, 0x1A, 0x09, 0x30}, "2024年05月20日 09:30  三"},  // not decimal: 1*10+10
        {{0x2B, 0x03, 0x05, 0x17, 0x09, 0x30}, "2031年05月17日 09:30  三"},  // year not decimal
        {{0x24, 0x09, 0x05, 0x17, 0x09, 0x30}, "2024年05月17日 09:30  "},    // weekday 9: none
        {{0x24, 0x00, 0x05, 0x17, 0x09, 0x30}, "2024年05月17日 09:30  "},    // weekday 0
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Bytes f{0xFA, 0x5F};
        f.insert(f.end(), cases[i].fields.begin(), cases[i].fields.end());
        f.push_back(0xFB);
        lib.Deliver(1, f);
        loop.Advance(2);
        EXPECT_EQ(Pane(Pane::Clock), cases[i].shown) << "case " << i;
        ASSERT_EQ(events.size(), i + 1) << "case " << i;
        EXPECT_EQ(events.back().rfind("交换机时钟无效(", 0), 0u) << events.back();
    }
    lib.Deliver(1, {0xFA, 0x5F, 0x24, 0x04, 0x02, 0x29, 0x23, 0x59, 0xFB});  // 29 February 2024 exists
    loop.Advance(2);
    EXPECT_EQ(Pane(Pane::Clock), "2024年02月29日 23:59  四");
    EXPECT_EQ(events.size(), std::size(cases));  // a valid report is no event
}

// A forged or impossible stored record is not a bill: its raw bytes go to the log of
// rejected records in the installation folder, the event is reported, and the upload goes
// on with the genuine records.
TEST_F(ConsoleFixture, StoredRecordsWithImpossibleFieldsAreRejectedAndLogged) {
    Bytes forged{0xFA, 0x62, 0x05, 0x03, 0x00, 0x07, 0xAA, 0x99, 0xCC, 0xDD};
    for (int i = 0; i < 15; ++i) forged.push_back(0x12);
    forged.push_back(0xFB);
    auto record = [](std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute, Bytes digits) {
        Bytes f{0xFA, 0x62, 0x05, 0x03, 0x00, 0x02, month, day, hour, minute};
        f.insert(f.end(), digits.begin(), digits.end());
        f.push_back(0xFB);
        return f;
    };
    const Bytes bad[] = {
        forged,
        record(0x13, 0x01, 0x10, 0x30, {0x87, 0x65}),                    // month 13
        record(0x02, 0x30, 0x10, 0x30, {0x87, 0x65}),                    // 30 February
        record(0x12, 0x01, 0x24, 0x30, {0x87, 0x65}),                    // hour 24
        record(0x12, 0x01, 0x10, 0x60, {0x87, 0x65}),                    // minute 60
        record(0x12, 0x01, 0x10, 0x30, {0x87, 0xD5}),                    // not a dialled digit
        record(0x12, 0x01, 0x10, 0x30, Bytes(13, 0x87)),                 // 26 digits
    };
    exchange.stored.push_back(ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}));
    for (const auto& b : bad) exchange.stored.push_back(b);
    exchange.stored.push_back(ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x87, 0x65, 0x43, 0x22}));
    std::vector<std::string> events;
    Create();
    console->installationFolder = test::TempFolder() + "/";
    console->onEvent = [&](const std::string& e) { events.push_back(e); };
    loop.Advance(10000);
    EXPECT_TRUE(NormalOperation());
    EXPECT_EQ(exchange.confirms, 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 2);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1 and telno in ('87654321','87654322')"), 2);
    EXPECT_EQ(console->RejectedRecords(), std::size(bad));
    std::ifstream log(console->RejectedRecordsPath());
    std::stringstream buffer;
    buffer << log.rdbuf();
    const std::string text = buffer.str();
    EXPECT_NE(text.find("FA 62 05 03 00 07 AA 99 CC DD 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 FB"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(std::size(bad)));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("话单无效"); }),
              static_cast<long>(std::size(bad)));
}

TEST_F(ConsoleFixture, RecordsAreReleasedOnlyAfterTheConsoleAskedForThem) {
    Create();
    loop.Advance(10000);
    ASSERT_TRUE(NormalOperation());
    int confirms = exchange.confirms;
    // The end of an upload the console did not ask for (another console's, before it
    // stopped) releases nothing.
    lib.Deliver(1, ScriptedExchange::Record(5, 1, 2, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}));
    lib.Deliver(1, {0xFA, 0x60, 0xFB});
    loop.Advance(5000);
    EXPECT_EQ(exchange.confirms, confirms);
    // New records reported later are asked for before they are released.
    exchange.stored = {ScriptedExchange::Record(6, 2, 1, 0x01, 0x05, {0x87, 0x65, 0x43, 0x22})};
    int requests = exchange.uploadRequests;
    lib.Deliver(1, {0xFA, 0x76, 0xFB});
    loop.Advance(5000);
    EXPECT_EQ(exchange.uploadRequests, requests + 1);
    EXPECT_EQ(exchange.confirms, confirms + 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1 and extno='8006'"), 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "extno='8005'"), 0);  // the stray record was dropped
}

TEST_F(ConsoleFixture, AnUploadThatLostARecordIsAskedForAgain) {
    for (int i = 0; i < 60; ++i)
        exchange.stored.push_back(ScriptedExchange::Record(i + 1, 1, 1, 0x01, 0x02, {0x87, 0x65, 0x43, 0x21}));
    exchange.answerUpload = false;
    Create();
    while (exchange.uploadRequests == 0) loop.Advance(100);
    // A burst larger than the upload ring (filled up with ends of the upload, which cost
    // nothing to decode): on UDP, what the ring cannot take is lost, counted and reported.
    std::vector<std::string> events;
    console->onEvent = [&](const std::string& e) { events.push_back(e); };
    for (const auto& r : exchange.stored) lib.Deliver(1, r);
    for (int i = 0; i < kUploadRingSlots; ++i) lib.Deliver(1, {0xFA, 0x60, 0xFB});
    EXPECT_GT(console->Comm().DroppedFrames(), 0u);
    exchange.answerUpload = true;  // the next request is answered at the exchange's pace
    loop.Advance(20000);
    EXPECT_EQ(exchange.uploadRequests, 2);
    EXPECT_EQ(exchange.confirms, 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 60);
    EXPECT_TRUE(NormalOperation());
    auto said = [&](const std::string& part) {
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(said("接收队列已满"));
    EXPECT_TRUE(said("重新上传"));
}

// 2,000 stored records in one burst, as an exchange on a LAN sends them: every one is stored
// once and released in one upload, and a call's progress that arrives behind the burst
// reaches the board at once instead of waiting for the upload to be stored.
TEST_F(ConsoleFixture, ABurstOfStoredRecordsLosesNothingAndDoesNotHoldBackLiveCalls) {
    constexpr int kRecords = 2000;
    for (int i = 0; i < kRecords; ++i)
        exchange.stored.push_back(ScriptedExchange::Record(i % 240 + 1, i % 16 + 1, i % 9 + 1, 0x01,
                                                           static_cast<std::uint8_t>(0x01 + i % 4),
                                                           {0x87, 0x65, 0x43, static_cast<std::uint8_t>(0x11 + i % 8)}));
    exchange.answerUpload = false;
    Create();
    while (exchange.uploadRequests == 0) loop.Advance(100);
    const int before = console->Board().Ext(199).state;
    for (const auto& r : exchange.stored) lib.Deliver(1, r);
    lib.Deliver(1, {0xFA, 0x60, 0xFB});
    lib.Deliver(1, {0xFA, 0x10, 200, 0xFB});  // extension port 200 goes off hook
    loop.Advance(2);
    EXPECT_NE(console->Board().Ext(199).state, before);
    EXPECT_LT(test::CountRows(*db, "t_callbill"), kRecords);  // the upload is still being stored
    exchange.answerUpload = true;
    loop.Advance(20000);
    EXPECT_EQ(console->Comm().DroppedFrames(), 0u);
    EXPECT_EQ(exchange.uploadRequests, 1);
    EXPECT_EQ(exchange.confirms, 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), kRecords);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), kRecords);
    EXPECT_TRUE(NormalOperation());
}

// The end of an upload lost on the way: after a few seconds without a record the upload is
// asked for again from the start (said in the tips pane), and nothing is stored twice.
TEST_F(ConsoleFixture, AnUploadWhoseEndIsLostIsAskedForAgainAfterSilence) {
    exchange.stored = {ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}),
                       ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x87, 0x65, 0x43, 0x22}),
                       ScriptedExchange::Record(3, 1, 2, 0x01, 0x02, {0x87, 0x65, 0x43, 0x23})};
    exchange.endsToLose = 1;
    Create();
    while (exchange.uploadRequests == 0) loop.Advance(100);
    loop.Advance(4000);  // records in, then silence: not yet a stall
    EXPECT_EQ(exchange.uploadRequests, 1);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=0"), 3);
    EXPECT_EQ(Pane(Pane::Tips), "正在上传话单,请稍候...");
    while (console->UploadRestarts() == 0 && loop.ElapsedMs() < 60000) loop.Advance(100);
    EXPECT_EQ(Pane(Pane::Tips), "话单上传中断,正在重新上传,请稍候...");
    loop.Advance(10000);
    EXPECT_EQ(exchange.uploadRequests, 2);
    EXPECT_EQ(exchange.confirms, 1);
    EXPECT_EQ(console->UploadRestarts(), 1u);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 3);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 3);
    EXPECT_EQ(stored.size(), 6u);  // each record stored once per upload, the first copies dropped
    EXPECT_TRUE(exchange.stored.empty());
    EXPECT_EQ(Pane(Pane::Tips), "");
    EXPECT_TRUE(NormalOperation());
}

// Settling after a release that may or may not have happened goes by the order of the
// upload: two genuine identical calls are both kept.
TEST_F(ConsoleFixture, SettlingAfterAnUnheardReleaseKeepsIdenticalCalls) {
    const Bytes x = ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21});
    const Bytes y = ScriptedExchange::Record(2, 2, 1, 0x01, 0x04, {0x87, 0x65, 0x43, 0x22});
    const Bytes z = ScriptedExchange::Record(3, 3, 2, 0x01, 0x04, {0x87, 0x65, 0x43, 0x23});
    struct Case {
        const char* name;
        bool reaches;                // the exchange got the release and forgot X and Y
        std::vector<Bytes> since;    // calls the exchange stored while the console was away
        int rows;                    // bills after the next upload
    } cases[] = {{"released, then a call identical to X", true, {x}, 3},
                 {"not released, then a new call", false, {z}, 3},
                 {"not released, then a call identical to X", false, {x}, 3},
                 {"released, nothing since", true, {}, 2}};
    for (const auto& c : cases) {
        EXPECT_TRUE(db->Exec("delete from t_callbill"));
        exchange.stored = {x, y};
        exchange.releaseReaches = c.reaches;
        exchange.releaseAnswered = false;
        Create();
        loop.Advance(10000);
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=2"), 2) << c.name;  // marked, release unheard
        console.reset();  // stopped while its rows are still marked
        for (const auto& b : c.since) exchange.stored.push_back(b);
        exchange.releaseReaches = exchange.releaseAnswered = true;
        Create();
        loop.Advance(10000);
        EXPECT_TRUE(NormalOperation()) << c.name;
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), c.rows) << c.name;
        EXPECT_EQ(test::CountRows(*db, "t_callbill"), c.rows) << c.name;
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "telno='87654321'"), c.since == std::vector<Bytes>{x} ? 2 : 1)
            << c.name;
        console.reset();
    }
}

TEST_F(ConsoleFixture, AConsoleStoppedAroundTheReleaseNeitherLosesNorDoublesRecords) {
    struct Case {
        const char* name;
        bool reaches;  // the exchange got the release and forgot the records
    } cases[] = {{"released, answer lost", true}, {"release lost", false}};
    for (const auto& c : cases) {
        EXPECT_TRUE(db->Exec("delete from t_callbill"));
        exchange.stored = {ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}),
                           ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x87, 0x65, 0x43, 0x22}),
                           ScriptedExchange::Record(3, 1, 2, 0x01, 0x02, {0x87, 0x65, 0x43, 0x23})};
        exchange.releaseReaches = c.reaches;
        exchange.releaseAnswered = false;
        Create();
        loop.Advance(10000);
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 0) << c.name;  // never confirmed
        console.reset();  // the console stops without its shutdown
        exchange.releaseReaches = exchange.releaseAnswered = true;
        Create();
        loop.Advance(10000);
        EXPECT_TRUE(NormalOperation()) << c.name;
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 3) << c.name;
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid<>1"), 0) << c.name;
        EXPECT_TRUE(exchange.stored.empty()) << c.name;
        console.reset();
    }
}

// An uploaded record that cannot be stored holds back the release: the exchange keeps every
// record until the console has stored them all, and none is stored twice.
TEST_F(ConsoleFixture, NoRecordIsReleasedWhileOneWaitsToBeStored) {
    exchange.stored = {ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}),
                       ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x87, 0x65, 0x43, 0x22}),
                       ScriptedExchange::Record(3, 1, 2, 0x01, 0x02, {0x87, 0x65, 0x43, 0x23})};
    ASSERT_TRUE(db->Exec("create temp trigger full before insert on t_callbill when new.telno='87654322' "
                         "begin select raise(abort, 'database or disk is full'); end"));
    Create();
    loop.Advance(10000);
    // The record that fails and the one behind it wait, in the order of the upload.
    EXPECT_EQ(console->Records().Pending(), 2u);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 1);
    EXPECT_EQ(exchange.confirms, 0);
    EXPECT_FALSE(exchange.stored.empty());
    EXPECT_FALSE(NormalOperation());
    EXPECT_EQ(db->Connection().LastError(), "database or disk is full");

    ASSERT_TRUE(db->Exec("drop trigger full"));
    loop.Advance(10000);
    EXPECT_EQ(console->Records().Pending(), 0u);
    EXPECT_EQ(exchange.confirms, 1);
    EXPECT_TRUE(exchange.stored.empty());
    EXPECT_TRUE(NormalOperation());
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1"), 3);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 3);
    EXPECT_EQ(stored.size(), 3u);
}

// A call that ends while an upload burst is being stored is committed on its own, not in
// the upload's batch transaction (a batch that fails to commit is uploaded again, and would
// take the live call's record with it).
TEST_F(ConsoleFixture, ALiveCallEndingDuringAnUploadBurstIsCommittedOnItsOwn) {
    for (int i = 0; i < 40; ++i)
        exchange.stored.push_back(ScriptedExchange::Record(i + 1, 1, 1, 0x01, 0x02, {0x87, 0x65, 0x43, 0x21}));
    exchange.answerUpload = false;
    Create();
    while (exchange.uploadRequests == 0) loop.Advance(100);
    // An outgoing call on line 5 from port 9, answered.
    lib.Deliver(1, {0xFA, 0x15, 9, 5, 0xFB});
    for (std::uint8_t d : {8, 8, 0x0A, 0x0A, 1, 2, 3, 4}) lib.Deliver(1, {0xFA, 0x16, 5, d, 0xFB});
    lib.Deliver(1, {0xFA, 0x61, 5, 0xFB});
    loop.Advance(65000);
    int uploaded = 0, live = 0;
    bool liveInTransaction = true;
    console->onBillStored = [&](const StoredBill& b) {
        if (!b.valid && ++uploaded == 10) lib.Deliver(1, {0xFA, 0x17, 5, 0xFB});  // released mid-burst
        if (b.valid) {
            ++live;
            liveInTransaction = db->InTransaction();
        }
    };
    for (const auto& r : exchange.stored) lib.Deliver(1, r);
    loop.Advance(2);
    ASSERT_EQ(live, 1);
    EXPECT_FALSE(liveInTransaction);
    EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid=1 and telno='88001234'"), 1);
}

// The wait of a command-line task for the start-up ends: at once when the exchange keeps
// silent for the answer limit, at the ready limit when it answers but the start-up does not
// end, and as soon as the console reaches normal operation.
TEST_F(ConsoleFixture, TheWaitForTheStartUpIsBounded) {
    exchange.answering = false;
    Create();
    std::uint32_t start = loop.TickCount();
    EXPECT_EQ(WaitForNormalOperation(*console, loop, {}, 30000, 120000), StartupWait::NoAnswer);
    EXPECT_GE(loop.TickCount() - start, 30000u);
    EXPECT_LE(loop.TickCount() - start, 31000u);
    EXPECT_NE(StartupWaitText(StartupWait::NoAnswer, 30000, 120000).find("did not answer within 30 s"),
              std::string::npos);

    // It answers from now on: the start-up goes on (probes are repeated every 5 s).
    exchange.answering = true;
    start = loop.TickCount();
    EXPECT_EQ(WaitForNormalOperation(*console, loop, {}, 30000, 120000), StartupWait::Ready);
    EXPECT_LE(loop.TickCount() - start, 10000u);
    EXPECT_TRUE(NormalOperation());
}

TEST_F(ConsoleFixture, AnAnsweringExchangeThatNeverFinishesTheStartUpEndsAtTheReadyLimit) {
    exchange.answerStates = false;  // the probe is answered, the line states never come
    bool stop = false;
    Create();
    std::uint32_t start = loop.TickCount();
    EXPECT_EQ(WaitForNormalOperation(
                  *console, loop, [&stop] { return stop; }, 30000, 120000),
              StartupWait::NotReady);
    EXPECT_GE(loop.TickCount() - start, 120000u);
    EXPECT_LE(loop.TickCount() - start, 121000u);
    stop = true;
    start = loop.TickCount();
    EXPECT_EQ(WaitForNormalOperation(
                  *console, loop, [&stop] { return stop; }, 30000, 120000),
              StartupWait::Stopped);
    EXPECT_LT(loop.TickCount() - start, 100u);
}
