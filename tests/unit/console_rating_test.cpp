// Number classification and rating: types, areas, rate choice and charges.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "TestSupport.h"
#include "billing/LiveCall.h"
#include "billing/NumberRating.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"

using namespace halvern;

namespace {

Money Yuan(const char* text) { return *Money::Parse(text); }

// A small reference set: local area 0591, domestic prefix 0%, a few areas and one mobile
// segment whose blocks belong to Guangzhou and Fuzhou.
class ClassifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        ASSERT_TRUE(db.ExecBatch(std::vector<std::string>{
            "delete from t_areacode", "delete from t_mobilearea", "delete from t_mobileprefix",
            "delete from t_internalprefix", "delete from t_ipprefix",
            "insert into t_internalprefix (prefix) values ('0%')",
            "insert into t_ipprefix (prefix) values ('17909%'), ('179%')",
            "insert into t_areacode (areacode, area, city) values ('020%', '广东省', '广州市'), "
            "('05%', '测试省', '宽区'), ('0591%', '福建省', '福州市'), ('010%', '北京市', ''), "
            "('00852%', '香港', '')",
            "insert into t_mobileprefix (prefix) values ('139%'), ('0139%')",
            "insert into t_mobilearea (prefix, areacodem) values ('1391234%', '020%'), ('1391111%', '0591%'), "
            "('139999%', '099%')"}));
        settings.localArea = "0591";
    }
    // Classifies `number` as the call tracker does for the call on a line.
    LiveCall& Classify(const std::string& number) {
        LiveCall& r = call;
        r.number = number;
        r.Classify(acc.Classify(r.number));
        return r;
    }
    DbConnection conn;
    TMyAccess db{conn};
    TDbSetting settings;
    LiveCall call;
    NumberRating acc{db, settings};
};

struct ClassCase {
    const char* number;
    int type;
    const char* city;
    bool mobile;
    const char* ipPrefix;
};

TEST_F(ClassifyTest, TypesAndAreasWithLocalArea0591) {
    const ClassCase cases[] = {
        // An eight-digit local number is looked up with 0591 in front of it.
        {"88001234", 3, "福建省福州市", false, ""},
        {"02088001234", 4, "广东省广州市", false, ""},
        // Its area pattern makes a 0591 number local; the longest area pattern wins over 05%.
        {"059188001234", 3, "福建省福州市", false, ""},
        {"05511234567", 4, "测试省宽区", false, ""},
        // Unknown area: the local area's name is shown, the type stays.
        {"09991234567", 4, "福建省福州市", false, ""},
        {"0012125551234", 6, "福建省福州市", false, ""},
        // The longer of two IP prefixes is taken; the number behind it is classified.
        {"179090012125551234", 7, "福建省福州市", false, "17909%"},
        {"17988001234", 3, "福建省福州市", false, "179%"},
        // An IP call to a known area takes the area's type (step of the area override).
        {"1790902088001234", 4, "广东省广州市", false, "17909%"},
        // An international number with a matching area pattern follows the area.
        {"0085223456789", 4, "香港", false, ""},
        // Mobile numbers: area from the block, with or without a leading 0.
        {"13912345678", 4, "广东省广州市", true, ""},
        {"013912345678", 4, "广东省广州市", true, ""},
        {"13911112222", 3, "福建省福州市", true, ""},
        // A mobile block whose area code has no area row: local name shown, type kept.
        {"13999912345", 3, "福建省福州市", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        LiveCall& r = call;
        r.ipPrefix.clear();
        r.isMobile = false;
        Classify(c.number);
        EXPECT_EQ(r.numType, c.type);
        EXPECT_EQ(r.city, c.city);
        EXPECT_EQ(r.isMobile, c.mobile);
        EXPECT_EQ(r.ipPrefix, c.ipPrefix);
    }
}

TEST_F(ClassifyTest, WithoutLocalAreaTypesStayAndUnknownCityIsEmpty) {
    settings.localArea.clear();
    EXPECT_EQ(Classify("88001234").numType, 3);
    EXPECT_EQ(call.city, "");
    EXPECT_EQ(Classify("02088001234").numType, 4);
    EXPECT_EQ(call.city, "广东省广州市");
    // The area does not override the type when no local area is set.
    EXPECT_EQ(Classify("1790902088001234").numType, 5);
    EXPECT_EQ(Classify("0085223456789").numType, 6);
}

TEST_F(ClassifyTest, InternationalClearsMobileFlagAndNonIpKeepsIpPrefix) {
    LiveCall& r = call;
    r.isMobile = true;
    r.ipPrefix = "12593%";
    Classify("0044201234567");
    EXPECT_FALSE(r.isMobile);  // an international number is no mobile number of this country
    EXPECT_EQ(r.ipPrefix, "12593%");
    EXPECT_EQ(r.numType, 6);
    Classify("88001234");
    EXPECT_FALSE(r.isMobile);
    EXPECT_EQ(r.ipPrefix, "12593%");
}

TEST_F(ClassifyTest, InternationalNumberAfterAMobileOnTheSameRecordIsPricedByItsArea) {
    // One line record: a mobile number, then an "00" number.
    LiveCall r;
    r.number = "13912345678";
    r.Classify(acc.Classify(r.number));
    ASSERT_TRUE(r.isMobile);
    EXPECT_EQ(r.city, "广东省广州市");
    r.number = "0085223456789";
    r.city.clear();
    r.Classify(acc.Classify(r.number));
    EXPECT_FALSE(r.isMobile);
    EXPECT_EQ(r.numType, 4);  // its area row decides: not the console's own area
    EXPECT_EQ(r.city, "香港");
}

TEST_F(ClassifyTest, ANumberWithoutLineRecordIsClassifiedToo) {
    // A stored record uploaded from the exchange has no line record.
    const NumberClass c = acc.Classify("02088001234");
    EXPECT_EQ(c.numType, 4);
    EXPECT_EQ(c.city, "广东省广州市");
    EXPECT_FALSE(c.isMobile);
    EXPECT_EQ(c.ipPrefix, "");
}

// ---------------------------------------------------------------- rating

class RateTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        ASSERT_TRUE(db.Exec("delete from t_rate"));
    }
    void AddRate(int spcode, const std::string& prefix, int base_s, const char* base_f, int time_s, const char* time_f,
                 const char* plus = "0") {
        ASSERT_TRUE(db.ExecParams(
            "insert into t_rate (spcode, prefix, base_s, base_f, time_s, time_f, plus) values (?,?,?,?,?,?,?)",
            DbParams{spcode, prefix, base_s, Yuan(base_f), time_s, Yuan(time_f), Yuan(plus)}));
    }
    std::string RatePrefix(const std::string& number, int sp) {
        auto r = acc.FindRate(number, sp);
        return r ? r->prefix : "-";
    }
    DbConnection conn;
    TMyAccess db{conn};
    TDbSetting settings;
    LiveCall call;
    NumberRating acc{db, settings};
};

