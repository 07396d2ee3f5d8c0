// The bill window driven through its widgets: search, filters, rights, deletes, print and
// export.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ConsoleWindows.h"
#include "GuiSupport.h"
#include "console/UnitFormMain.h"
#include "TestSupport.h"
#include "billing/BillTableModel.h"
#include "billing/UnitFormBill.h"
#include "ui/ReportPreview.h"

namespace halvern::gui::test {
namespace {

// Records named by their user name; today is 2026-12-13.
void AddRecords(TMyAccess& db) {
    // One call record, with cost and plus in stored units that the grid shows divided by 10000:
    // 12300 appears as ￥1.23 and the fixed plus of 500 as ￥0.05.
    struct R {
        const char* name;
        const char* time;
        int account, co, ext;
        const char* extno;
        const char* telno;
        int numtype, calltype, cost;
    };
    // Records a to d fall on the session's today and e twelve days earlier, so the window's
    // default date lists a to d only. c is the only record with calltype 1, and b is the only
    // account record (account 1).
    const R records[] = {
        {"a", "2026-12-13 08:00:00", 0, 1, 1, "8001", "88001234", 3, 0, 4000},
        {"b", "2026-12-13 09:00:00", 1, 2, 12, "账号12", "07551234567", 4, 0, 12300},
        {"c", "2026-12-13 10:00:00", 0, 3, 5, "8005", "13912345678", 4, 1, 0},
        {"d", "2026-12-13 11:00:00", 0, 3, 1, "8001", "075588887777", 4, 0, 56000},
        {"e", "2026-12-01 09:00:00", 0, 4, 2, "8002", "07559999", 4, 0, 3000},
    };
    // ASSERT_TRUE inside a void helper returns from the helper at the first failed insert, so the
    // later records are then never added.
    for (const R& r : records)
        ASSERT_TRUE(db.ExecParams(
            "insert into t_callbill (account,co,ext,extno,username,telno,city,numtype,calltype,calltime,calllen,"
            "cost,plus) values (?,?,?,?,?,?,'广东省深圳市',?,?,?,'01:05',?,500)",
            {r.account, r.co, r.ext, r.extno, r.name, r.telno, r.numtype, r.calltype, r.time, r.cost}));
}

// Joins column 6, the user column, of every grid row in grid order, so a result such as "abcd"
// pins both which records are listed and their order.
std::string Users(const QTableView* grid) {
    std::string s;
    for (int r = 0; r < grid->model()->rowCount(); ++r) s += grid->model()->index(r, 6).data().toString().toStdString();
    return s;
}

// Reads the table itself rather than the grid, ordered by call time, so it shows what a delete
// really removed. e, at 2026-12-01, always comes first.
std::string Left(TMyAccess& db) {
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select username from t_callbill order by calltime", &ds));
    std::string s;
    for (; !ds.Eof(); ds.Next()) s += ds.Field(0).AsString();
    return s;
}

// Each test starts logged in as Admin with the clock fixed at 2026-12-13 15:00, which is the date
// the bill window opens on.
struct BillWindow : ::testing::Test {
    void SetUp() override {
        t.LogIn("Admin");
        t.s.now = [] { return DateTime::FromParts(2026, 12, 13, 15, 0, 0); };
        AddRecords(t.s.db);
    }
    // Clears any report viewer hook a print test set, so a hook capturing that test's locals by
    // reference does not outlive them.
    void TearDown() override { SetReportViewer({}); }
    Session t;
};

TEST_F(BillWindow, OpensWithTodayAndSearchesWithTheFilterPanel) {
    TFormBill w(t.s);
    w.show();
    // The caption counts the four records of today; e lies outside the default date.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("通话话单: (共 4 个)"));
    EXPECT_EQ(w.DateEdit_Start()->date(), QDate(2026, 12, 13));
    EXPECT_EQ(w.ComboBox_Line()->currentText(), QStringLiteral("所有线路"));
    // No combinator is chosen at open (index -1), and with none chosen the search ignores the
    // prefix list.
    EXPECT_EQ(w.ComboBox_Join()->currentIndex(), -1);

    QTableView* grid = w.cxGrid1();
    QStringList headers;
    for (int c = 0; c < grid->model()->columnCount(); ++c) headers << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"电话号码", "归属地", "通话类型", "号码类型", "线路", "分机/账号", "用户", "通话时间",
                                    "通话时长", "话费", "附加费", "备注"}));
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(grid->verticalHeader()->isVisible());  // the row indicator
    EXPECT_EQ(Users(grid), "abcd");
    QStringList row;
    // Row 1 is b: co 2 shows as "线路 2", the account record shows its extno text in the 分机/账号
    // column, and cost 12300 and plus 500 show as ￥1.23 and ￥0.05.
    for (int c = 0; c < 12; ++c) row << grid->model()->index(1, c).data().toString();
    EXPECT_EQ(row, (QStringList{"07551234567", "广东省深圳市", "去电", "国内", "线路 2", "账号12", "b",
                                "2026-12-13 09:00:00", "01:05", "￥1.23", "￥0.05", ""}));

    // One call type off, then a prefix joined with "且" and with "或".
    w.CheckBox_Outgoing()->click();
    // With outgoing unchecked only c, the sole calltype 1 record, is left, and the caption follows
    // the search's count.
    w.Button_Search()->click();
    EXPECT_EQ(Users(grid), "c");
    EXPECT_EQ(w.windowTitle(), QStringLiteral("通话话单: (共 1 个)"));
    // Outgoing is checked again, so the prefix searches below start from all four of today's
    // records.
    w.CheckBox_Outgoing()->click();

    QTest::keyClicks(w.Edit_Prefix(), "0755x");  // the mask lets digits only
    EXPECT_EQ(w.Edit_Prefix()->text(), "0755");
    // Return adds the typed prefix to the list and empties the edit, as the add button does below.
    QTest::keyClick(w.Edit_Prefix(), Qt::Key_Return);
    EXPECT_TRUE(w.Edit_Prefix()->text().isEmpty());
    QTest::keyClicks(w.Edit_Prefix(), "139");
    w.Button_AddPrefix()->click();
    ASSERT_EQ(w.ListBox_Prefix()->count(), 2);
    w.Button_Search()->click();
    EXPECT_EQ(Users(grid), "abcd") << "an empty combinator ignores the prefixes";
    // Index 1 (且) keeps records that match both the date and a prefix. b and d start with 0755 and
    // c with 139, while a (88001234) fails the prefix and e fails the date.
    w.ComboBox_Join()->setCurrentIndex(1);
    w.Button_Search()->click();
    EXPECT_EQ(Users(grid), "bcd");
    // Index 2 (或) takes a record that matches either condition. a joins by date, and e joins by
    // its 0755 prefix, listed first as the earliest call.
    w.ComboBox_Join()->setCurrentIndex(2);
    w.Button_Search()->click();
    EXPECT_EQ(Users(grid), "eabcd") << "with 或 a prefix finds records of any date";

    // Double-clicking a prefix removes it.
    QListWidgetItem* item = w.ListBox_Prefix()->item(1);
    // Item 1 is "139", the prefix added second, so "0755" should remain.
    w.ListBox_Prefix()->setCurrentItem(item);
    const QRect r = w.ListBox_Prefix()->visualItemRect(item);
    QTest::mouseClick(w.ListBox_Prefix()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(w.ListBox_Prefix()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(w.ListBox_Prefix()->count(), 1);
    // The removal reaches the model's control state, not only the list widget.
    EXPECT_EQ(w.Model().controls.prefixes, std::vector<std::string>{"0755"});

    // "分机" and "账号": one of them stays checked; a masked extension.
    w.ComboBox_Join()->setCurrentIndex(0);
    // Unchecking account alone is allowed while extension stays checked.
    w.CheckBox_Account()->click();
    EXPECT_FALSE(w.CheckBox_Account()->isChecked());
    // Unchecking extension as well would leave neither box checked, so the window checks account
    // again and leaves extension unchecked.
    w.CheckBox_Ext()->click();
    EXPECT_TRUE(w.CheckBox_Account()->isChecked());
    EXPECT_FALSE(w.CheckBox_Ext()->isChecked());
    // With only account checked, the search lists b, the one account record.
    w.Button_Search()->click();
    EXPECT_EQ(Users(grid), "b") << "only account records";
    w.CheckBox_Ext()->click();
    // The extension edit keeps four digits, so "800123" becomes "8001".
    QTest::keyClicks(w.Edit_Ext(), "800123");
    EXPECT_EQ(w.Edit_Ext()->text(), "8001");
    // Join is back at index 0 and a (88001234) is listed, so the remaining 0755 prefix does not
    // restrict this search. c, at extension 8005, is filtered out.
    w.Button_Search()->click();
    EXPECT_EQ(Users(grid), "abd") << "extension 8001 and every account record";
}

TEST_F(BillWindow, RightsEnableTheToolbar) {
    struct Case {
        std::vector<Right> rights;
        bool print, del;
    };
    // BILL_PRINT governs both print and export, and BILL_DEL governs both the toolbar delete and
    // the popup's row delete. BILL_INQ alone enables neither.
    const Case cases[] = {{{BILL_INQ}, false, false},
                          {{BILL_INQ, BILL_PRINT}, true, false},
                          {{BILL_DEL}, false, true},
                          {{BILL_INQ, BILL_PRINT, BILL_DEL}, true, true}};
    for (const Case& c : cases) {
        // Every case shares the session's user, so all rights are cleared first and only the
        // case's list is set.
        t.s.user.rights.fill(false);
        for (Right r : c.rights) t.s.user.rights[static_cast<std::size_t>(r)] = true;
        TFormBill w(t.s);
        EXPECT_EQ(w.ToolBtn_Print()->isEnabled(), c.print);
        EXPECT_EQ(w.ToolBtn_Export()->isEnabled(), c.print);
        EXPECT_EQ(w.ToolBtn_Delete()->isEnabled(), c.del);
        // A row is selected so that the popup has rows to act on; its delete item then tracks
        // BILL_DEL alone.
        w.cxGrid1()->selectRow(0);
        w.PopupMenu1Popup();
        EXPECT_EQ(w.PM_DeleteRows()->isEnabled(), c.del);
        EXPECT_TRUE(w.ToolBtn_Close()->isEnabled());
    }
    // A day without records: every button stays disabled.
    t.s.now = [] { return DateTime::FromParts(2026, 12, 20); };
    TFormBill empty(t.s);
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("通话话单: (共 0 个)"));
    EXPECT_FALSE(empty.ToolBtn_Print()->isEnabled());
    EXPECT_FALSE(empty.ToolBtn_Delete()->isEnabled());
}

