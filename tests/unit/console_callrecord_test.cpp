// Call records at release (stored, debited, forwarded) and the deposit check.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "TestSupport.h"
#include "billing/CallRecords.h"
#include "billing/LiveCall.h"
#include "billing/NumberRating.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "deposits/CheckDeposit.h"

using namespace halvern;

namespace {

Money Yuan(const char* text) { return *Money::Parse(text); }

struct Forwarded {
    int channel;
    std::string number;
    int co;
    Money cost, plus;
};

// The calls on the CO lines, as the call tracker holds them.
using Calls = std::array<LiveCall, kCoLines>;

// What the call tracker does at the release of CO line `line`.
void ReleaseLine(Calls& calls, CallRecords& records, int line) {
    LiveCall& r = calls[static_cast<size_t>(line)];
    if (auto c = r.Release(line); c && records.RecordCall(*c, true)) r.Recorded();
}

class CallRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        // One rate for every number beginning with 8: 180 s at 0.20, then 0.10 a minute,
        // 0.05 surcharge; and a rate without a step period for 9.
        ASSERT_TRUE(db.ExecBatch(std::vector<std::string>{
            "delete from t_rate",
            "insert into t_rate (spcode, prefix, base_s, base_f, time_s, time_f, plus) values "
            "(0, '8%', 180, 2000, 60, 1000, 500), (0, '9%', 60, 3000, 0, 0, 0)",
            "update t_ext set deposited = 1, balance = 100000 where eid in (5, 8)"}));
        settings.storeOutgoing = settings.storeIncoming = true;
        settings.hostMode = HostMode::Tcp;
        settings.forwardOutgoing = true;
        records.forwardBill = [this](int ch, const CallRecord& r, Money cost, Money plus) {
            forwarded.push_back({ch, r.number, r.coIndex, cost, plus});
        };
        records.onStored = [this](const StoredBill& b) { stored.push_back(b); };
    }
    // An answered outgoing call on CO line 3 from port 8.
    LiveCall& Line(int line) { return calls[static_cast<size_t>(line)]; }
    LiveCall& Outgoing(const std::string& number, int seconds, int line = 2) {
        LiveCall& r = Line(line);
        r = LiveCall{};
        r.billArmed = r.billDue = true;
        r.extIndex = 7;
        r.extNo = "8008";
        r.userName = "301房";
        r.number = number;
        r.seconds = seconds;
        r.durationText = DurationText(seconds);
        r.callTime = "2024-03-05 08:09:10";
        r.numType = 3;
        r.city = "福建省福州市";
        return r;
    }
    LiveCall& Incoming(const std::string& number, int line = 4) {
        LiveCall& r = Line(line);
        r = LiveCall{};
        r.billArmed = r.billDue = r.incoming = true;
        r.extIndex = -1;
        r.number = number;
        r.callTime = "2024-03-05 09:00:00";
        r.durationText = "00:00";
        r.unanswered = true;
        r.rungPorts.fill(-1);
        return r;
    }
    void Release(int line) { ReleaseLine(calls, records, line); }
    Money Balance(int eid) {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select balance from t_ext where eid = ?", &ds, {eid}));
        return ds.Field(0).AsMoney();
    }
    long long Bills() { return test::CountRows(db, "t_callbill"); }
    DataSet LastBill() {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select * from t_callbill order by bid desc limit 1", &ds));
        return ds;
    }

    DbConnection conn;
    TMyAccess db{conn};
    TDbSetting settings;
    BoardModel board;
    Calls calls;
    NumberRating rating{db, settings};
    CallRecords records{db, settings, rating, [this](int p) { return board.ExtNumberText(p); }};
    DepositCheck deposits{db, settings, [this](int l) { return Line(l).SoFar(l); }, rating};
    std::vector<Forwarded> forwarded;
    std::vector<StoredBill> stored;
};

