// The deposit window driven through its widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>

#include "GuiSupport.h"
#include "deposits/UnitFormDeposit.h"

namespace halvern::gui::test {
namespace {

TEST(FormDeposit, ShowsItsColumnsMenuAndATopUpChangesTheBalance) {
    Session t;
    t.LogIn("Admin");  // the window is opened by a user with DEPOSIT_MGR
    // Every extension is disconnected first, so only eid 5 and 7, connected next, appear in the
    // grid.
    ASSERT_TRUE(t.s.db.Exec("update t_ext set connected=0"));
    // Extension 5 is under deposit control with a balance of -35000, shown as ￥-3.50 because the
    // grid divides the stored value by 10000.
    ASSERT_TRUE(t.s.db.Exec("update t_ext set connected=1, deposited=1, balance=-35000 where eid=5"));
    ASSERT_TRUE(t.s.db.Exec("update t_ext set connected=1, deposited=0, balance=0 where eid=7"));
    TFormDeposit w(t.s);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("押金管理"));

    QTableView* grid = w.cxGrid1();
    QStringList headers;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        headers << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"端口", "分机号", "用户", "押金控制", "押金余额"}));
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->toolTip(), QStringLiteral("点击鼠标右键进行相关操作"));
    EXPECT_EQ(w.HintLabel()->text(), QStringLiteral("    先选择行(按Ctrl键可多选)，再点击鼠标右键进行相关操作"));
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "5");
    EXPECT_EQ(grid->model()->index(0, 3).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(grid->model()->index(0, 4).data().toString(), QStringLiteral("￥-3.50"));

    QStringList items;
    for (QAction* a : w.PopupMenu1()->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"押金控制", "取消控制", "-", "押金清零", "续缴押金"}));

    // With no row selected, all four deposit actions are disabled.
    w.PopupMenu1Popup();  // nothing selected
    for (QAction* a : {w.PM_Deposit_On(), w.PM_Deposit_Off(), w.PM_Deposit_Clear(), w.PM_Deposit_Add()})
        EXPECT_FALSE(a->isEnabled());

    // Row 0 is the controlled extension. 押金控制 shows checked but disabled because control is
    // already on, while 取消控制 and 续缴押金 are offered.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.PopupMenu1Popup();
    EXPECT_FALSE(w.PM_Deposit_On()->isEnabled());
    EXPECT_TRUE(w.PM_Deposit_On()->isChecked());
    EXPECT_TRUE(w.PM_Deposit_Off()->isEnabled());
    EXPECT_TRUE(w.PM_Deposit_Add()->isEnabled());

    // The scripted input of 20 is added to the selected balance, -3.50 + 20 = 16.50. The
    // unselected row 1 stays at ￥0.00.
    t.prompts.inputs = {"20"};
    w.PM_Deposit_Add()->trigger();
    EXPECT_EQ(t.prompts.Last(ScriptedPrompts::Kind::Information), "操作成功");
    EXPECT_EQ(grid->model()->index(0, 4).data().toString(), QStringLiteral("￥16.50"));
    EXPECT_EQ(grid->model()->index(1, 4).data().toString(), QStringLiteral("￥0.00"));
}

}  // namespace
}  // namespace halvern::gui::test