TEST_F(BillWindow, DeletesAskAndRemoveExactlyTheirRecords) {
    TFormBill w(t.s);
    QTableView* grid = w.cxGrid1();
    // Rows 0 and 2 are a and c, which are not adjacent, so the delete must follow the selection
    // rather than a range.
    grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->selectionModel()->select(grid->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.PopupMenu1Popup();
    ASSERT_TRUE(w.PM_DeleteRows()->isEnabled());

    // The scripted prompt first answers no, and nothing leaves the table.
    t.prompts.answers = {false};
    w.PM_DeleteRows()->trigger();
    EXPECT_EQ(t.prompts.Last(ScriptedPrompts::Kind::Question), "是否删除列表中选中的记录行?");
    EXPECT_EQ(Left(t.s.db), "eabcd");

    t.prompts.answers = {true};
    // Answering yes removes exactly a and c from both the table and the grid.
    w.PM_DeleteRows()->trigger();
    EXPECT_EQ(Left(t.s.db), "ebd");
    EXPECT_EQ(Users(grid), "bd");
    EXPECT_EQ(w.windowTitle(), QStringLiteral("通话话单: (共 4 个)")) << "the caption is not recounted";

    // "删除" deletes the last search's records, not what the controls show now.
    w.DateEdit_Start()->setDate(QDate(2026, 12, 1));
    t.prompts.answers = {true};
    w.ToolBtn_Delete()->trigger();
    EXPECT_EQ(t.prompts.Last(ScriptedPrompts::Kind::Question), "是否删除当前显示的全部话单数据?");
    EXPECT_EQ(Left(t.s.db), "e");
    // Deleting everything recounts the caption to zero, unlike the row delete above, and the empty
    // grid disables print, export and delete.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("通话话单: (共 0 个)"));
    EXPECT_EQ(grid->model()->rowCount(), 0);
    for (QAction* a : {w.ToolBtn_Print(), w.ToolBtn_Export(), w.ToolBtn_Delete()}) EXPECT_FALSE(a->isEnabled());
}

TEST_F(BillWindow, PrintsTheFilledReportOfTheLastSearchOverThePickersPeriod) {
    TFormBill w(t.s);
    QString html, title;
    int shown = 0;
    // The hook records the report's HTML and title and counts how often it was shown, instead of
    // opening a viewer.
    SetReportViewer([&](QWidget*, const QString& h, const QString& t2) {
        html = h;
        title = t2;
        ++shown;
    });
    w.CheckBox_Answered()->click();
    w.CheckBox_Missed()->click();
    w.Button_Search()->click();  // outgoing only: a, b, d
    // The picker moves after the search, so the title and report cover 2026-12-01 to 2026-12-13.
    // The search's outgoing filter over that period also takes in e (07559999), giving four
    // records.
    w.DateEdit_Start()->setDate(QDate(2026, 12, 1));
    w.ToolBtn_Print()->trigger();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(title, QStringLiteral("2026-12-01至2026-12-13话单"));
    EXPECT_TRUE(html.contains(QStringLiteral("<h2 style=\"text-align: center;\">2026-12-01至2026-12-13话单</h2>")));
    for (const char* telno : {"88001234", "07551234567", "075588887777", "07559999"}) EXPECT_TRUE(html.contains(telno)) << telno;
    // c is kept out by the last search's call-type filter even though its date lies in the period.
    EXPECT_FALSE(html.contains("13912345678")) << "the incoming call is not of the last search";
    EXPECT_TRUE(html.contains(QStringLiteral("共 4 条")));
    // ￥5.60 is d's cost of 56000 divided by 10000.
    EXPECT_TRUE(html.contains(QStringLiteral("￥5.60")));
    // No "{{" remains, so every placeholder of the report was filled.
    EXPECT_FALSE(html.contains("{{"));
}

TEST_F(BillWindow, ExportsTheLastSearchAndCancellingWritesNothing) {
    TFormBill w(t.s);
    const std::string dir = halvern::test::TempFolder();
    QString path = QString::fromStdString(dir + "/bills.csv");
    QString suggested;
    // The file dialog hook returns the test's path and records the name the window suggested from
    // the period.
    w.askExportFile = [&](const QString& s) {
        suggested = s;
        return path;
    };
    // A progress callback that returns true lets the export run to its end.
    w.exportProgress = [](std::int64_t, std::int64_t) { return true; };
    w.ToolBtn_Export()->trigger();
    // The suggested name ends in .xlsx, yet the file written follows the returned path, here .csv.
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("2026-12-13至2026-12-13话单.xlsx"))) << suggested.toStdString();
    std::ifstream in(path.toStdString(), std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), {});
    // The CSV starts with the UTF-8 byte order mark.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // b's export line has nine fields: number, location, call type, extension/account, user, time,
    // length, and the two amounts without the ￥ sign.
    EXPECT_NE(csv.find("07551234567,广东省深圳市,去电,账号12,b,2026-12-13 09:00:00,01:05,1.23,0.05"), std::string::npos);
    // Five line ends: one for each of the four records of the search, plus one more line.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);

    path = QString::fromStdString(dir + "/cancelled.xlsx");
    // A progress callback that returns false cancels the export, and neither the target file nor
    // its ".part" file is left behind.
    w.exportProgress = [](std::int64_t, std::int64_t) { return false; };
    w.ToolBtn_Export()->trigger();
    EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
    EXPECT_FALSE(std::filesystem::exists(path.toStdString() + ".part"));

    path = QString::fromStdString(dir + "/bills.pdf");
    // The callback still returns false here, yet the .pdf export produces a file starting with
    // "%PDF-".
    w.ToolBtn_Export()->trigger();
    std::ifstream pdf(path.toStdString(), std::ios::binary);
    std::string head(5, '\0');
    pdf.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    // None of the three exports showed a message.
    EXPECT_TRUE(t.prompts.shown.empty());

    path.clear();  // the dialog cancelled
    // An empty path stands for a cancelled dialog: nothing is written and no message appears.
    w.ToolBtn_Export()->trigger();
    EXPECT_TRUE(t.prompts.shown.empty());
}

