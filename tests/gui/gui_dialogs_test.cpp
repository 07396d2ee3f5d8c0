// The shared dialogs: input masks, drop-down helper, progress message, about box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GuiSupport.h"
#include "ui/GuiPrompts.h"
#include "ui/UniComboBox_Ext.h"
#include "ui/UnitAbout.h"
#include "ui/UnitFormInput.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui::test {
namespace {

// The masks as regular expressions: kDigits accepts digits only, and kAmount accepts an amount
// with at most two decimals, as the cases below show.
const char* kDigits = "(\\d+)";
const char* kAmount = "(\\d+\\.\\d | \\d+\\.\\d\\d | \\d+)";

TEST(FormInput, PasswordMaskTakesDigitsOnly) {
    TFormInput d(nullptr, kDigits, 2, "0", QStringLiteral("请输入交换机开锁密码"), "");
    // An empty last argument leaves the system caption blank, while the prompt text goes into the
    // tips label.
    EXPECT_TRUE(WindowSystemCaption(&d).trimmed().isEmpty()) << WindowSystemCaption(&d).toStdString();
    EXPECT_EQ(d.LabelTips()->text(), QStringLiteral("请输入交换机开锁密码"));
    EXPECT_EQ(d.MaskEdit()->text(), "0");
    d.MaskEdit()->clear();
    // Characters the mask rejects are dropped as they are typed: "12a3#" becomes "123".
    QTest::keyClicks(d.MaskEdit(), "12a3#");
    EXPECT_EQ(d.MaskEdit()->text(), "123");
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.Result(), "123");
}

TEST(FormInput, AmountMaskAcceptsUpToTwoDecimals) {
    struct Case {
        const char* typed;
        const char* shown;
        bool ok;
    };
    // A third decimal is refused ("12.505" shows "12.50") and a letter is dropped ("1x2" shows
    // "12"). A trailing point is shown but keeps OK disabled.
    const Case cases[] = {{"12", "12", true},      {"12.5", "12.5", true}, {"12.50", "12.50", true},
                          {"12.505", "12.50", true}, {"12.", "12.", false}, {"1x2", "12", true}};
    for (const Case& c : cases) {
        TFormInput d(nullptr, kAmount, 2, "0", QStringLiteral("请输入押金金额"), "");
        d.MaskEdit()->clear();
        QTest::keyClicks(d.MaskEdit(), c.typed);
        EXPECT_EQ(d.MaskEdit()->text(), c.shown) << c.typed;
        EXPECT_EQ(d.OkButton()->isEnabled(), c.ok) << c.typed;
    }
}

TEST(FormInput, CancelAndEmptyGiveTheSameEmptyResult) {
    TFormInput a(nullptr, kDigits, 2, "0", "", "");
    // Cancel and an OK on an empty edit both give "", so a caller cannot tell them apart.
    QTest::mouseClick(a.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(a.Result(), "");
    TFormInput b(nullptr, kDigits, 2, "0", "", "");
    b.MaskEdit()->clear();
    QTest::mouseClick(b.OkButton(), Qt::LeftButton);
    EXPECT_EQ(b.Result(), "");

    // The modal function: confirmed from inside its own loop.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TFormInput*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->MaskEdit()->setText("77");
        d->OkButton()->click();
    });
    EXPECT_EQ(InputMasked(nullptr, "", "", "0", 2, kDigits), "77");
}

// The exchange's unlock password is asked in the same dialog, but its edit shows "*" for
// each digit; ordinary inputs show what is typed.
TEST(FormInput, UnlockPasswordIsTypedIntoAMaskedEdit) {
    for (bool secret : {true, false}) {
        SCOPED_TRACE(secret ? "secret" : "plain");
        QLineEdit::EchoMode mode = QLineEdit::Normal;
        // mode is captured by reference and read after the modal call has returned.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TFormInput*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            mode = d->MaskEdit()->echoMode();
            d->MaskEdit()->setText("4321");
            d->OkButton()->click();
        });
        QtPrompts prompts;
        // Both calls use the same dialog and the same digit mask; only the echo mode differs.
        const std::string typed = secret ? prompts.InputSecret("", "请输入交换机开锁密码", "0", 2, "(\\d+)")
                                         : prompts.InputMasked("", "请输入押金金额", "0", 2, "(\\d+)");
        EXPECT_EQ(typed, "4321");
        EXPECT_EQ(mode, secret ? QLineEdit::Password : QLineEdit::Normal);
    }
}

