// The user window driven through its widgets: groups and users.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "GuiSupport.h"
#include "users/UnitFormUser.h"
#include "users/UserAccounts.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

// Scans only the top-level rows and returns the first one whose given column holds exactly this
// text. It returns nullptr when no row matches, so tests either assert non-null before use or
// compare with nullptr to prove a row is gone.
QTreeWidgetItem* Row(QTreeWidget* list, int column, const QString& text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(column) == text) return list->topLevelItem(i);
    return nullptr;
}

// Types any text, Chinese included, as key presses of the keyboard would.
void TypeText(QWidget* w, const QString& text) {
    // The whole string rides on one KeyPress event with Key_unknown and no matching KeyRelease, so
    // characters that have no key code still reach the editor as inserted text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// Matches a check box by its "code" dynamic property, not by its label, so renaming a right's
// caption does not break the lookup. It returns nullptr when no box carries the code.
QCheckBox* Box(const std::vector<QCheckBox*>& boxes, const QString& code) {
    for (QCheckBox* b : boxes)
        if (b->property("code").toString() == code) return b;
    return nullptr;
}

// Makes a group on the groups sheet, puts a new user into it on the users sheet, checks the rights
// through the database, then deletes the group and checks where the user lands.
TEST(FormUser, GroupMadeInTheWindowGivesItsUsersThoseRights) {
    Session t;
    t.LogIn("Admin");
    TFormUser w(t.s);
    w.show();
    // With no group selected on this sheet, Save and Delete start disabled, and the sheet offers
    // 11 right boxes.
    w.PageControl()->setCurrentIndex(2);
    EXPECT_FALSE(w.GroupSaveButton()->isEnabled());
    EXPECT_FALSE(w.GroupDeleteButton()->isEnabled());
    EXPECT_EQ(w.GroupBoxes().size(), 11u);

    // Save only becomes enabled after the new group has a typed name.
    QTest::mouseClick(w.GroupNewButton(), Qt::LeftButton);
    TypeText(w.Edit_Name(), QStringLiteral("前台"));
    EXPECT_TRUE(w.GroupSaveButton()->isEnabled());
    // Rights are ticked by their code property, and the assert names the code that has no box.
    for (const char* code : {"BILL_INQ", "SYS_PARAM", "DEPOSIT_MGR"}) {
        QCheckBox* b = Box(w.GroupBoxes(), code);
        ASSERT_NE(b, nullptr) << code;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QTest::mouseClick(w.GroupSaveButton(), Qt::LeftButton);
    // Column 2 of the group list holds the name and column 1 the group's kind; a group made in the
    // window shows "SELFDEF".
    QTreeWidgetItem* g = Row(w.cxListView_Purview(), 2, QStringLiteral("前台"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->text(1), "SELFDEF");
    EXPECT_TRUE(w.Edit_Name()->text().isEmpty());  // back to a new group

    // The users sheet: a new user goes to the default group; then it is moved.
    w.PageControl()->setCurrentIndex(1);
    // A new user is offered the default group in the combo before anything else is chosen.
    QTest::mouseClick(w.UserNewButton(), Qt::LeftButton);
    EXPECT_EQ(w.ComboBox1()->currentText(), QStringLiteral("默认权限"));
    QTest::keyClicks(w.Edit_User(), "zhang");
    QTest::mouseClick(w.UserSaveButton(), Qt::LeftButton);
    // The information prompt must quote the session's initial password, which is later used to log
    // in as this user.
    EXPECT_EQ(t.prompts.Last(Kind::Information), "用户已创建，密码为\"" + t.InitialPassword() + "\"");
    QTreeWidgetItem* u = Row(w.cxListView_User(), 2, "zhang");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->text(3), QStringLiteral("默认权限"));
    EXPECT_EQ(u->text(1), "2");
    // Selecting an existing, non-delivered user leaves its name editable and Delete enabled. Save
    // stays disabled until something changes.
    w.cxListView_User()->setCurrentItem(u);
    EXPECT_TRUE(w.Edit_User()->isEnabled());
    EXPECT_TRUE(w.UserDeleteButton()->isEnabled());
    EXPECT_FALSE(w.UserSaveButton()->isEnabled());
    int idx = w.ComboBox1()->findText(QStringLiteral("前台"));
    ASSERT_GE(idx, 0);
    w.ComboBox1()->setCurrentIndex(idx);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to run the handler that loads the group's rights and enables Save.
    emit w.ComboBox1()->activated(idx);
    // The user's boxes now mirror the chosen group: SYS_PARAM was ticked on the group and USER_MGR
    // was not.
    EXPECT_TRUE(Box(w.UserBoxes(), "SYS_PARAM")->isChecked());
    EXPECT_FALSE(Box(w.UserBoxes(), "USER_MGR")->isChecked());
    EXPECT_TRUE(w.UserSaveButton()->isEnabled());
    QTest::mouseClick(w.UserSaveButton(), Qt::LeftButton);
    EXPECT_EQ(Row(w.cxListView_User(), 2, "zhang")->text(3), QStringLiteral("前台"));

    TUserInfo zhang;
    int id = 0, group = 0;
    // Bypasses the window: logging in with the initial password yields the user id and group, and
    // BecomeUser then loads the rights that group grants.
    ASSERT_TRUE(CheckUserPassword(t.s.db, "zhang", t.InitialPassword(), id, group));
    EXPECT_TRUE(BecomeUser(t.s.db, id, "zhang", group, zhang));
    EXPECT_TRUE(zhang.Has(BILL_INQ) && zhang.Has(SYS_PARAM) && zhang.Has(DEPOSIT_MGR));
    EXPECT_FALSE(zhang.Has(ALARM_MGR));

    // Deleting the group moves zhang back to the default group.
    w.PageControl()->setCurrentIndex(2);
    // The confirmation answer is scripted below as {true}, so the delete goes ahead without a real
    // dialog.
    w.cxListView_Purview()->setCurrentItem(Row(w.cxListView_Purview(), 2, QStringLiteral("前台")));
    EXPECT_TRUE(w.GroupDeleteButton()->isEnabled());
    t.prompts.answers = {true};
    QTest::mouseClick(w.GroupDeleteButton(), Qt::LeftButton);
    // After the delete the group is gone from the list, its member shows the default group again,
    // and the combo no longer offers it.
    EXPECT_EQ(Row(w.cxListView_Purview(), 2, QStringLiteral("前台")), nullptr);
    EXPECT_EQ(Row(w.cxListView_User(), 2, "zhang")->text(3), QStringLiteral("默认权限"));
    EXPECT_EQ(w.ComboBox1()->findText(QStringLiteral("前台")), -1);
}

// The delivered Admin user and the two delivered groups must resist editing and deletion, while
// password reset and the default group's rights still work.
TEST(FormUser, DeliveredUsersAndGroupsAreProtected) {
    Session t;
    t.LogIn("Admin");
    TFormUser w(t.s);
    w.show();
    w.PageControl()->setCurrentIndex(1);
    // Selecting Admin fills the name field but locks the name, the group combo and Delete.
    w.cxListView_User()->setCurrentItem(Row(w.cxListView_User(), 2, "Admin"));
    EXPECT_EQ(w.Edit_User()->text(), "Admin");
    EXPECT_FALSE(w.Edit_User()->isEnabled());
    EXPECT_FALSE(w.ComboBox1()->isEnabled());
    EXPECT_FALSE(w.UserDeleteButton()->isEnabled());
    // The popup actions are found by object name, and the assert stops the test before a missing
    // action would be dereferenced.
    auto* edit = w.PopupMenu_User()->findChild<QAction*>("N_EditUser");
    auto* del = w.PopupMenu_User()->findChild<QAction*>("N_DelUser");
    auto* reset = w.PopupMenu_User()->findChild<QAction*>("N_ResetPassw");
    ASSERT_TRUE(edit && del && reset);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    // The reset action's label shows the password it will restore, and the scripted yes lets the
    // trigger go ahead.
    EXPECT_TRUE(reset->text().contains(QString::fromStdString(t.InitialPassword())));
    t.prompts.answers = {true};
    reset->trigger();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "密码已恢复为\"" + t.InitialPassword() + "\"");

    w.PageControl()->setCurrentIndex(2);
    for (const char* name : {"系统管理员", "默认权限"}) {
        // For both delivered groups, deleting is blocked on the button and in the menu, while
        // editing stays allowed.
        w.cxListView_Purview()->setCurrentItem(Row(w.cxListView_Purview(), 2, QString::fromUtf8(name)));
        EXPECT_FALSE(w.GroupDeleteButton()->isEnabled()) << name;
        EXPECT_FALSE(w.PopupMenu_Purview()->findChild<QAction*>("N_DelGroup")->isEnabled()) << name;
        EXPECT_TRUE(w.PopupMenu_Purview()->findChild<QAction*>("N_EditGroup")->isEnabled()) << name;
    }
    // The default group's rights can change.
    QTest::mouseClick(Box(w.GroupBoxes(), "SYS_PARAM"), Qt::LeftButton);
    // The loop ended with the default group selected, so this tick changes the default group's
    // rights and enables Save.
    EXPECT_TRUE(w.GroupSaveButton()->isEnabled());
    QTest::mouseClick(w.GroupSaveButton(), Qt::LeftButton);
    TUserInfo op;
    // Reading the default group back from the database proves the save reached storage and not
    // only the window.
    EXPECT_TRUE(LoadGroupRights(t.s.db, kDefaultGroupId, op));
    EXPECT_TRUE(op.Has(SYS_PARAM));
}

// A non-admin sees only the own-password sheet: the users and groups tabs are disabled.
TEST(FormUser, ChangeOwnPassword) {
    Session t;
    t.LogIn("Operator");
    TFormUser w(t.s);
    w.show();
    EXPECT_FALSE(w.PageControl()->isTabEnabled(1));
    EXPECT_FALSE(w.PageControl()->isTabEnabled(2));
    // The change button stays disabled until old, new and repeated passwords are all non-empty.
    EXPECT_FALSE(w.RzBitBtn1()->isEnabled());
    QTest::keyClicks(w.Edit_Old(), QString::fromStdString(t.InitialPassword()));
    QTest::keyClicks(w.Edit1(), "new-pass");
    EXPECT_FALSE(w.RzBitBtn1()->isEnabled());
    // "new-pasz" differs from "new-pass" in its last character, so pressing the button gives the
    // mismatch warning.
    QTest::keyClicks(w.Edit2(), "new-pasz");
    EXPECT_TRUE(w.RzBitBtn1()->isEnabled());
    QTest::mouseClick(w.RzBitBtn1(), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "请输入相同的新密码");
    // Backspace plus "s" turns "new-pasz" into "new-pass", and the second press succeeds.
    QTest::keyClick(w.Edit2(), Qt::Key_Backspace);
    QTest::keyClicks(w.Edit2(), "s");
    QTest::mouseClick(w.RzBitBtn1(), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(Kind::Information), "密码已更改");
    // On success the new-password field is cleared, and the database then accepts the new
    // password.
    EXPECT_TRUE(w.Edit1()->text().isEmpty());
    int id = 0, g = 0;
    EXPECT_TRUE(CheckUserPassword(t.s.db, "Operator", "new-pass", id, g));
}

}  // namespace
}  // namespace halvern::gui::test