TEST_F(BillWindow, TheGridReadsOnlyThePagesItShows) {
    // Adds 5000 records on the same day, for i = 1 to 5000, at 12:00:00 plus i seconds. For i =
    // 5000 this gives 13 + 0 hours, 83 % 60 = 23 minutes and 20 seconds, so 13:23:20, the last
    // call in time order.
    ASSERT_TRUE(t.s.db.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                            "insert into t_callbill (co,ext,extno,username,telno,numtype,calltime) "
                            "select 1, 1, '8001', 'u' || i, '8800' || i, 3, "
                            "'2026-12-13 ' || printf('%02d:%02d:%02d', 12 + i / 3600, i / 60 % 60, i % 60) from n"));
    TFormBill w(t.s);
    w.show();
    QApplication::processEvents();
    BillTableModel* rows = w.Rows();
    // 5004 rows are the 5000 added plus a to d, with e off by date. The count is known while at
    // most two pages have been read.
    EXPECT_EQ(rows->rowCount(), 5004);
    EXPECT_LE(rows->PagesRead(), 2);
    // Scrolling through every row keeps a few pages only and reads each once.
    QScrollBar* bar = w.cxGrid1()->verticalScrollBar();
    // Steps of 50 through the scroll range pass over the whole list, and the events pumped after
    // each step let the view fetch the pages it shows.
    for (int v = 0; v <= bar->maximum(); v += 50) {
        bar->setValue(v);
        QApplication::processEvents();
    }
    // The model holds at most kKeptPages pages and reads each page about once: 5004 / kPageRows
    // plus a margin of three.
    EXPECT_LE(rows->PagesHeld(), BillTableModel::kKeptPages);
    EXPECT_LE(rows->PagesRead(), 5004 / BillTableModel::kPageRows + 3);
    // The grid's rows follow the list's order to its end.
    EXPECT_EQ(w.cxGrid1()->model()->index(5003, 7).data().toString(), QStringLiteral("2026-12-13 13:23:20"));
    // Row 0 is a, the earliest call at 08:00, so the grid keeps call-time order from its start to
    // its end.
    EXPECT_EQ(w.cxGrid1()->model()->index(0, 6).data().toString(), "a");
}

