// Whole calls as the exchange sends them, through the console: board, line records,
// rating, the stored row and the deposit debit.
#include <gtest/gtest.h>

#include "ConsoleTest.h"
#include "FakeCommLibrary.h"
#include "ScriptedExchange.h"
#include "TestSupport.h"
#include "console/ConsoleModel.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using test::Bytes;

namespace {
struct CallsFixture : test::ConsoleTest {
    CallsFixture() : ConsoleTest(DateTime::FromParts(2026, 3, 2, 14, 0, 0)) {}

    void SetUp() override {
        ConsoleTest::SetUp();
        // A fixed rate for local numbers: 180 s for 0.20, then 0.10 a started minute.
        EXPECT_TRUE(db->Exec("delete from t_rate"));
        EXPECT_TRUE(db->Exec("insert into t_rate (spname,spcode,prefix,typename,numtype,base_s,base_f,time_s,time_f,plus) "
                 "values ('0-不限',0,'8%','3-本地',3,180,2000,60,1000,500)"));
        EXPECT_TRUE(db->Exec("update t_setting set str1='0' where itemname='FEE_MODE'"));
        EXPECT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
        EXPECT_TRUE(db->Exec("update t_ext set deposited=1, balance=100000, username='Room 8001' where eid=1"));
        StartConsole();
    }
    void Dial(int line, const std::string& digits) {
        for (char c : digits) Msg({0x16, static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(c == '0' ? 10 : c - '0')});
    }
    DataSet LastBill() {
        DataSet ds;
        EXPECT_TRUE(db->OpenSnapshot("select * from t_callbill order by bid desc limit 1", &ds));
        return ds;
    }
};
}  // namespace

TEST_F(CallsFixture, AnsweredOutgoingCallIsStoredPricedAndDebited) {
    Msg({0x10, 1});
    Msg({0x15, 1, 1});
    Dial(1, "87654321");
    EXPECT_EQ(console->Board().Co(0).info[3], "归属地：福建省福州市");
    Msg({0x61, 1});
    loop.Advance(241 * 1000 + 500);
    Msg({0x17, 1});
    Msg({0x13, 1});
    DataSet b = LastBill();
    ASSERT_FALSE(b.Eof());
    EXPECT_EQ(b.FieldByName("telno").AsString(), "87654321");
    EXPECT_EQ(b.FieldByName("extno").AsString(), "8001");
    EXPECT_EQ(b.FieldByName("username").AsString(), "Room 8001");
    EXPECT_EQ(b.FieldByName("co").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("ext").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("numtype").AsInteger(), 3);
    EXPECT_EQ(b.FieldByName("calltype").AsInteger(), 0);
    EXPECT_EQ(b.FieldByName("calllen").AsString(), "04:01");
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Money::Parse("0.40"));
    EXPECT_EQ(b.FieldByName("plus").AsMoney(), Money::Parse("0.05"));
    EXPECT_EQ(b.FieldByName("valid").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("calltime").AsString(), "2026-03-02 14:00:05");
    DataSet e;
    EXPECT_TRUE(db->OpenSnapshot("select balance from t_ext where eid=1", &e));
    EXPECT_EQ(e.FieldByName("balance").AsMoney(), Money::Parse("9.55"));
    EXPECT_EQ(console->Board().Ext(0).state, 7);
    EXPECT_EQ(console->Board().Co(0).state, 1);
}

TEST_F(CallsFixture, UnansweredCallsLeaveNoOutgoingRecordButIncomingOnesAreKept) {
    Msg({0x15, 2, 3});
    Dial(3, "8765432");
    Msg({0x17, 3});
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 0);

    Msg({0x18, 4, 1, 3, 9, 10, 10, 1, 2, 3, 4, 5, 6, 7});
    Msg({0x1A, 3, 4, 0xF3, 0x13, 0x9A, 0xA1, 0x23, 0x45, 0x67});
    loop.Advance(20000);
    Msg({0x17, 4});
    DataSet b = LastBill();
    ASSERT_FALSE(b.Eof());
    EXPECT_EQ(b.FieldByName("calltype").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("ext").AsInteger(), 0);
    EXPECT_EQ(b.FieldByName("noansweridx").AsInteger(), 2);
    EXPECT_EQ(b.FieldByName("noanswerextno").AsString(), "8003无接听");
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Money());
    EXPECT_EQ(b.FieldByName("telno").AsString(), "139001234567");
}