TEST(CallChargeTest, BasicPeriodThenStartedSteps) {
    RateRow r;
    r.base_s = 180;
    r.base_f = Yuan("0.20");
    r.time_s = 60;
    r.time_f = Yuan("0.10");
    const std::pair<int, const char*> cases[] = {{0, "0.20"},   {180, "0.20"}, {181, "0.30"},
                                                 {240, "0.30"}, {241, "0.40"}, {3780, "6.20"}};
    for (auto [s, cost] : cases) EXPECT_EQ(CallCharge(r, s), Yuan(cost)) << s << " s";
    // A rate without a step period charges the basic charge for any length.
    r.time_s = 0;
    EXPECT_EQ(CallCharge(r, 100000), Yuan("0.20"));
    // Four decimals are kept exactly.
    r.time_s = 6;
    r.time_f = Yuan("0.0123");
    EXPECT_EQ(CallCharge(r, 180 + 6 * 1000 + 1), Yuan("0.20") + Yuan("0.0123") * 1001);
}

TEST_F(RateTest, CarrierRowBeforeLongerGenericRowThenLongestPattern) {
    AddRate(0, "0%", 6, "0.07", 6, "0.07");
    AddRate(0, "010%", 60, "0.30", 60, "0.30");
    AddRate(0, "139%", 60, "0.22", 60, "0.22");
    AddRate(5, "1%", 60, "0.15", 60, "0.15");
    AddRate(0, "114", 60, "0.50", 60, "0.50");  // a pattern without "%" matches only itself
    EXPECT_EQ(RatePrefix("13912345678", 5), "1%");
    EXPECT_EQ(RatePrefix("13912345678", 0), "139%");
    EXPECT_EQ(RatePrefix("13912345678", 2), "139%");
    EXPECT_EQ(RatePrefix("01012345678", 0), "010%");
    EXPECT_EQ(RatePrefix("02012345678", 5), "0%");
    EXPECT_EQ(RatePrefix("114", 0), "114");
    EXPECT_EQ(RatePrefix("1140", 0), "-");
    EXPECT_EQ(RatePrefix("88001234", 0), "-");
}