// Calls stored while the list is open (here before its first rows in the list's order) neither
// shift nor double its rows, also on pages read again after scrolling; "删除选中行" deletes
// exactly the rows selected.
TEST_F(BillWindow, RowsStayStableWhileCallsAreStored) {
    // The same 5000 records as in the paging test, ending with u5000 at 13:23:20.
    ASSERT_TRUE(t.s.db.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                            "insert into t_callbill (co,ext,extno,username,telno,numtype,calltime) "
                            "select 1, 1, '8001', 'u' || i, '8800' || i, 3, "
                            "'2026-12-13 ' || printf('%02d:%02d:%02d', 12 + i / 3600, i / 60 % 60, i % 60) from n"));
    TFormBill w(t.s);
    w.show();
    QApplication::processEvents();
    QTableView* grid = w.cxGrid1();
    // Reads the user column of one grid row.
    auto user = [grid](int row) { return grid->model()->index(row, 6).data().toString().toStdString(); };
    ASSERT_EQ(grid->model()->rowCount(), 5004);
    ASSERT_EQ(user(0), "a");
    ASSERT_EQ(user(1), "b");
    ASSERT_EQ(user(4), "u1");
    // Three calls are stored now, each earlier in the day than every listed one.
    for (const char* name : {"n1", "n2", "n3"})
        ASSERT_TRUE(t.s.db.ExecParams("insert into t_callbill (co,ext,extno,username,telno,numtype,calltime) "
                                      "values (1,1,'8001',?,'88009999',3,'2026-12-13 07:00:00')",
                                      {name}));
    // Scrolling to the end and back drops the first pages and reads them again.
    const int readBefore = w.Rows()->PagesRead();
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // Scrolling from the end back to the top in steps of 50 makes the view read again the pages it
    // dropped.
    for (int v = bar->maximum(); v >= 0; v -= 50) {
        bar->setValue(v);
        QApplication::processEvents();
    }
    bar->setValue(0);
    QApplication::processEvents();
    // More than kKeptPages extra reads shows that the first pages were dropped and then read again
    // after the inserts.
    EXPECT_GT(w.Rows()->PagesRead(), readBefore + BillTableModel::kKeptPages);
    // The count stays 5004 and row positions hold. With n1 to n3 shifted in front, row 1 would be
    // n2 and row 4 would be b.
    EXPECT_EQ(grid->model()->rowCount(), 5004);
    EXPECT_EQ(user(0), "a");
    EXPECT_EQ(user(1), "b");
    EXPECT_EQ(user(4), "u1");
    EXPECT_EQ(user(5003), "u5000");

    // Rows 1 and 4 are b and u1.
    grid->selectionModel()->select(grid->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->selectionModel()->select(grid->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.PopupMenu1Popup();
    t.prompts.answers = {true};
    w.PM_DeleteRows()->trigger();
    // Ordered by bid, the survivors among the named records are a, u2 and the three new rows. Only
    // b and u1 went, not n2 and b, which shifted positions would have hit.
    EXPECT_EQ(halvern::test::OneValue(t.s.db, "select group_concat(username) from (select username from t_callbill "
                                              "where username in ('a','b','u1','u2','n1','n2','n3') order by bid)"),
              "a,u2,n1,n2,n3");
}

TEST_F(BillWindow, TheMainWindowsButtonOpensOneWindowThatIsNotModal) {
    BoardModel board;
    StatusPanes panes;
    StubActions actions;
    ConsoleBinding binding;
    std::unique_ptr<TFormMain> main;
    // main is still empty here. A unique_ptr cannot be copied, so the call takes it by reference
    // and can reach the window once it is made below.
    AddConsoleWindows(t.s, binding, main);
    main = std::make_unique<TFormMain>(t.s, board, panes, actions, binding.hooks);
    main->show();
    // Collects the visible bill windows among the top-level widgets.
    auto billWindows = [] {
        std::vector<TFormBill*> found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormBill*>(top); f && f->isVisible()) found.push_back(f);
        return found;
    };
    ASSERT_TRUE(main->Button("RzToolBtn_Bill")->isEnabled());
    // A second click on the button still leaves a single visible bill window.
    QTest::mouseClick(main->Button("RzToolBtn_Bill"), Qt::LeftButton);
    QTest::mouseClick(main->Button("RzToolBtn_Bill"), Qt::LeftButton);
    const auto open = billWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(open[0]->isModal());
    EXPECT_EQ(open[0]->windowTitle(), QStringLiteral("通话话单: (共 4 个)"));
    // A QPointer becomes null when its object is destroyed, which shows whether closing freed the
    // window.
    QPointer<TFormBill> bill = open[0];
    bill->ToolBtn_Close()->trigger();
    // The window is freed through a deferred delete, so those events are delivered before the
    // pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bill.isNull()) << "closing frees the window";
}

}  // namespace
}  // namespace halvern::gui::test