TEST_F(CallRecordTest, AnsweredOutgoingCallIsStoredDebitedAndForwarded) {
    Outgoing("88001234", 0);
    Release(2);
    ASSERT_EQ(Bills(), 1);
    DataSet b = LastBill();
    EXPECT_EQ(b.FieldByName("valid").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("account").AsInteger(), 0);
    EXPECT_EQ(b.FieldByName("co").AsInteger(), 3);
    EXPECT_EQ(b.FieldByName("ext").AsInteger(), 8);
    EXPECT_EQ(b.FieldByName("extno").AsString(), "8008");
    EXPECT_EQ(b.FieldByName("username").AsString(), "301房");
    EXPECT_EQ(b.FieldByName("telno").AsString(), "88001234");
    EXPECT_EQ(b.FieldByName("city").AsString(), "福建省福州市");
    EXPECT_EQ(b.FieldByName("numtype").AsInteger(), 3);
    EXPECT_EQ(b.FieldByName("calltype").AsInteger(), 0);
    EXPECT_EQ(b.FieldByName("calltime").AsString(), "2024-03-05 08:09:10");
    EXPECT_EQ(b.FieldByName("calllen").AsString(), "00:00");
    // A call of 0 seconds pays the basic charge; the surcharge is kept apart.
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Yuan("0.20"));
    EXPECT_EQ(b.FieldByName("plus").AsMoney(), Yuan("0.05"));
    EXPECT_EQ(b.FieldByName("noansweridx").AsInteger(), -1);
    EXPECT_EQ(b.FieldByName("noanswerextno").AsString(), "");
    EXPECT_EQ(Balance(8), Yuan("10") - Yuan("0.25"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].bid, b.FieldByName("bid").AsInt64());
    EXPECT_EQ(stored[0].cost, Yuan("0.20"));
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].channel, 3);
    EXPECT_EQ(forwarded[0].number, "88001234");
    EXPECT_EQ(forwarded[0].co, 2);
    EXPECT_EQ(forwarded[0].cost + forwarded[0].plus, Yuan("0.25"));
    // The record is consumed: the number is cleared, a second release makes nothing.
    EXPECT_EQ(Line(2).number, "");
    EXPECT_FALSE(Line(2).billDue);
    EXPECT_FALSE(Line(2).billArmed);
    Release(2);
    EXPECT_EQ(Bills(), 1);
}

TEST_F(CallRecordTest, CallsWithoutRecord) {
    // Released before it was taken as answered.
    LiveCall& r = Outgoing("88001234", 30);
    r.billDue = false;
    Release(2);
    EXPECT_EQ(r.number, "88001234");
    EXPECT_TRUE(r.billArmed);
    // Answered but nothing dialled.
    LiveCall& e = Outgoing("", 30, 5);
    Release(5);
    EXPECT_FALSE(e.billDue);
    EXPECT_EQ(Bills(), 0);
    EXPECT_TRUE(forwarded.empty());
    EXPECT_EQ(Balance(8), Yuan("10"));
    // Neither stored nor forwarded (host mode 0 never forwards): the number stays.
    settings.storeOutgoing = false;
    settings.forwardOutgoing = true;
    settings.hostMode = HostMode::Off;
    LiveCall& n = Outgoing("88001234", 30);
    Release(2);
    EXPECT_EQ(n.number, "88001234");
    EXPECT_EQ(Bills(), 0);
    EXPECT_TRUE(forwarded.empty());
}

TEST_F(CallRecordTest, StoringOffForwardingOnSendsOnTheHostChannel) {
    settings.storeOutgoing = false;
    settings.forwardOutgoing = true;
    for (int mode : {1, 2, 3}) {
        settings.hostMode = static_cast<HostMode>(mode);
        Outgoing("88001234", 181);
        Release(2);
        ASSERT_FALSE(forwarded.empty());
        EXPECT_EQ(forwarded.back().channel, mode + 2);
        EXPECT_EQ(forwarded.back().cost, Yuan("0.30"));
        EXPECT_EQ(forwarded.back().plus, Yuan("0.05"));
    }
    EXPECT_EQ(forwarded.size(), 3u);
    EXPECT_EQ(Bills(), 0);
    EXPECT_EQ(Balance(8), Yuan("10"));  // not stored: not debited either
}

