// The bill query: filters, result words, the kept last search, deletes and exports.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/FileWriter.h"
#include "billing/BillExport.h"
#include "billing/BillQuery.h"
#include "billing/BillReport.h"
#include "billing/FormBillModel.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"

using namespace halvern;

namespace {

// Records named by a letter (stored in username). Today is 2026-12-13.
struct Rec {
    const char* name;
    const char* time;
    int valid;
    int account;
    int co;
    int ext;
    const char* extno;
    const char* telno;
    int numtype;
    int calltype;
};
// Eight fixture records in calltime order f, a, b, c, d, e, g, h. Six (a b c d e h) are valid and
// dated the test's today. f is the only one from the day before, and g is the only one with valid
// 0. Every expected name string below is built from these.
const Rec kRecords[] = {
    {"a", "2026-12-13 10:00:00", 1, 0, 1, 1, "8001", "88001234", 3, 0},          // outgoing, local
    {"b", "2026-12-13 11:00:00", 1, 1, 2, 12, "账号12", "07551234567", 4, 0},   // account call
    {"c", "2026-12-13 12:00:00", 1, 0, 3, 5, "8005", "13912345678", 4, 1},       // answered incoming
    {"d", "2026-12-13 13:00:00", 1, 0, 3, 0, "", "075588887777", 4, 1},          // missed incoming
    {"e", "2026-12-13 14:00:00", 1, 0, 1, 1, "8001", "110", 2, 0},               // special number
    {"f", "2026-12-12 09:00:00", 1, 0, 4, 2, "8002", "07559999", 4, 0},          // yesterday
    {"g", "2026-12-13 15:00:00", 0, 0, 5, 3, "8003", "0755000", 4, 0},           // upload in progress
    {"h", "2026-12-13 23:59:59", 1, 0, 6, 7, "8007", "0012125551234", 6, 0},     // last second of the day
};

class BillQueryTest : public ::testing::Test {
protected:
    // Each test starts from the bare schema with these eight rows. Every row gets the same city,
    // call length, cost 4000 and plus 500, which makes the totals easy to work out: six rows give
    // 24000 and 3000.
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        // ASSERT_TRUE inside SetUp returns from SetUp on the first failed insert, so a broken row
        // stops the fixture before any test body runs.
        for (const auto& r : kRecords)
            ASSERT_TRUE(db.ExecParams(
                "insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,calltime,"
                "calllen,cost,plus) values (?,?,?,?,?,?,?,'某地',?,?,?,'01:00',4000,500)",
                {r.valid, r.account, r.co, r.ext, r.extno, r.name, r.telno, r.numtype, r.calltype, r.time}));
    }
    // Both ends of the period are the same date. The default filter then yields the six valid
    // records of that day, "abcdeh".
    static BillFilter Today() {
        BillFilter f;
        f.from = f.to = "2026-12-13";
        return f;
    }
    std::string Names(const BillCondition& c) {
        std::string s;
        // Reads up to 1000 rows from offset 0 and joins their one-letter names, so a result reads
        // as a string such as "abe" in list order.
        for (const auto& r : BillList::Read(db, c, 0, 1000)) s += r.username;
        return s;
    }
    std::string Names(const BillFilter& f) { return Names(BuildBillCondition(f)); }
    std::string Left() {
        DataSet ds;
        // Reads the table itself rather than the list, ordered by calltime. The result therefore
        // includes invalid and out-of-period rows, and shows what a delete really left behind.
        EXPECT_TRUE(db.OpenSnapshot("select username from t_callbill order by calltime", &ds));
        std::string s;
        for (; !ds.Eof(); ds.Next()) s += ds.Field(0).AsString();
        return s;
    }

    // conn is declared before db, so it is constructed first; db is initialised from it.
    DbConnection conn;
    TMyAccess db{conn};
};

}  // namespace