TEST_F(CallsFixture, ShortDepositCutsTheExtensionOffDuringTheCall) {
    EXPECT_TRUE(db->Exec("update t_ext set balance=2500 where eid=1"));  // 0.25
    EXPECT_TRUE(db->Exec("update t_setting set str1='1' where itemname='DEPOSIT_ON'"));
    EXPECT_TRUE(LoadSettings(*db, console->Settings()));
    Msg({0x15, 1, 1});
    Dial(1, "87654321");
    loop.Advance(10);
    EXPECT_EQ(lib.CountSent(0x24), 0);  // 0.20 + 0.05 for 35 s: still covered
    Msg({0x61, 1});
    loop.Advance(140 * 1000);  // at 140 s the check prices 175 s: 0.20 + 0.05, still covered
    EXPECT_EQ(lib.CountSent(0x24), 0);
    loop.Advance(20 * 1000);  // at 150 s it prices 185 s: 0.30 + 0.05
    ASSERT_GE(lib.CountSent(0x24), 1);
    for (const auto& f : lib.sent)
        if (f.bytes[1] == 0x24) {
            EXPECT_EQ(f.bytes, (Bytes{0xFE, 0x24, 1, 0xFB}));
        }
    Msg({0x24, 1});  // the exchange will end the call: no further checks
    size_t n = static_cast<size_t>(lib.CountSent(0x24));
    loop.Advance(30000);
    EXPECT_EQ(static_cast<size_t>(lib.CountSent(0x24)), n);
}

// The database fails under a live call: the record waits, the operator is told, and once
// the database accepts writes again the record is stored and debited exactly once.
TEST_F(CallsFixture, RecordOfACallWhileTheDatabaseFailsIsStoredOnceItRecovers) {
    std::vector<std::string> events;
    console->onEvent = [&](const std::string& e) { events.push_back(e); };
    ASSERT_TRUE(db->Exec("create temp trigger full before insert on t_callbill "
                         "begin select raise(abort, 'database or disk is full'); end"));
    Msg({0x15, 1, 1});
    Dial(1, "87654321");
    Msg({0x61, 1});
    loop.Advance(241 * 1000 + 500);
    Msg({0x17, 1});
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 0);
    EXPECT_EQ(console->Records().Pending(), 1u);
    EXPECT_EQ(console->Panes().Text(Pane::Tips), "1条话单未能保存,正在重试...");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().rfind("数据库错误:database or disk is full", 0), 0u) << events.front();
    loop.Advance(10000);  // still failing: retried, kept
    EXPECT_EQ(console->Records().Pending(), 1u);

    ASSERT_TRUE(db->Exec("drop trigger full"));
    loop.Advance(3000);
    EXPECT_EQ(console->Records().Pending(), 0u);
    EXPECT_EQ(console->Panes().Text(Pane::Tips), "");
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 1);
    DataSet b = LastBill();
    EXPECT_EQ(b.FieldByName("telno").AsString(), "87654321");
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Money::Parse("0.40"));
    EXPECT_EQ(test::CountRows(*db, "t_ext", "eid=1 and balance=100000-4000-500"), 1);
    loop.Advance(10000);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 1);
}

// Every call on a line starts empty: a short number (never classified while it is dialled,
// it is too short to tell its area) is classified at its release, and its record carries
// its own type and city, never those of the line's previous call.
TEST_F(CallsFixture, EachRecordCarriesItsOwnNumberTypeAndCity) {
    struct Call {
        int line;
        const char* number;
        int type;
        const char* city;
    };
    // A short number is local, with the console's own city, as any local number.
    const Call calls[] = {
        {2, "02088001234", 4, "广东省广州市"},    // national
        {2, "10086", 3, "福建省福州市"},          // short, after a national number on the same line
        {3, "0012125551234", 6, "福建省福州市"},  // international
        {3, "110", 3, "福建省福州市"},            // short, after an international number
        {4, "13912345678", 4, "江苏省常州市"},    // a mobile number of another area
        {4, "119", 3, "福建省福州市"},            // short, after a mobile number
        {5, "95588", 3, "福建省福州市"},          // short, on a fresh line
        {6, "95588", 3, "福建省福州市"},
        {6, "87654321", 3, "福建省福州市"},  // a long local number after a short one
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(std::to_string(c.line) + " " + c.number);
        Msg({0x15, 1, static_cast<std::uint8_t>(c.line)});
        Dial(c.line, c.number);
        Msg({0x61, static_cast<std::uint8_t>(c.line)});
        loop.Advance(30 * 1000);
        Msg({0x17, static_cast<std::uint8_t>(c.line)});
        Msg({0x13, 1});
        DataSet b = LastBill();
        ASSERT_FALSE(b.Eof());
        EXPECT_EQ(b.FieldByName("telno").AsString(), c.number);
        EXPECT_EQ(b.FieldByName("co").AsInteger(), c.line);
        EXPECT_EQ(b.FieldByName("numtype").AsInteger(), c.type);
        EXPECT_EQ(b.FieldByName("city").AsString(), c.city);
    }
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), static_cast<long long>(std::size(calls)));
}