TEST_F(CallRecordTest, IncomingCallsAreRecordedFree) {
    board.SetExtNumberText(2, "6603");
    LiveCall& r = Incoming("13912345678");
    r.rungPorts[0] = 2;
    r.rungPorts[1] = 3;
    Release(4);
    DataSet b = LastBill();
    EXPECT_EQ(b.FieldByName("ext").AsInteger(), 0);
    EXPECT_EQ(b.FieldByName("co").AsInteger(), 5);
    EXPECT_EQ(b.FieldByName("calltype").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("noansweridx").AsInteger(), 2);
    EXPECT_EQ(b.FieldByName("noanswerextno").AsString(), "6603无接听");
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Money{});
    EXPECT_EQ(b.FieldByName("plus").AsMoney(), Money{});
    // Nobody rang.
    Incoming("88001234");
    Release(4);
    b = LastBill();
    EXPECT_EQ(b.FieldByName("noansweridx").AsInteger(), -1);
    EXPECT_EQ(b.FieldByName("noanswerextno").AsString(), "未拨号");
    // Answered at port 8: no charge even for a priced number, nothing debited.
    LiveCall& a = Incoming("88001234");
    a.unanswered = false;
    a.extIndex = 7;
    a.rungPorts[0] = 7;
    a.seconds = 600;
    Release(4);
    b = LastBill();
    EXPECT_EQ(b.FieldByName("ext").AsInteger(), 8);
    EXPECT_EQ(b.FieldByName("noansweridx").AsInteger(), -1);
    EXPECT_EQ(b.FieldByName("noanswerextno").AsString(), "");
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Money{});
    EXPECT_EQ(Balance(8), Yuan("10"));
    // Storing of incoming calls off: nothing more.
    settings.storeIncoming = false;
    Incoming("88001234");
    Release(4);
    EXPECT_EQ(Bills(), 3);
    EXPECT_TRUE(forwarded.empty());  // forwarding of incoming calls is off
}

TEST_F(CallRecordTest, AccountCallIsNeverDebited) {
    LiveCall& r = Outgoing("88001234", 300);
    r.isAccount = true;
    r.extIndex = 4;  // account 5; port 5 is under deposit control
    r.extNo = "账号05";
    r.userName.clear();
    Release(2);
    DataSet b = LastBill();
    EXPECT_EQ(b.FieldByName("account").AsInteger(), 1);
    EXPECT_EQ(b.FieldByName("ext").AsInteger(), 5);
    EXPECT_EQ(b.FieldByName("extno").AsString(), "账号05");
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Yuan("0.40"));
    EXPECT_EQ(Balance(5), Yuan("10"));
    EXPECT_EQ(Balance(8), Yuan("10"));
    EXPECT_EQ(forwarded.size(), 1u);
}

TEST_F(CallRecordTest, UploadedRecordIsStoredNotValid) {
    std::optional<CallRecord> r = Outgoing("88001234", 240).Release(6);
    ASSERT_TRUE(r);
    r->durationText = "04:00";
    records.RecordCall(*r, false);
    DataSet b = LastBill();
    EXPECT_EQ(b.FieldByName("valid").AsInteger(), 0);
    EXPECT_EQ(b.FieldByName("co").AsInteger(), 7);  // the line of the record
    EXPECT_EQ(b.FieldByName("cost").AsMoney(), Yuan("0.30"));
    EXPECT_EQ(b.FieldByName("calllen").AsString(), "04:00");
    // Debited, and its line due for the host, only at its release.
    EXPECT_EQ(Balance(8), Yuan("10"));
    EXPECT_EQ(test::CountRows(db, "t_hostpost", "state=0"), 1);
    ASSERT_TRUE(db.ExecBatch(MarkReleaseAskedStatements()));
    ASSERT_TRUE(db.ExecBatch(ReleaseStatements()));
    EXPECT_EQ(Balance(8), Yuan("10") - Yuan("0.35"));
    EXPECT_EQ(test::CountRows(db, "t_hostpost", "state=1"), 1);
    EXPECT_EQ(test::CountRows(db, "t_callbill", "valid=1"), 1);
    ASSERT_TRUE(db.ExecBatch(ReleaseStatements()));  // nothing more to release: no second debit
    EXPECT_EQ(Balance(8), Yuan("10") - Yuan("0.35"));
}