// Each case starts from Today() and changes one aspect. The expected letters follow calltime
// order.
TEST_F(BillQueryTest, FiltersSelectTheRightRecords) {
    struct Case {
        const char* what;
        void (*change)(BillFilter&);
        const char* names;  // in calltime order
    } cases[] = {
        {"default: today's valid records", [](BillFilter&) {}, "abcdeh"},
        {"no call type", [](BillFilter& f) { f.missed = f.answered = f.outgoing = false; }, ""},
        {"no number type", [](BillFilter& f) { f.types.fill(false); }, ""},
        {"one type off drops special numbers", [](BillFilter& f) { f.types[0] = false; }, "abcdh"},
        {"missed only", [](BillFilter& f) { f.answered = f.outgoing = false; }, "d"},
        {"answered only", [](BillFilter& f) { f.missed = f.outgoing = false; }, "c"},
        {"outgoing only", [](BillFilter& f) { f.missed = f.answered = false; }, "abeh"},
        {"international only", [](BillFilter& f) { f.types = {false, false, false, false, true, false}; }, "h"},
        {"line 3", [](BillFilter& f) { f.line = 3; }, "cd"},
        {"8001 and account 12 together", [](BillFilter& f) { f.extension = "8001"; f.account = "12"; }, "abe"},
        {"extension 8001, account box without number",
         [](BillFilter& f) { f.extension = "8001"; }, "abe"},
        {"only accounts", [](BillFilter& f) { f.byExtension = false; }, "b"},
        {"only account 12", [](BillFilter& f) { f.byExtension = false; f.account = "12"; }, "b"},
        {"only extensions", [](BillFilter& f) { f.byAccount = false; }, "acdeh"},
        {"only extension 8005", [](BillFilter& f) { f.byAccount = false; f.extension = "8005"; }, "c"},
        {"0755 with and", [](BillFilter& f) { f.join = PrefixJoin::And; f.prefixes = {"0755"}; }, "bd"},
        {"0755 or 00 with and",
         [](BillFilter& f) { f.join = PrefixJoin::And; f.prefixes = {"0755", "00"}; }, "bdh"},
        // Any date and type, but never a record of an upload in progress.
        {"0755 with or", [](BillFilter& f) { f.join = PrefixJoin::Or; f.prefixes = {"0755"}; f.line = 1; }, "fabde"},
        {"prefixes without a combinator are ignored", [](BillFilter& f) { f.prefixes = {"0755"}; }, "abcdeh"},
        {"three prefixes with and",
         [](BillFilter& f) { f.join = PrefixJoin::And; f.prefixes = {"139", "0755", "00"}; }, "bcdh"},
        // A thousand prefixes (the list's own ones among them) search like a few.
        {"a thousand prefixes with and",
         [](BillFilter& f) {
             // The list is built as 998 fillers from "9100000" to "9100997". "0755" goes in at
             // position 500 and "00" at the end, 1000 prefixes in all. No telno starts with 9, so
             // only b, d and h can match.
             f.join = PrefixJoin::And;
             for (int i = 0; i < 998; ++i) f.prefixes.push_back("9" + std::to_string(100000 + i));
             f.prefixes.insert(f.prefixes.begin() + 500, "0755");
             f.prefixes.push_back("00");
         },
         "bdh"},
        {"a thousand prefixes with or",
         [](BillFilter& f) {
             // 999 fillers plus "0755" make 1000 prefixes. The Or result must equal the one-prefix
             // case, "fabde".
             f.join = PrefixJoin::Or;
             f.line = 1;
             for (int i = 0; i < 999; ++i) f.prefixes.push_back("9" + std::to_string(100000 + i));
             f.prefixes.push_back("0755");
         },
         "fabde"},
        {"yesterday", [](BillFilter& f) { f.from = f.to = "2026-12-12"; }, "f"},
        {"two days", [](BillFilter& f) { f.from = "2026-12-12"; }, "fabcdeh"},
    };
    for (const auto& c : cases) {
        BillFilter f = Today();
        c.change(f);
        EXPECT_EQ(Names(f), c.names) << c.what;
    }
}

