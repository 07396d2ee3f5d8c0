// The deposit window's model: the grid, the menu rules, the confirmations and the commands.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "deposits/FormDepositModel.h"

namespace halvern {
namespace {

using Kind = ScriptedPrompts::Kind;

// Each test starts from the schema with four extensions: eids 1 to 3 connected and 4 not, eids 1
// and 4 under deposit control, balances of -3.50, 10, 0 and 5 yuan. Balance and Deposited read
// t_ext directly, so a command's effect is checked apart from the model's grid.
class DepositWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        ASSERT_TRUE(db.Exec("delete from t_ext"));
        // eid, extno, connected, deposited, balance (1/10000 yuan)
        ASSERT_TRUE(db.Exec("insert into t_ext(eid,extno,username,connected,deposited,balance) values "
                            "(1,'8001','甲',1,1,-35000),(2,'8002','乙',1,0,100000),"
                            "(3,'8003','丙',1,0,0),(4,'8004','丁',0,1,50000)"));
        // The model member is built before SetUp inserts the rows, so its grid has to be read
        // here.
        ASSERT_TRUE(model.Refresh());
    }
    Money Balance(int eid) {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select balance from t_ext where eid=?", &ds, {eid}));
        return ds.Field(0).AsMoney();
    }
    bool Deposited(int eid) {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select deposited from t_ext where eid=?", &ds, {eid}));
        return ds.Field(0).AsBoolean();
    }
    DbConnection conn;
    TMyAccess db{conn};
    ScriptedPrompts prompts;
    TUserInfo user = test::UserWithRights({DEPOSIT_MGR});
    FormDepositModel model{db, prompts, user};
};

// Extension 4 is not connected, so three rows remain, in eid order.
TEST_F(DepositWindowTest, GridListsOnlyConnectedExtensionsByPort) {
    ASSERT_EQ(model.Rows().size(), 3u);
    EXPECT_EQ(model.Rows()[0].eid, 1);
    EXPECT_EQ(model.Rows()[0].extNo, "8001");
    EXPECT_EQ(model.Rows()[0].userName, "甲");
    EXPECT_TRUE(model.Rows()[0].deposited);
    EXPECT_EQ(model.Rows()[0].balance, Money::FromUnits(-35000));
    EXPECT_EQ(model.Rows()[2].eid, 3);
    // BalanceText puts ￥ in front and shows two decimals: 125000 units are 12.50 yuan.
    EXPECT_EQ(FormDepositModel::BalanceText(Money::FromUnits(125000)), "￥12.50");
    EXPECT_EQ(FormDepositModel::BalanceText(Money::FromUnits(-35000)), "￥-3.50");
    EXPECT_EQ(FormDepositModel::BalanceText(Money{}), "￥0.00");
}

TEST_F(DepositWindowTest, MenuRulesFollowTheSelection) {
    struct Case {
        int current;
        std::vector<int> selected;
        bool onEnabled, onChecked, offEnabled, offChecked, rest;
    };
    // Row 0 (eid 1) is under control and row 1 (eid 2) is not. With one row, only the switch that
    // would change its state is enabled, and the one matching its state is checked. With two rows,
    // both are enabled and neither is checked. A current row without a selection enables nothing.
    const Case cases[] = {
        {-1, {}, false, false, false, false, false},  // nothing selected
        {0, {}, false, false, false, false, false},   // a current row but no selection
        {0, {0}, false, true, true, false, true},     // one row under control
        {1, {1}, true, false, false, true, true},     // one row not under control
        {0, {0, 1}, true, false, true, false, true},  // two rows
    };
    for (const auto& c : cases) {
        model.SetSelection(c.current, c.selected);
        const auto m = model.MenuState();
        SCOPED_TRACE(c.selected.size());
        EXPECT_EQ(m.on.enabled, c.onEnabled);
        EXPECT_EQ(m.on.checked, c.onChecked);
        EXPECT_EQ(m.off.enabled, c.offEnabled);
        EXPECT_EQ(m.off.checked, c.offChecked);
        EXPECT_EQ(m.clear.enabled, c.rest);
        EXPECT_EQ(m.add.enabled, c.rest);
        EXPECT_FALSE(m.clear.checked);
        EXPECT_FALSE(m.add.checked);
    }
}

// A single row changes without a question, and the grid is read again afterwards.
TEST_F(DepositWindowTest, OneRowAsksNothing) {
    model.SetSelection(1, {1});
    ASSERT_TRUE(model.SetDepositOn());
    EXPECT_EQ(prompts.Count(Kind::Question), 0u);
    EXPECT_EQ(prompts.Last(Kind::Information), "操作成功");
    EXPECT_TRUE(Deposited(2));
    EXPECT_TRUE(model.Rows()[1].deposited);  // the grid is read again
}

TEST_F(DepositWindowTest, TwoRowsAskFirstAndNoCancels) {
    struct Case {
        bool (FormDepositModel::*command)();
        const char* text;
        const char* caption;
    };
    // With several rows each command asks first. No answer is scripted, which counts as No, so
    // each command returns false after one question and t_ext keeps its values.
    const Case cases[] = {
        {&FormDepositModel::SetDepositOn, "当押金余额不足时将不能拨打外线\r\n是否对选定的分机进行押金控制?",
         "设置确认"},
        {&FormDepositModel::SetDepositOff, "是否取消对选定的分机的押金控制?", "取消确认"},
        {&FormDepositModel::ClearDeposit, "是否对选定的分机的押金清零操作?", "清零确认"},
    };
    for (const auto& c : cases) {
        prompts.shown.clear();
        model.SetSelection(0, {0, 1});
        EXPECT_FALSE((model.*c.command)());  // No
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, c.text);
        EXPECT_EQ(prompts.shown[0].caption, c.caption);
    }
    EXPECT_TRUE(Deposited(1));
    EXPECT_FALSE(Deposited(2));
    EXPECT_EQ(Balance(1), Money::FromUnits(-35000));
    EXPECT_EQ(Balance(2), Money::FromYuan(10));
}