TEST_F(RateTest, TiesGoToTheLowestKey) {
    AddRate(0, "8%", 180, "0.22", 60, "0.11");
    AddRate(0, "8%", 60, "0.99", 60, "0.99");
    auto r = acc.FindRate("88001234", 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->base_f, Yuan("0.22"));
    EXPECT_EQ(r->base_s, 180);
    EXPECT_EQ(r->time_s, 60);
    EXPECT_EQ(r->time_f, Yuan("0.11"));
    EXPECT_EQ(r->spcode, 0);
}

// The prefix lookups reproduce SQL "like" on the delivered rate table for any number.
TEST(RateLikeTest, PrefixLookupEqualsLikeOnFullData) {
    DbConnection conn;
    test::OpenFullCopy(conn);
    TMyAccess db(conn);
    TDbSetting settings;
    BoardModel board;
    NumberRating acc(db, settings);
    std::mt19937 rng(7);
    const char* starts[] = {"", "0", "00", "010", "1", "179", "17909", "1790900", "12593", "114", "1008", "8"};
    for (int i = 0; i < 600; ++i) {
        std::string n = starts[rng() % std::size(starts)];
        int extra = static_cast<int>(rng() % 10);
        for (int k = 0; k < extra; ++k) n += static_cast<char>('0' + rng() % 10);
        int sp = static_cast<int>(rng() % 6);
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select fid from t_rate where ? like prefix and (spcode = 0 or spcode = ?)"
                        " order by spcode desc, length(prefix) desc, fid limit 1",
                        &ds, {n, sp}));
        auto r = acc.FindRate(n, sp);
        ASSERT_EQ(r.has_value(), !ds.Eof()) << n;
        if (r) {
            EXPECT_EQ(r->fid, ds.Field(0).AsInt64()) << n;
        }
    }
}

// No lookup of the call path scans a whole table: every statement the accounting ran for
// the calls reached its rows through an index. (The small reference tables are read whole
// once, before the first call, and kept in memory.)
TEST(RateLikeTest, LookupsUseIndexesOnly) {
    DbConnection conn;
    test::OpenFullCopy(conn);
    TMyAccess db(conn);
    TDbSetting settings;
    settings.localArea = "0591";
    NumberRating acc(db, settings);
    acc.Classify("88001234");  // the first call reads the small tables
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn.Handle(), nullptr); st; st = sqlite3_next_stmt(conn.Handle(), st))
        sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);  // counters back to 0
    for (const char* n : {"88001234", "02088001234", "13912345678", "013912345678", "179090012125551234",
                          "0012125551234", "09999999999", "17909059188001234"}) {
        acc.Classify(n);
        acc.FindRate(n, 5);
    }
    int statements = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn.Handle(), nullptr); st; st = sqlite3_next_stmt(conn.Handle(), st)) {
        ++statements;
        EXPECT_EQ(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0), 0) << sqlite3_sql(st);
    }
    EXPECT_GE(statements, 2);
}

// ---------------------------------------------------------------- mobile places of the delivered data

TEST(MobilePlaces, EveryMobilePrefixHasItsAreaCodeAndTheNumberItsOwnCity) {
    DbConnection conn;
    test::OpenFullCopy(conn);
    TMyAccess db(conn);
    EXPECT_GT(test::CountRows(db, "t_mobilearea"), 129000);
    EXPECT_EQ(test::CountRows(db, "t_mobilearea", "areacodem not in (select areacode from t_areacode)"), 0);

    // Numbers checked against the public data's own place for them.
    struct Case {
        const char* local;
        const char* number;
        const char* city;
        int type;
    };
    const Case cases[] = {
        // 亳州 dials 0558 with 阜阳: a local call there, long distance elsewhere.
        {"0558", "13355680699", "安徽省亳州市", 3},
        {"0591", "13355680699", "安徽省亳州市", 4},
        {"0591", "013355680699", "安徽省亳州市", 4},
        // 眉山 shares 028 with 成都 and 资阳: the number's own city is shown.
        {"028", "15892703336", "四川省眉山市", 3},
        // 株洲 is in 0731, written 株州 in the area code's text; 金昌 dials 0935 with 武威.
        {"0731", "13007331234", "湖南省株洲市", 3},
        {"0935", "13109451234", "甘肃省金昌市", 3},
    };
    for (const Case& c : cases) {
        TDbSetting settings;
        settings.localArea = c.local;
        NumberRating acc(db, settings);
        LiveCall r;
        r.number = c.number;
        r.Classify(acc.Classify(r.number));
        EXPECT_TRUE(r.isMobile) << c.number;
        EXPECT_EQ(r.city, c.city) << c.number;
        EXPECT_EQ(r.numType, c.type) << c.number << " from " << c.local;
    }
}

}  // namespace