TEST_F(CallRecordTest, PricingCases) {
    struct Case {
        const char* number;
        int seconds;
        int sp;
        const char* cost;
        const char* plus;
    } cases[] = {
        {"88001234", 180, 0, "0.20", "0.05"}, {"88001234", 181, 0, "0.30", "0.05"},
        {"88001234", 241, 0, "0.40", "0.05"}, {"91234567", 5000, 0, "0.30", "0"},  // no step period
        {"71234567", 600, 0, "0", "0"},                                             // no rate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Outgoing(c.number, c.seconds).spId = static_cast<std::uint8_t>(c.sp);
        Release(2);
        DataSet b = LastBill();
        EXPECT_EQ(b.FieldByName("telno").AsString(), c.number);
        EXPECT_EQ(b.FieldByName("cost").AsMoney(), Yuan(c.cost));
        EXPECT_EQ(b.FieldByName("plus").AsMoney(), Yuan(c.plus));
    }
}

// The row and the debit are one transaction: neither survives without the other, and a
// record that cannot be stored waits for the database instead of being dropped.
TEST_F(CallRecordTest, RowAndDebitAreAllOrNothing) {
    ASSERT_TRUE(db.Exec("create trigger no_bill before insert on t_callbill begin select raise(abort, 'full'); end"));
    Outgoing("88001234", 300);
    Release(2);
    EXPECT_EQ(Bills(), 0);
    EXPECT_EQ(Balance(8), Yuan("10"));
    EXPECT_EQ(records.StoreFailures(), 1u);
    EXPECT_TRUE(stored.empty());
    // The bill line waits with its record (it goes into the outbox with it).
    EXPECT_EQ(test::CountRows(db, "t_hostpost"), 0);
    EXPECT_EQ(Line(2).number, "");

    ASSERT_TRUE(db.Exec("drop trigger no_bill"));
    ASSERT_TRUE(db.Exec("create trigger no_debit before update on t_ext begin select raise(abort, 'locked'); end"));
    Outgoing("88001234", 300);
    Release(2);
    EXPECT_EQ(Bills(), 0);
    EXPECT_EQ(records.StoreFailures(), 2u);

    // Neither record was dropped: both are stored, in order, with their debits, once the
    // database takes them.
    EXPECT_EQ(records.Pending(), 2u);
    EXPECT_FALSE(records.RetryPending());
    ASSERT_TRUE(db.Exec("drop trigger no_debit"));
    EXPECT_TRUE(records.RetryPending());
    EXPECT_EQ(records.Pending(), 0u);
    EXPECT_EQ(Bills(), 2);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_LT(stored[0].bid, stored[1].bid);
    EXPECT_EQ(Balance(8), Yuan("10") - Yuan("0.45") * 2);  // 300 s: 0.40 and 0.05 each
    EXPECT_EQ(test::CountRows(db, "t_hostpost", "state=1"), 2);
    EXPECT_TRUE(records.RetryPending());
    EXPECT_EQ(Bills(), 2);
}