// Each command asks once and then applies to every selected row, so one yes is scripted per
// command.
TEST_F(DepositWindowTest, OnOffClearApplyToEverySelectedRow) {
    model.SetSelection(1, {1, 2});
    prompts.answers = {true};
    ASSERT_TRUE(model.SetDepositOn());
    EXPECT_TRUE(Deposited(2));
    EXPECT_TRUE(Deposited(3));

    model.SetSelection(0, {0, 1});
    prompts.answers = {true};
    ASSERT_TRUE(model.SetDepositOff());
    EXPECT_FALSE(Deposited(1));
    EXPECT_FALSE(Deposited(2));
    EXPECT_TRUE(Deposited(3));

    model.SetSelection(0, {0, 1});
    prompts.answers = {true};
    ASSERT_TRUE(model.ClearDeposit());
    EXPECT_EQ(Balance(1), Money{});
    EXPECT_EQ(Balance(2), Money{});
    // Eid 4 is not in the grid, so no selection can reach it.
    EXPECT_EQ(Balance(4), Money::FromYuan(5));  // not selected, not listed
    EXPECT_EQ(prompts.Count(Kind::Information), 3u);
}

// The trigger aborts any update of eid 3. Rows 1 and 2 are eids 2 and 3, and the change already
// made to eid 2 is undone as well, so no success message appears.
TEST_F(DepositWindowTest, ABatchIsAllOrNothing) {
    // The update of port 3 fails: the rows before it in the batch keep their values.
    ASSERT_TRUE(db.Exec("create trigger t_fail before update on t_ext when old.eid=3 "
                        "begin select raise(abort,'refused'); end"));
    for (auto command : {&FormDepositModel::SetDepositOn, &FormDepositModel::ClearDeposit}) {
        model.SetSelection(1, {1, 2});
        prompts.answers = {true};
        EXPECT_FALSE((model.*command)());
    }
    EXPECT_FALSE(Deposited(2));
    EXPECT_EQ(Balance(2), Money::FromYuan(10));
    EXPECT_EQ(prompts.Count(Kind::Information), 0u);
}

// The typed amount is added to the balance: -35000 + 200000 = 165000 units, shown as ￥16.50. With
// one row no question is asked.
TEST_F(DepositWindowTest, TopUpAddsToTheBalanceWithoutSwitchingControlOn) {
    model.SetSelection(0, {0});
    prompts.inputs = {"20"};
    ASSERT_TRUE(model.AddDeposit());
    EXPECT_EQ(prompts.Count(Kind::Question), 0u);
    EXPECT_EQ(Balance(1), Money::FromUnits(165000));
    EXPECT_EQ(FormDepositModel::BalanceText(model.Rows()[0].balance), "￥16.50");

    // Two rows give one question, then the same amount for each row: 0.05 yuan is 500 units, so
    // 100000 becomes 100500 and 0 becomes 500. Deposited stays as it was.
    model.SetSelection(1, {1, 2});
    prompts.answers = {true};
    prompts.inputs = {"0.05"};
    ASSERT_TRUE(model.AddDeposit());
    EXPECT_EQ(prompts.Count(Kind::Question), 1u);
    EXPECT_EQ(Balance(2), Money::FromUnits(100500));
    EXPECT_EQ(Balance(3), Money::FromUnits(500));
    EXPECT_FALSE(Deposited(2));
    EXPECT_FALSE(Deposited(3));
}

// Answering No ends the command before any amount is asked.
TEST_F(DepositWindowTest, TopUpWithTwoRowsAndNoAsksNoAmount) {
    model.SetSelection(1, {1, 2});
    EXPECT_FALSE(model.AddDeposit());
    EXPECT_EQ(prompts.Count(Kind::Input), 0u);
    EXPECT_EQ(Balance(2), Money::FromYuan(10));
}

TEST_F(DepositWindowTest, EmptyOrBadAmountChangesNothing) {
    // ParseAmount is stricter than Money::Parse. A third decimal, a sign, a bare leading or
    // trailing dot, a comma or a leading space each make it refuse the text, and the balance is
    // left as it was.
    for (const char* text : {"", "abc", "1.234", "-5", "1.", ".5", "1,5", " 5"}) {
        SCOPED_TRACE(text);
        model.SetSelection(0, {0});
        prompts.inputs = {text};
        EXPECT_FALSE(model.AddDeposit());
    }
    EXPECT_EQ(Balance(1), Money::FromUnits(-35000));
    EXPECT_EQ(prompts.Count(Kind::Information), 0u);
    Money m;
    // 7.5 yuan parses to 75000 units.
    EXPECT_TRUE(FormDepositModel::ParseAmount("7.5", m));
    EXPECT_EQ(m, Money::FromUnits(75000));
}

}  // namespace
}  // namespace halvern
