// The alarm windows driven through their widgets: the list, the modal alarm dialog and the log.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "GuiSupport.h"
#include "alarms/UnitFormClock.h"
#include "alarms/UnitFormClockLog.h"
#include "alarms/UnitFormMutiClock.h"

namespace halvern::gui::test {
namespace {

// Runs `step` on the alarm dialog once it is shown modally, while `open` waits for it.
bool WithDialog(const std::function<void()>& open, const std::function<void(TFormMutiClock&)>& step) {
    // Stays false when no alarm dialog is the active modal widget by the time the queued call
    // runs, which lets the callers assert that opening really showed it.
    bool seen = false;
    // A zero-delay timer is queued before open() runs, so it fires inside the dialog's own modal
    // event loop, after the dialog is shown.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFormMutiClock*>(QApplication::activeModalWidget());
        if (!d) return;
        seen = true;
        step(*d);
        // A step that did not close the dialog is rejected here, so the modal loop ends and open()
        // returns.
        if (d->isVisible()) d->reject();
    });
    open();
    return seen;
}

// Reads a cell's display value as text; an index outside the model gives an empty string.
QString Cell(QTableView* g, int row, int col) { return g->model()->index(row, col).data().toString(); }

TEST(AlarmWindows, ListDialogListRoundTripWithRights) {
    Session t;
    t.LogIn("Admin");
    // The fixed clock at 07:12:34 makes the dialog's offered time predictable: 07:20:00 rather
    // than 07:15:00.
    t.s.now = [] { return DateTime::FromParts(2026, 3, 10, 7, 12, 34); };
    TFormClock w(t.s);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("闹钟事件管理"));
    QTableView* grid = w.cxGrid1();
    QStringList headers;
    // Column 0 is skipped, because it is the hidden column checked below.
    for (int c = 1; c < grid->model()->columnCount(); ++c)
        headers << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"分机", "用户", "日期", "时间", "周期", "下次响铃"}));
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_EQ(grid->model()->rowCount(), 0);
    // With no row selected, Edit and Delete stay disabled while the log button is available.
    EXPECT_FALSE(w.RzToolButton_Edit()->isEnabled());
    EXPECT_FALSE(w.RzToolButton_Delete()->isEnabled());
    EXPECT_TRUE(w.RzToolButton_Log()->isEnabled());

    // New: two extensions, every day at 06:30:00.
    EXPECT_TRUE(WithDialog([&] { QTest::mouseClick(w.RzToolButton_New(), Qt::LeftButton); },
                           [](TFormMutiClock& d) {
                               EXPECT_EQ(d.windowTitle(), QStringLiteral("设置闹钟"));
                               EXPECT_TRUE(d.ListView_Ext()->isEnabled());
                               // OK stays disabled until at least one extension is checked.
                               EXPECT_FALSE(d.RzBitBtn_OK()->isEnabled());
                               // The quick time: a few minutes ahead on whole five minutes.
                               EXPECT_EQ(d.TimeEdit_Time()->time(), QTime(7, 20, 0));
                               EXPECT_EQ(d.DateEdit_Day()->date(), QDate(2026, 3, 10));
                               EXPECT_EQ(d.ComboBox_Cycle()->currentText(), QStringLiteral("一次"));
                               // Two extensions are checked, so saving writes one alarm row for
                               // each.
                               d.ListView_Ext()->topLevelItem(1)->setCheckState(0, Qt::Checked);
                               EXPECT_TRUE(d.RzBitBtn_OK()->isEnabled());
                               d.ListView_Ext()->topLevelItem(2)->setCheckState(0, Qt::Checked);
                               // Index 1 of the cycle list is the daily cycle, shown as 每天 in the
                               // grid.
                               d.ComboBox_Cycle()->setCurrentIndex(1);
                               d.TimeEdit_Time()->setTime(QTime(6, 30, 0));
                               QTest::mouseClick(d.RzBitBtn_OK(), Qt::LeftButton);
                           }));
    ASSERT_EQ(grid->model()->rowCount(), 2);
    const QString ext1 = Cell(grid, 0, 1);
    // A daily alarm shows no date in the grid.
    EXPECT_EQ(Cell(grid, 0, 3), "");
    EXPECT_EQ(Cell(grid, 0, 4), "06:30:00");
    EXPECT_EQ(Cell(grid, 0, 5), QStringLiteral("每天"));
    EXPECT_EQ(Cell(grid, 0, 6), "2026-03-11 06:30:00");  // today's 06:30 is past

    // Edit the second row: the list is fixed on its extension; it becomes a once alarm.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 1),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(w.RzToolButton_Edit()->isEnabled());
    EXPECT_TRUE(w.RzToolButton_Delete()->isEnabled());
    const QString ext2 = Cell(grid, 1, 1);
    EXPECT_TRUE(WithDialog([&] { QTest::mouseClick(w.RzToolButton_Edit(), Qt::LeftButton); },
                           [&](TFormMutiClock& d) {
                               // When editing, the extension list is disabled and only the edited
                               // row's extension is current and checked.
                               EXPECT_FALSE(d.ListView_Ext()->isEnabled());
                               QTreeWidgetItem* cur = d.ListView_Ext()->currentItem();
                               ASSERT_NE(cur, nullptr);
                               EXPECT_EQ(cur->text(1), ext2);
                               EXPECT_EQ(cur->checkState(0), Qt::Checked);
                               EXPECT_TRUE(d.RzBitBtn_OK()->isEnabled());
                               // Index 0 is the once cycle, so the chosen date now shows in the
                               // grid and in the next ring time.
                               d.ComboBox_Cycle()->setCurrentIndex(0);
                               d.DateEdit_Day()->setDate(QDate(2030, 5, 6));
                               QTest::mouseClick(d.RzBitBtn_OK(), Qt::LeftButton);
                           }));
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(Cell(grid, 1, 3), "2030-05-06");
    EXPECT_EQ(Cell(grid, 1, 5), QStringLiteral("一次"));
    EXPECT_EQ(Cell(grid, 1, 6), "2030-05-06 06:30:00");
    EXPECT_FALSE(w.RzToolButton_Edit()->isEnabled());  // the list was read again

    // Cancel writes nothing.
    EXPECT_TRUE(WithDialog([&] { QTest::mouseClick(w.RzToolButton_New(), Qt::LeftButton); },
                           [](TFormMutiClock& d) {
                               // An extension is checked before Cancel, so the unchanged row count
                               // proves that Cancel discards a dialog that would otherwise save.
                               d.ListView_Ext()->topLevelItem(0)->setCheckState(0, Qt::Checked);
                               QTest::mouseClick(d.RzBitBtn_Cancel(), Qt::LeftButton);
                           }));
    EXPECT_EQ(grid->model()->rowCount(), 2);

    // Delete the first row after Yes.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(0, 1),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The scripted prompt answers Yes to the delete question that follows.
    t.prompts.answers = {true};
    QTest::mouseClick(w.RzToolButton_Delete(), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(ScriptedPrompts::Kind::Question), "是否删除当前行所示闹钟?");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    // The remaining row belongs to the other extension, so the deleted row was the selected one.
    EXPECT_NE(Cell(grid, 0, 1), ext1);

    // The log window exists once; closing the list closes it.
    QTest::mouseClick(w.RzToolButton_Log(), Qt::LeftButton);
    TFormClockLog* log = w.LogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->windowTitle(), QStringLiteral("闹钟日志"));
    // A second click shows the same log window again instead of making a new one.
    QTest::mouseClick(w.RzToolButton_Log(), Qt::LeftButton);
    EXPECT_EQ(w.LogWindow(), log);
    w.close();
    // Closing the list also hides its log window.
    EXPECT_FALSE(log->isVisible());

    // Without ALARM_LOG the log button is disabled.
    t.s.user.rights[ALARM_LOG] = false;
    // Without ALARM_LOG the list still shows the remaining alarm; only the log button is affected.
    TFormClock noLog(t.s);
    noLog.show();
    EXPECT_FALSE(noLog.RzToolButton_Log()->isEnabled());
    EXPECT_EQ(noLog.cxGrid1()->model()->rowCount(), 1);
}