// A month of random calls: the stored charges add up exactly to what the deposits lost.
TEST(CallRecordMonthTest, StoredChargesEqualDebitsToTheUnit) {
    DbConnection conn;
    test::OpenFullCopy(conn);
    TMyAccess db(conn);
    TDbSetting settings;
    ASSERT_TRUE(LoadSettings(db, settings));
    settings.localArea = "0591";
    settings.storeOutgoing = settings.storeIncoming = true;
    settings.depositOn = true;
    ASSERT_TRUE(db.Exec("update t_ext set deposited = 1, balance = 5000000 where eid <= 40"));
    ASSERT_TRUE(db.Exec("insert into t_rate (spcode, prefix, base_s, base_f, time_s, time_f, plus) values "
                        "(2, '0%', 7, 1234, 7, 567, 89), (0, '0591%', 180, 2000, 60, 1000, 3)"));
    BoardModel board;
    Calls calls;
    NumberRating rating(db, settings);
    CallRecords records(db, settings, rating, [&](int p) { return board.ExtNumberText(p); });
    std::int64_t storedSum = 0;
    records.onStored = [&](const StoredBill& b) { storedSum += (b.cost + b.plus).units; };
    std::mt19937 rng(20240301);
    const char* starts[] = {"8", "2", "0591", "010", "020", "139", "0139", "17909", "1790900", "00", "114", "110"};
    int made = 0;
    for (int day = 1; day <= 30; ++day) {
        for (int k = 0; k < 40; ++k) {
            int line = static_cast<int>(rng() % 16);
            LiveCall& r = calls[static_cast<size_t>(line)];
            r = LiveCall{};
            r.billArmed = r.billDue = true;
            r.incoming = rng() % 5 == 0;
            r.isAccount = !r.incoming && rng() % 10 == 0;
            r.extIndex = static_cast<int>(rng() % 48);  // some ports are not under control
            r.unanswered = r.incoming && rng() % 2;
            r.rungPorts.fill(-1);
            r.spId = static_cast<std::uint8_t>(rng() % 6);
            r.number = starts[rng() % std::size(starts)];
            while (r.number.size() < 11) r.number += static_cast<char>('0' + rng() % 10);
            r.seconds = static_cast<int>(rng() % 3700);
            r.durationText = DurationText(r.seconds);
            r.callTime = fmt::format("2024-03-{:02} {:02}:{:02}:00", day, k % 24, k);
            r.Classify(rating.Classify(r.number));
            ReleaseLine(calls, records, line);
            ++made;
        }
    }
    EXPECT_EQ(test::CountRows(db, "t_callbill"), made);
    DataSet ds;
    ASSERT_TRUE(db.OpenSnapshot("select sum(cost + plus) as s from t_callbill where account = 0 and ext between 1 and 40",
                                &ds));
    const std::int64_t billed = ds.FieldByName("s").AsInt64();
    ASSERT_TRUE(db.OpenSnapshot("select sum(5000000 - balance) as d from t_ext where eid <= 40", &ds));
    EXPECT_EQ(ds.FieldByName("d").AsInt64(), billed);
    EXPECT_GT(billed, 0);
    ASSERT_TRUE(db.OpenSnapshot("select sum(cost + plus) as s from t_callbill", &ds));
    EXPECT_EQ(ds.FieldByName("s").AsInt64(), storedSum);
    ASSERT_TRUE(db.OpenSnapshot("select count(*) as n from t_ext where eid > 40 and balance <> 0", &ds));
    EXPECT_EQ(ds.FieldByName("n").AsInt64(), 0);
}

// ---------------------------------------------------------------- deposit check

class DepositTest : public CallRecordTest {
protected:
    void SetUp() override {
        CallRecordTest::SetUp();
        // 0.50 per started minute, nothing for the basic period.
        ASSERT_TRUE(db.ExecBatch(std::vector<std::string>{
            "delete from t_rate",
            "insert into t_rate (spcode, prefix, base_s, base_f, time_s, time_f, plus) values (0, '0%', 0, 0, 60, "
            "5000, 0)",
            "update t_ext set deposited = 1, balance = 10000 where eid = 8"}));
        settings.depositOn = true;
        deposits.queueFrame = [this](int ch, std::vector<std::uint8_t> f) { frames.emplace_back(ch, std::move(f)); };
    }
    LiveCall& Talking(int seconds) {
        LiveCall& r = Outgoing("02088001234", seconds);
        r.talking = true;
        return r;
    }
    std::vector<std::pair<int, std::vector<std::uint8_t>>> frames;
};

TEST_F(DepositTest, BalanceAgainstTheCost35SecondsAhead) {
    Talking(30);
    EXPECT_FALSE(deposits.CheckDeposit(2));  // 65 s: two minutes, 1.00
    Talking(40);
    EXPECT_FALSE(deposits.CheckDeposit(2));  // 75 s: still 1.00
    EXPECT_TRUE(frames.empty());
    Talking(90);
    EXPECT_TRUE(deposits.CheckDeposit(2));  // 125 s: 1.50
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 1);
    EXPECT_EQ(frames[0].second, (std::vector<std::uint8_t>{0xFE, 0x24, 0x08, 0xFB}));
    // Over a serial link the frame goes on channel 2; every short check queues again.
    settings.linkKind = 1;
    EXPECT_TRUE(deposits.CheckDeposit(2));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].first, 2);
}

TEST_F(DepositTest, SurchargeCounts) {
    ASSERT_TRUE(db.Exec("update t_rate set plus = 1"));  // 0.0001
    Talking(30);
    EXPECT_TRUE(deposits.CheckDeposit(2));
}