// Rows come out in calltime order: a, b, c, d, e, h. Their text columns are words derived from co,
// numtype and calltype.
TEST_F(BillQueryTest, ResultColumnsCarryTheirWords) {
    BillList list(db);
    ASSERT_TRUE(list.Search(Today()));
    EXPECT_EQ(list.Count(), 6);
    auto rows = list.Page(0, 10);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].coline, "线路 1");
    EXPECT_EQ(rows[0].numflag, "本地");
    EXPECT_EQ(rows[0].callflag, "去电");
    EXPECT_EQ(rows[1].extno, "账号12");
    EXPECT_EQ(rows[1].numflag, "国内");
    EXPECT_EQ(rows[2].callflag, "来电");
    EXPECT_EQ(rows[4].numflag, "特殊");
    EXPECT_EQ(rows[5].numflag, "国际");
    // Money is held in units of 1/10000: 4000 becomes 0.40 and -12000 becomes -1.20, with the sign
    // after the currency mark.
    EXPECT_EQ(BillMoneyText(rows[0].cost), "￥0.40");
    EXPECT_EQ(BillMoneyText(Money{-12000}), "￥-1.20");
    // Pages continue in order.
    auto second = list.Page(4, 10);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].username, "e");
}

TEST_F(BillQueryTest, BadFiltersAreRefusedInWords) {
    const std::pair<void (*)(BillFilter&), const char*> cases[] = {
        {[](BillFilter& f) { f.from = "2026-13-01"; }, "起始日期"},
        {[](BillFilter& f) { f.to = "yesterday"; }, "终止日期"},
        {[](BillFilter& f) { f.prefixes = {"07a5"}; }, "字头"},
        {[](BillFilter& f) { f.prefixes = {"012345678901"}; }, "字头"},
        {[](BillFilter& f) { f.extension = "8"; }, "分机"},
        {[](BillFilter& f) { f.account = "123"; }, "账号"},
        {[](BillFilter& f) { f.line = 17; }, "外线"},
    };
    BillList list(db);
    for (const auto& [change, word] : cases) {
        BillFilter f = Today();
        change(f);
        auto p = f.Problem();
        ASSERT_TRUE(p.has_value()) << word;
        EXPECT_NE(p->find(word), std::string::npos) << *p;
        EXPECT_FALSE(list.Search(f));
    }
}

// Printing re-runs the last search over the period now chosen; deleting applies the last
// search's condition, whatever the filter shows now.
TEST_F(BillQueryTest, PrintAndDeleteUseTheLastSearch) {
    // With byAccount off and extension 8001, the search finds a and e. Widening the kept condition
    // to include the day before still gives "ae", because f is on 8002.
    BillList list(db);
    BillFilter f = Today();
    f.byAccount = false;
    f.extension = "8001";
    ASSERT_TRUE(list.Search(f));
    EXPECT_EQ(Names(list.Last().WithPeriod("2026-12-12", "2026-12-13")), "ae");

    f = Today();
    f.line = 3;
    ASSERT_TRUE(list.Search(f));
    f.line = 1;  // changed, not searched
    ASSERT_TRUE(list.DeleteAll());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Left(), "fabegh");

    // Selected rows: exactly those, and never a record of an upload in progress.
    DataSet ds;
    // The bids of a and g are both passed in, but only a is deleted. g has valid 0 and survives,
    // giving "fbegh".
    ASSERT_TRUE(db.OpenSnapshot("select bid from t_callbill where username in ('a','g') order by bid", &ds));
    std::vector<std::int64_t> bids;
    for (; !ds.Eof(); ds.Next()) bids.push_back(ds.Field(0).AsInt64());
    ASSERT_TRUE(list.DeleteSelected(bids));
    EXPECT_EQ(Left(), "fbegh");
}

TEST_F(BillQueryTest, DeleteWithOrKeepsUnfinishedUploads) {
    BillList list(db);
    BillFilter f = Today();
    f.join = PrefixJoin::Or;
    f.prefixes = {"0755"};
    f.line = 16;  // no record today
    ASSERT_TRUE(list.Search(f));
    EXPECT_EQ(list.Count(), 3);  // b, d, f
    ASSERT_TRUE(list.DeleteAll());
    // The adjacent literals join into "acegh", which is the table after b, d and f are gone.
    EXPECT_EQ(Left(), "aceg" "h");
}

// ---------------------------------------------------------------- export

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the file in binary mode so that the BOM, CRLF and zip bytes come back unchanged. A
    // file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One member of a zip file, inflated.