TEST(AlarmWindows, DialogMenuChecksAllAndLogFindsAndDeletes) {
    Session t;
    t.LogIn("Admin");
    TFormMutiClock d(t.s, 0);
    d.show();
    QStringList items;
    // The dialog's popup menu holds exactly these two actions, in this order.
    for (QAction* a : d.PopupMenu1()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"全部选中", "全部取消"}));
    // Check all sets every extension checked, which enables OK.
    d.PopupMenu1()->actions()[0]->trigger();
    EXPECT_TRUE(d.RzBitBtn_OK()->isEnabled());
    for (int i = 0; i < d.ListView_Ext()->topLevelItemCount(); ++i)
        EXPECT_EQ(d.ListView_Ext()->topLevelItem(i)->checkState(0), Qt::Checked);
    // Uncheck all clears every check, which disables OK again.
    d.PopupMenu1()->actions()[1]->trigger();
    EXPECT_FALSE(d.RzBitBtn_OK()->isEnabled());

    // With the clock on 2026-03-10, the log window's start date defaults to that day, so the
    // inserted 06:30 entry is listed.
    t.s.now = [] { return DateTime::FromParts(2026, 3, 10, 9, 0, 0); };
    ASSERT_TRUE(t.s.db.Exec("insert into t_clocklog(extno,alarmtime,result1,result2) "
                            "values('8001','2026-03-10 06:30:00','启闹成功','')"));
    TFormClockLog log(t.s);
    log.show();
    EXPECT_EQ(log.DateEdit_Start()->date(), QDate(2026, 3, 10));
    EXPECT_EQ(log.cxGrid1()->model()->rowCount(), 1);
    EXPECT_TRUE(log.RzToolButton_Delete()->isEnabled());
    // Moving both dates to the next day and running Find leaves no rows, and with nothing listed
    // Delete is disabled.
    log.DateEdit_Start()->setDate(QDate(2026, 3, 11));
    log.DateEdit_End()->setDate(QDate(2026, 3, 11));
    QTest::mouseClick(log.RzToolButton_Find(), Qt::LeftButton);
    EXPECT_EQ(log.cxGrid1()->model()->rowCount(), 0);
    EXPECT_FALSE(log.RzToolButton_Delete()->isEnabled());
}

}  // namespace
}  // namespace halvern::gui::test