TEST_F(DepositTest, ZeroBalanceIsCutAtSeizure) {
    ASSERT_TRUE(db.Exec("update t_ext set balance = 0 where eid = 8"));
    Outgoing("", 0);
    EXPECT_TRUE(deposits.CheckDeposit(2));
    EXPECT_EQ(frames.size(), 1u);
    // A positive balance with nothing dialled yet is enough.
    ASSERT_TRUE(db.Exec("update t_ext set balance = 1 where eid = 8"));
    EXPECT_FALSE(deposits.CheckDeposit(2));
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(DepositTest, NoCheckWhenControlIsOff) {
    ASSERT_TRUE(db.Exec("update t_ext set balance = -35000 where eid = 8"));
    settings.depositOn = false;
    Talking(3000);
    EXPECT_FALSE(deposits.CheckDeposit(2));
    // Control on, but the extension is not under control.
    settings.depositOn = true;
    ASSERT_TRUE(db.Exec("update t_ext set deposited = 0 where eid = 8"));
    EXPECT_FALSE(deposits.CheckDeposit(2));
    // No extension row at all (port out of range).
    Line(2).extIndex = 300;
    EXPECT_FALSE(deposits.CheckDeposit(2));
    EXPECT_TRUE(frames.empty());
}

// Account calls carry the account number in extIndex; the port with that number belongs
// to someone else, and account calls are never debited: they are not checked.
TEST_F(DepositTest, AccountAndIncomingCallsAreNotChecked) {
    ASSERT_TRUE(db.Exec("update t_ext set deposited = 1, balance = 0 where eid = 5"));
    LiveCall& r = Talking(300);
    r.isAccount = true;
    r.extIndex = 4;
    EXPECT_FALSE(deposits.CheckDeposit(2));
    LiveCall& in = Incoming("02088001234", 3);
    in.extIndex = 4;
    EXPECT_FALSE(deposits.CheckDeposit(3));
    EXPECT_TRUE(frames.empty());
    // The same port, dialling itself, is cut off.
    LiveCall& own = Talking(0);
    own.extIndex = 4;
    EXPECT_TRUE(deposits.CheckDeposit(2));
    EXPECT_EQ(frames.size(), 1u);
}

}  // namespace

// Records waiting for the database outlive the console: a console stopped (or killed) while
// the database refuses them stores each of them once at its next start.
TEST_F(CallRecordTest, WaitingRecordsSurviveARestart) {
    const std::string journal = test::TempFolder() + "/PendingRecords.txt";
    records.SetJournal(journal);
    ASSERT_TRUE(db.Exec("create temp trigger full before insert on t_callbill "
                        "begin select raise(abort, 'database or disk is full'); end"));
    Outgoing("88001234", 300);
    Line(2).userName = "301\t房\\";  // texts that the journal must keep as they are
    Release(2);
    Outgoing("88005678", 60);
    Release(2);
    ASSERT_EQ(records.Pending(), 2u);
    ASSERT_TRUE(std::filesystem::exists(journal));

    // A new console on the same folder, the database still refusing.
    CallRecords next{db, settings, rating, [this](int p) { return board.ExtNumberText(p); }};
    next.SetJournal(journal);
    EXPECT_EQ(next.Pending(), 2u);
    EXPECT_FALSE(next.RetryPending());
    ASSERT_TRUE(db.Exec("drop trigger full"));
    EXPECT_TRUE(next.RetryPending());
    EXPECT_EQ(Bills(), 2);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(Balance(8), Yuan("10") - Yuan("0.45") - Yuan("0.25"));
    EXPECT_EQ(test::CountRows(db, "t_callbill", "telno='88001234' and username='301\t房\\'"), 1);
    // Their bill lines came through the restart with them.
    EXPECT_EQ(test::CountRows(db, "t_hostpost", "state=1"), 2);

    // A run killed after a record reached the database but before its journal was
    // rewritten: the next run does not store that record again.
    ASSERT_TRUE(db.Exec("create temp trigger full before insert on t_callbill "
                        "begin select raise(abort, 'database or disk is full'); end"));
    Outgoing("88009999", 60);
    ReleaseLine(calls, next, 2);
    const std::string saved = journal + ".saved";
    std::filesystem::copy_file(journal, saved);
    ASSERT_TRUE(db.Exec("drop trigger full"));
    EXPECT_TRUE(next.RetryPending());
    std::filesystem::rename(saved, journal);  // the journal as the killed run left it
    CallRecords third{db, settings, rating, [this](int p) { return board.ExtNumberText(p); }};
    third.SetJournal(journal);
    EXPECT_EQ(third.Pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(test::CountRows(db, "t_callbill", "telno='88009999'"), 1);
}