std::string ZipMember(const std::string& zip, const std::string& name) {
    // Zip integers are little-endian. Each byte is widened through unsigned char so that a high
    // byte cannot sign-extend.
    auto u16 = [&](std::size_t p) { return static_cast<unsigned>(static_cast<unsigned char>(zip[p]) | static_cast<unsigned char>(zip[p + 1]) << 8); };
    auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
    // The search starts from the end of the archive, where the end-of-central-directory record
    // sits. An archive without that record gives an empty result.
    std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) return {};
    // In the end record, offset 16 holds the start of the central directory and offset 10 the
    // number of entries. The loop walks that many central headers.
    std::size_t p = u32(eocd + 16);
    for (unsigned n = u16(eocd + 10); n-- > 0;) {
        // These are central directory header fields at their standard offsets: method, compressed
        // and uncompressed size, name/extra/comment lengths, and the offset of the local header.
        // The fixed part is 46 bytes, which is how p moves to the next entry.
        unsigned method = u16(p + 10), csize = u32(p + 20), usize = u32(p + 24);
        unsigned nlen = u16(p + 28), xlen = u16(p + 30), clen = u16(p + 32), local = u32(p + 42);
        std::string member = zip.substr(p + 46, nlen);
        p += 46 + nlen + xlen + clen;
        if (member != name) continue;
        // The data starts after the 30-byte local header plus the local name and extra lengths.
        // These can differ from the central ones, so they are read from the local header itself.
        std::size_t data = local + 30 + u16(local + 26) + u16(local + 28);
        // Method 0 means the member is stored, so its bytes are returned as they are.
        if (method == 0) return zip.substr(data, csize);
        std::string out(usize, '\0');
        z_stream z{};
        // A negative window size tells zlib to read raw deflate data without a zlib header, as zip
        // members use. The output buffer is sized from the recorded uncompressed length.
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
        z.avail_in = csize;
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = usize;
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        return out;
    }
    return {};
}

}  // namespace

// Neither a symlink at the target nor one planted at a guessable name beside it is written
// through; both formats leave the victim as it was.
TEST_F(BillQueryTest, ExportsNeverWriteThroughPlantedSymlinks) {
    // The victim must still hold "precious" after both formats are exported, whichever link each
    // export meets.
    const std::string dir = test::TempFolder();
    const std::string victim = dir + "/victim";
    ASSERT_TRUE(WriteFileWhole(victim, "precious"));
    BillCondition c = BuildBillCondition(Today());
    for (const char* name : {"bills.csv", "bills.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        // The first export finds a link at the temporary name beside the target. It still succeeds
        // with six rows, leaves the victim alone and writes the real file. That file is then
        // removed so a link can take its place.
        std::filesystem::create_symlink(victim, path + ".part");
        ExportResult r = ExportBills(db, c, path, ExportFormatOf(path));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.rows, 6);
        std::filesystem::remove(path);
        // Now the target itself is a link. The export must fail with an error naming the symbolic
        // link, and the link must stay a link.
        std::filesystem::create_symlink(victim, path);
        r = ExportBills(db, c, path, ExportFormatOf(path));
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("symbolic link"), std::string::npos) << r.error;
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
    EXPECT_EQ(ReadFile(victim), "precious");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Two links per format plus the victim make five entries.
    EXPECT_EQ(files, 5u);  // the victim and the four links: no temporary file left
}