TEST(ComboBoxExt, SelectsByExactTextAndColoursTheOpenList) {
    QComboBox box;
    box.addItems({"Admin", "Operator", "admin2"});
    box.setCurrentIndex(1);
    // Matching is exact and case-sensitive: "admin" matches neither "Admin" nor "admin2", so the
    // selection stays at index 1.
    TComboBox_Ext::SelectItemText(&box, "admin");  // no exact match
    EXPECT_EQ(box.currentIndex(), 1);
    TComboBox_Ext::SelectItemText(&box, "admin2");
    EXPECT_EQ(box.currentIndex(), 2);

    TComboBox_Ext ext;
    ext.AttachDropColours(&box);
    box.show();
    EXPECT_EQ(TComboBox_Ext::BoxColour(&box), QColor(Qt::white));
    // The box turns (192,220,192) while its list is open and returns to white once the list
    // closes. Events are processed after each change so the colour change is applied before it is
    // checked.
    box.showPopup();
    QApplication::processEvents();
    EXPECT_EQ(TComboBox_Ext::BoxColour(&box), QColor(192, 220, 192));
    box.hidePopup();
    QApplication::processEvents();
    EXPECT_EQ(TComboBox_Ext::BoxColour(&box), QColor(Qt::white));
}

TEST(ShowProgressMsg, CentredPanelAtLeast260Wide) {
    QWidget cover;
    cover.resize(600, 400);
    cover.show();
    {
        // The panel lives only as long as this object, and the block ends the object before the
        // cover is searched again.
        TShowProgressMsg m(&cover, true, QStringLiteral("正在加载数据..."));
        QFrame* p = m.Panel();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->isVisible());
        EXPECT_GE(p->width(), 260);
        EXPECT_GE(p->height(), 50);
        // Centred: on the 600 by 400 cover, a 260-wide panel sits at x = (600 - 260) / 2 = 170.
        EXPECT_EQ(p->x(), (600 - p->width()) / 2);
        EXPECT_EQ(p->y(), (400 - p->height()) / 2);
        EXPECT_EQ(p->frameShape(), QFrame::Box);
        EXPECT_EQ(m.Label()->text(), QStringLiteral("正在加载数据..."));
        EXPECT_TRUE(m.Picture()->isVisible());  // BMP/Loading.gif is delivered
        // right() is the last pixel column, so this holds when the label starts at or after the
        // first column past the picture.
        EXPECT_LE(m.Picture()->geometry().right() + 2, m.Label()->x() + 1);
        m.SetMessage(QStringLiteral("正在释放资源,请稍候..."));
        EXPECT_EQ(m.Label()->text(), QStringLiteral("正在释放资源,请稍候..."));
    }
    EXPECT_EQ(cover.findChild<QFrame*>("ProgressPanel"), nullptr);  // removed

    QWidget narrow;
    narrow.resize(100, 40);
    narrow.show();
    TShowProgressMsg m(&narrow, false, "x");
    // A narrower control still gets a 260-wide panel. Centring it on a width of 100 gives x = (100
    // - 260) / 2 = -80.
    EXPECT_EQ(m.Panel()->width(), 260);
    EXPECT_LT(m.Panel()->x(), 0);  // extends past the control's edges
}

TEST(AboutBox, NamesProductAndVersion) {
    TAboutBox box(nullptr);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("软件信息"));
    EXPECT_EQ(box.findChild<QLabel*>("ProductName")->text(), QStringLiteral("Halvern程控交换机管理软件"));
    EXPECT_EQ(box.findChild<QLabel*>("Version")->text(), QStringLiteral("V03.11 网络版"));
    auto* close = box.findChild<QPushButton*>("OKButton");
    EXPECT_EQ(close->text(), QStringLiteral("关闭"));
    EXPECT_TRUE(close->isDefault());
}

}  // namespace
}  // namespace halvern::gui::test
