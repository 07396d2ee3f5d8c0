// The login window: OK rule, wrong password, login, last user, first start.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "GuiSupport.h"
#include "core/Password.h"
#include "users/UnitFormLogin.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

TEST(FormLogin, OkButtonNeedsUserAndPassword) {
    Session t;
    TFormLogin w(t.s, nullptr);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("用户登录"));
    // The session holds two users, and with no last user stored yet none is preselected.
    EXPECT_EQ(w.RzComboBox_User()->count(), 2);
    EXPECT_EQ(w.RzComboBox_User()->currentIndex(), -1);  // no last user yet
    EXPECT_FALSE(w.RzBitBtn_OK()->isEnabled());
    // OK needs both a chosen user and a non-empty password; either one alone leaves it disabled.
    QTest::keyClicks(w.RzEdit_Passw(), "abc");
    EXPECT_FALSE(w.RzBitBtn_OK()->isEnabled());
    w.RzComboBox_User()->setCurrentIndex(1);
    EXPECT_TRUE(w.RzBitBtn_OK()->isEnabled());
    w.RzEdit_Passw()->clear();
    EXPECT_FALSE(w.RzBitBtn_OK()->isEnabled());
    EXPECT_EQ(w.RzEdit_Passw()->echoMode(), QLineEdit::Password);
}

TEST(FormLogin, WrongPasswordWarnsAndStays) {
    Session t;
    int logins = 0;
    TFormLogin w(t.s, [&](TFormLogin&) { ++logins; });
    w.show();
    w.RzComboBox_User()->setCurrentIndex(0);
    QTest::keyClicks(w.RzEdit_Passw(), "wrong");
    // A wrong password shows a warning, skips the login callback, keeps the window open and clears
    // the password for the next try.
    QTest::mouseClick(w.RzBitBtn_OK(), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "密码错误!");
    EXPECT_EQ(logins, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.RzEdit_Passw()->text().isEmpty());
}

TEST(FormLogin, LoginHidesWindowAndRemembersUser) {
    Session t;
    int logins = 0;
    {
        TFormLogin w(t.s, [&](TFormLogin&) { ++logins; });
        w.show();
        w.RzComboBox_User()->setCurrentText("Operator");
        QTest::keyClicks(w.RzEdit_Passw(), QString::fromStdString(t.InitialPassword()));
        // Return in the password edit logs in as the OK button does.
        QTest::keyClick(w.RzEdit_Passw(), Qt::Key_Return);
        EXPECT_EQ(logins, 1);
        // After the callback has run once, the window is only hidden, and the session user now
        // carries Operator's rights.
        EXPECT_FALSE(w.isVisible());  // hidden, not closed
        EXPECT_FALSE(w.Closed());
        EXPECT_EQ(t.s.user.userName, "Operator");
        EXPECT_TRUE(t.s.user.Has(BILL_INQ));
        EXPECT_FALSE(t.s.user.Has(USER_MGR));
    }
    // Once that window is destroyed, the ini file holds the last user, and a new login window
    // preselects it.
    TIniSetting ini;
    LoadIniSettings(t.s.inst.folder, ini);
    EXPECT_EQ(ini.lastUser, "Operator");
    TFormLogin again(t.s, nullptr);
    again.show();
    EXPECT_EQ(again.RzComboBox_User()->currentText(), "Operator");
}

TEST(FormLogin, UserOfGroupWithoutRightsLogsInWithNoRights) {
    Session t;
    // Group 7 has no rights of its own, and the user's password is stored hashed.
    ASSERT_TRUE(t.s.db.Exec("insert into t_purviewgroup (id, groupname, groupclass) values (7, '无权限', 'SELFDEF')"));
    ASSERT_TRUE(t.s.db.ExecParams("insert into t_user (user_name, passw, purview_group) values ('guest', ?, 7)",
                                  {HashPassword("guest1")}));
    TFormLogin w(t.s, nullptr);
    w.show();
    w.RzComboBox_User()->setCurrentText("guest");
    QTest::keyClicks(w.RzEdit_Passw(), "guest1");
    QTest::mouseClick(w.RzBitBtn_OK(), Qt::LeftButton);
    EXPECT_EQ(t.s.user.userName, "guest");
    // The login succeeds even though every right is off.
    for (bool f : t.s.user.rights) EXPECT_FALSE(f);
}

TEST(FormLogin, ClockLineAndFirstStartPassword) {
    Session t;
    // With newPassword set, the first-start label shows the initial password.
    t.s.inst.newPassword = true;
    TFormLogin w(t.s, nullptr);
    w.show();
    EXPECT_TRUE(w.FirstStartLabel()->isVisible());
    EXPECT_TRUE(w.FirstStartLabel()->text().contains(QString::fromStdString(t.InitialPassword())));
    // The clock timer first fires after 10 ms. Its first tick switches it to 1000 ms and writes
    // the time in bold as yyyy-MM-dd hh:mm:ss.
    EXPECT_EQ(w.Timer1()->interval(), 10);
    w.Timer1Timer();
    EXPECT_EQ(w.Timer1()->interval(), 1000);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(w.Label1()->text()).hasMatch())
        << w.Label1()->text().toStdString();
    EXPECT_TRUE(w.Label1()->font().bold());

    // A session without newPassword keeps that label hidden.
    Session quiet;
    TFormLogin w2(quiet.s, nullptr);
    w2.show();
    EXPECT_FALSE(w2.FirstStartLabel()->isVisible());
}

TEST(FormLogin, CancelClosesAndEndsTheProgram) {
    Session t;
    int ended = 0;
    TFormLogin w(t.s, nullptr);
    // Cancel closes the window and calls onClosed exactly once.
    w.onClosed = [&] { ++ended; };
    w.show();
    QTest::mouseClick(w.RzBitBtn_Cancel(), Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(w.Closed());
}

}  // namespace
}  // namespace halvern::gui::test