// The export must replace its temporary file with the real one. The worksheet member is then
// pulled out of the archive and inspected as XML text.
TEST_F(BillQueryTest, XlsxHoldsCaptionsAndTextCells) {
    std::string path = test::TempFolder() + "/bills.xlsx";
    BillCondition c = BuildBillCondition(Today());
    ExportResult r = ExportBills(db, c, path, ExportFormatOf(path));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, 6);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    std::string sheet = ZipMember(ReadFile(path), "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.empty());
    // Row 1 holds the nine captions, then one row per record; numbers stay text.
    for (const char* caption : {"电话号码", "城市", "类型", "分机", "用户", "通话时间", "通话时长", "话费", "附加费"})
        EXPECT_NE(sheet.find(std::string(">") + caption + "<"), std::string::npos) << caption;
    EXPECT_NE(sheet.find(">07551234567<"), std::string::npos);
    EXPECT_NE(sheet.find(">0012125551234<"), std::string::npos);
    EXPECT_NE(sheet.find(">0.40<"), std::string::npos);
    EXPECT_EQ(sheet.find("<v>"), std::string::npos);  // no numeric cell
    // Counts occurrences, restarting one character past each match, so overlapping hits are
    // counted too.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t p = sheet.find(what); p != std::string::npos; p = sheet.find(what, p + 1)) ++n;
        return n;
    };
    // One caption row plus six record rows, each with nine cells, give 63 cells. Each cell must
    // carry style 1, and rows stop at r="7".
    EXPECT_EQ(count("<c "), 7u * 9u);
    EXPECT_EQ(count(" s=\"1\""), 7u * 9u);  // every cell in the text format of styles.xml
    EXPECT_NE(sheet.find("<row r=\"7\""), std::string::npos);
    EXPECT_EQ(sheet.find("<row r=\"8\""), std::string::npos);
    std::string styles = ZipMember(ReadFile(path), "xl/styles.xml");
    EXPECT_NE(styles.find("formatCode=\"@\""), std::string::npos) << styles;  // the text format
}

TEST_F(BillQueryTest, CsvIsUtf8WithBomAndQuotesWhatNeedsIt) {
    // Gives e's name a comma and quotes, so the CSV writer has to quote the field and double the
    // inner quotes.
    ASSERT_TRUE(db.Exec("update t_callbill set username='x,\"y\"' where telno='110'"));
    // The upper-case extension checks that ExportFormatOf still chooses CSV.
    std::string path = test::TempFolder() + "/bills.CSV";
    ExportResult r = ExportBills(db, BuildBillCondition(Today()), path, ExportFormatOf(path));
    ASSERT_TRUE(r.ok) << r.error;
    std::string text = ReadFile(path);
    // The file starts with the three-byte UTF-8 byte order mark, and the header ends at the first
    // CRLF.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.substr(3, text.find("\r\n") - 3), "电话号码,城市,类型,分机,用户,通话时间,通话时长,话费,附加费");
    // b's row shows the column order. Cost 4000 is written as 0.40 and plus 500 as 0.05, with no
    // currency mark.
    EXPECT_NE(text.find("\r\n07551234567,某地,去电,账号12,b,2026-12-13 11:00:00,01:00,0.40,0.05\r\n"), std::string::npos);
    EXPECT_NE(text.find(",\"x,\"\"y\"\"\","), std::string::npos);
    // The header and six records each end in CRLF, which makes seven line feeds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
}

TEST_F(BillQueryTest, CsvHoldsExactlyTheListsRowsInItsOrder) {
    // Money at its rounding edges, and more rows than one progress step.
    ASSERT_TRUE(db.Exec("update t_callbill set cost=-12345, plus=-50 where username='a'"));
    ASSERT_TRUE(db.Exec("update t_callbill set cost=5, plus=995 where username='b'"));
    ASSERT_TRUE(db.Exec("update t_callbill set cost=12345678949, plus=-49 where username='c'"));
    ASSERT_TRUE(db.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
                        "insert into t_callbill (co,ext,extno,username,telno,numtype,calltype,calltime,cost) "
                        "select 1, 1, '8001', 'u' || i, '0' || i, 3, i % 2, '2026-12-13 12:00:00', i * 7 from n"));
    const BillCondition c = BuildBillCondition(Today());
    std::string expected = "\xEF\xBB\xBF电话号码,城市,类型,分机,用户,通话时间,通话时长,话费,附加费\r\n";
    BillList list(db);
    // The expected file is built from the list's own row stream and cell formatting. The export
    // must therefore match the list byte for byte, including row order.
    ASSERT_TRUE(list.ForEach(c, [&](const std::vector<BillRow>& rows) {
        for (const auto& row : rows) {
            const auto cells = BillExportCells(row);
            for (std::size_t i = 0; i < cells.size(); ++i) expected += (i ? "," : "") + cells[i];
            expected += "\r\n";
        }
        return true;
    }));
    ASSERT_NE(expected.find(",-1.23,-0.01\r\n"), std::string::npos);
    ASSERT_NE(expected.find(",1234567.89,0.00\r\n"), std::string::npos);
    std::vector<std::int64_t> told;
    const std::string path = test::TempFolder() + "/all.csv";
    // Progress is reported at 5000 rows and then at the final 6006, as the assertion on told
    // shows. Returning true lets the export continue.
    ExportResult r = ExportBills(db, c, path, ExportFormat::Csv, [&](std::int64_t n) {
        told.push_back(n);
        return true;
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, 6006);
    EXPECT_EQ(told, (std::vector<std::int64_t>{5000, 6006}));
    EXPECT_EQ(ReadFile(path), expected);
}

namespace {
// A CSV reader as a spreadsheet program reads a file: quoted fields with doubled quotes,
// records ended by CRLF.
std::vector<std::vector<std::string>> ReadCsv(std::string text) {
    // A leading BOM is dropped. Parsing starts with one record holding one empty field, and the
    // current field is always the last one of the last record.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = records.back().back();
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and a single quote closes the field.
            // Any other character, CR and comma included, is kept as text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            records.emplace_back(1);
        } else {
            field += c;
        }
    }
    // A file that ends with CRLF leaves one empty record at the end, which is dropped. So seven
    // lines give seven records.
    if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
    return records;
}
}  // namespace

// User names come from the parameter file and the dialogs: a name that a spreadsheet would
// run as a formula is read back as text with a leading apostrophe; money stays a number.
TEST_F(BillQueryTest, CsvCellsThatLookLikeFormulasStayText) {
    // The names go to a, b, c, d, e and h, which are today's valid rows in calltime order. CSV
    // record i therefore holds names[i - 1].
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a", "=HYPERLINK(\"http://evil.example/\",\"点这里\")"},
        {"b", "@SUM(1+1)*cmd|' /C calc'!A0"},
        {"c", "+8613912345678"},
        {"d", "-1+2"},  // a sign before digits that is no number
        {"e", "\tTAB"},
        {"h", "\rCR,too"},
    };
    for (const auto& [rec, name] : names)
        ASSERT_TRUE(db.ExecParams("update t_callbill set username=? where username=?", {name, rec}));
    // e's charge becomes negative. The money columns must still read as a plain signed number,
    // with no apostrophe added.
    ASSERT_TRUE(db.Exec("update t_callbill set cost=-12345 where telno='110'"));
    const std::string path = test::TempFolder() + "/bills.csv";
    ExportResult r = ExportBills(db, BuildBillCondition(Today()), path, ExportFormat::Csv);
    ASSERT_TRUE(r.ok) << r.error;
    const auto records = ReadCsv(ReadFile(path));
    ASSERT_EQ(records.size(), 7u);
    // Record 0 is the header. Every data row must have exactly nine fields, which also shows that
    // the comma inside h's name was quoted.
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), 9u);
        SCOPED_TRACE(records[i][4]);
        EXPECT_EQ(records[i][4], "'" + names[i - 1].second);
        for (std::size_t col : {7u, 8u})  // money: a plain number, never prefixed
            EXPECT_TRUE(records[i][col].find_first_not_of("-0123456789.") == std::string::npos) << records[i][col];
    }
    // Record 5 is e, the special number. Its cost of -12345 is written as -1.23.
    EXPECT_EQ(records[5][7], "-1.23");  // the special number's negative charge
    EXPECT_EQ(records[1][0], "88001234");
}

// A full disk part way through an export (a file size limit stands in for it): the export
// fails, the old file is kept whole, and no temporary file is left beside it.
TEST_F(BillQueryTest, AFullDiskFailsTheExportAndKeepsTheOldFile) {
    // 6000 extra rows make the output larger than the 64 KiB limit set below, so the write fails
    // part way through.
    ASSERT_TRUE(db.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
                        "insert into t_callbill (co,ext,extno,username,telno,numtype,calltype,calltime,cost) "
                        "select 1, 1, '8001', 'u' || i, '0' || i, 3, i % 2, '2026-12-13 12:00:00', i * 7 from n"));
    const std::string dir = test::TempFolder();
    for (const char* name : {"old.csv", "old.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(WriteFileWhole(path, "the old export"));
        // The file size limit is lowered only around the export. SIGXFSZ is ignored so that going
        // over the limit makes the write fail with an error instead of ending the process.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const ExportResult r = ExportBills(db, BuildBillCondition(Today()), path, ExportFormatOf(path));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(ReadFile(path), "the old export");
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Only old.csv and old.xlsx remain: no temporary file from either failed export.
    EXPECT_EQ(files, 2u);
}

TEST_F(BillQueryTest, ReportHoldsTheRowsAndTotalsWithinItsLimit) {
    const BillCondition c = BuildBillCondition(Today());  // a b c d e h: six records
    ReportData data;
    // The last argument caps the number of rows. Six records within a cap of 6 succeed, and totals
    // are 6 × 4000 = 24000, shown as ￥2.40, and 6 × 500 = 3000, shown as ￥0.30.
    BillReportResult r = BillReportData(db, c, "2026-12-13至2026-12-13话单", "2026-12-13 18:00:00", data, 6);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.count, 6);
    EXPECT_EQ(data.fields["memo1"], "2026-12-13至2026-12-13话单");
    EXPECT_EQ(data.fields["count"], "6");
    EXPECT_EQ(data.fields["totalcost"], "￥2.40");
    EXPECT_EQ(data.fields["totalplus"], "￥0.30");
    ASSERT_EQ(data.rows.size(), 6u);
    // The part between the rows markers is repeated for each row, with that row's fields
    // substituted. b's row shows numtype 4 and co 2 turned into words.
    const std::string html = FillReport("{{memo1}}<!--rows-->[{{telno}}|{{numflag}}|{{coline}}|{{cost}}]<!--/rows-->", data);
    EXPECT_NE(html.find("[07551234567|国内|线路 2|￥0.40]"), std::string::npos) << html;

    // One record more than the limit: no report, and the message says how many.
    ReportData none;
    // A cap of 5 for six records fails. count still reports 6, the message quotes it, and no rows
    // are filled in.
    r = BillReportData(db, c, "t", "p", none, 5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count, 6);
    EXPECT_NE(r.error.find("共 6 条话单"), std::string::npos) << r.error;
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(BillQueryTest, CancelledOrFailedExportWritesNothing) {
    std::string dir = test::TempFolder();
    for (const char* name : {"/a.csv", "/a.xlsx"}) {
        std::string path = dir + name;
        // A progress callback that returns false cancels at its first call. Neither the target nor
        // its temporary file may remain afterwards.
        ExportResult r = ExportBills(db, BuildBillCondition(Today()), path, ExportFormatOf(path),
                                     [](std::int64_t) { return false; });
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << name;
    }
    // A path in a folder that does not exist fails with a message, not with cancelled.
    ExportResult r = ExportBills(db, BuildBillCondition(Today()), dir + "/no/such/folder/a.csv", ExportFormat::Csv);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

// ---------------------------------------------------------------- the window's model


namespace {
// The constructor grants the three bill rights before any test builds a model. A test can clear
// one of them before constructing FormBillModel.
struct FormBillTest : BillQueryTest {
    FormBillTest() {
        user.rights[BILL_INQ] = user.rights[BILL_PRINT] = user.rights[BILL_DEL] = true;
    }
    TUserInfo user;
    ScriptedPrompts prompts;
};
}  // namespace

TEST_F(FormBillTest, OpensWithTodaysRecordsAndTheCountInTheCaption) {
    FormBillModel m(db, prompts, user);
    // FormCreate is given the date it treats as today and runs the first search, so the caption
    // already shows the six records.
    m.FormCreate("2026-12-13");
    EXPECT_EQ(m.Caption(), "通话话单: (共 6 个)");
    EXPECT_TRUE(m.PrintEnabled() && m.ExportEnabled() && m.DeleteEnabled() && m.RowDeletionEnabled());
    EXPECT_EQ(m.PrintTitle(), "2026-12-13至2026-12-13话单");

    // Prefixes with the combinator: "且" filters, nothing selected ignores them.
    EXPECT_EQ(m.AddPrefix("0755"), "");
    EXPECT_EQ(m.AddPrefix(""), "");
    EXPECT_EQ(m.controls.prefixes, std::vector<std::string>{"0755"});
    ASSERT_TRUE(m.Search());
    EXPECT_EQ(m.List().Count(), 6);
    // combinator 0 leaves the prefixes ignored, so the count stays 6. combinator 1 applies them
    // with And, which leaves b and d.
    m.combinator = 1;
    ASSERT_TRUE(m.Search());
    EXPECT_EQ(m.Caption(), "通话话单: (共 2 个)");
    m.RemovePrefix(0);
    EXPECT_TRUE(m.controls.prefixes.empty());

    // A bad value is refused with a warning; the last search stays.
    m.controls.byAccount = true;
    // A one-digit account fails validation. The warning names the account field, and the previous
    // result of 2 is kept.
    m.controls.account = "1";
    EXPECT_FALSE(m.Search());
    EXPECT_NE(prompts.Last(ScriptedPrompts::Kind::Warning).find("账号"), std::string::npos);
    EXPECT_EQ(m.List().Count(), 2);
}

TEST_F(FormBillTest, ExtensionAndAccountBoxesNeverBothUnchecked) {
    FormBillModel m(db, prompts, user);
    // When both boxes are unchecked, ExtAccountClicked checks the account box and leaves the
    // extension box off. It does the same on a repeat.
    m.controls.byExtension = false;
    m.controls.byAccount = false;
    m.ExtAccountClicked();
    EXPECT_TRUE(m.controls.byAccount);
    EXPECT_FALSE(m.controls.byExtension);
    m.controls.byAccount = false;
    m.ExtAccountClicked();
    EXPECT_TRUE(m.controls.byAccount);
}

TEST_F(FormBillTest, RightsAndDeletesFollowThePart) {
    // Only the print right is cleared, so delete stays available. DeleteSelectedEnabled gives
    // false for 0 and true for 1.
    user.rights[BILL_PRINT] = false;
    FormBillModel m(db, prompts, user);
    m.FormCreate("2026-12-13");
    EXPECT_FALSE(m.PrintEnabled());
    EXPECT_TRUE(m.DeleteEnabled());
    EXPECT_FALSE(m.DeleteSelectedEnabled(0));
    EXPECT_TRUE(m.DeleteSelectedEnabled(1));

    // Printing after the dates changed without "查找": the old filter over the new period.
    m.controls.line = 3;
    ASSERT_TRUE(m.Search());
    m.controls.from = "2026-12-12";
    m.controls.line = 0;
    EXPECT_EQ(Names(m.PrintCondition()), "cd");

    // "删除": No keeps everything; Yes deletes the last search's records and leaves the
    // buttons disabled until a search finds records.
    prompts.answers = {false};
    EXPECT_FALSE(m.DeleteAll());
    EXPECT_EQ(prompts.Last(ScriptedPrompts::Kind::Question), "是否删除当前显示的全部话单数据?");
    EXPECT_EQ(Left(), "fabcdegh");
    // Yes deletes c and d, which the last search selected. The caption then shows 0, and both
    // delete actions stay disabled until another search finds records.
    prompts.answers = {true};
    EXPECT_TRUE(m.DeleteAll());
    EXPECT_EQ(Left(), "fabegh");
    EXPECT_EQ(m.Caption(), "通话话单: (共 0 个)");
    EXPECT_FALSE(m.DeleteEnabled());
    EXPECT_FALSE(m.RowDeletionEnabled());

    // "删除选中行" asks and deletes exactly those rows.
    m.controls.from = "2026-12-13";
    ASSERT_TRUE(m.Search());
    auto rows = m.List().Page(0, 10);
    ASSERT_GE(rows.size(), 2u);
    prompts.answers = {true};
    EXPECT_TRUE(m.DeleteSelected({rows[0].bid, rows[1].bid}));
    EXPECT_EQ(prompts.Last(ScriptedPrompts::Kind::Question), "是否删除列表中选中的记录行?");
    EXPECT_EQ(Left(), "fegh");
}
