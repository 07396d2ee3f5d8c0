// The settings window's model: the three sheets, their checks, the rate table's life cycle
// and what a save changes at once in the running console.
#include <gtest/gtest.h>

#include "ConsoleTest.h"
#include "ExchangeOnFakeLink.h"
#include "PbxSimulator.h"
#include "SettingStubs.h"
#include "TestSupport.h"
#include "core/Encoding.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "console/ConsoleSettingActions.h"
#include "settings/FormSettingModel.h"
#include "settings/FormTexts.h"

namespace halvern {
namespace {

using Kind = ScriptedPrompts::Kind;

using test::StubSettingActions;

// Returns the fields of the named t_setting item as text, which the tests index: PBXCNT[1] is the
// exchange address and PBXCNT[3] the local port.
std::vector<std::string> Item(TMyAccess& db, const char* name) {
    std::vector<std::string> v;
    v = test::SettingItem(db, name);
    return v;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    // All rights are granted and the settings are loaded before the first window opens.
    void SetUp() override {
        test::OpenFullCopy(conn);
        ASSERT_TRUE(LoadSettings(db, settings));
        user.rights.fill(true);
        Open();
    }
    // A new window over the current settings, as the toolbar button makes it.
    void Open() {
        // A new model each time, which drops any unsaved edits. Reopening therefore shows only
        // what was stored.
        model = std::make_unique<FormSettingModel>(db, settings, user, prompts, actions);
        ASSERT_TRUE(model->FormCreate());
        model->FormShow();
    }
    DbConnection conn;
    TMyAccess db{conn};
    TDbSetting settings;
    TUserInfo user;
    ScriptedPrompts prompts;
    StubSettingActions actions;
    std::unique_ptr<FormSettingModel> model;
};

// ---------------------------------------------------------------- communication sheet

TEST_F(SettingsWindowTest, CommunicationSheetIsFilledFromTheSettings) {
    // The delivered settings: network link to 127.0.0.1, COM1, local UDP port 6000, upload
    // on; host off, COM2 at 9600, listening port 6001.
    const CommSheet& c = model->comm;
    EXPECT_FALSE(c.serialLink);
    EXPECT_EQ(c.pbxAddress, "127.0.0.1");
    // COM1 is index 0 and COM2 index 1: the list index is the port number minus one.
    EXPECT_EQ(c.pbxComIndex, 0);
    EXPECT_EQ(c.protocolIndex, 0);
    EXPECT_EQ(c.localPort, "6000");
    EXPECT_TRUE(c.localPortEnabled);
    EXPECT_TRUE(c.upload);
    EXPECT_EQ(c.hostMode, 0);
    EXPECT_EQ(c.hostComIndex, 1);
    EXPECT_EQ(c.baudIndex, 3);
    EXPECT_EQ(c.listenPort, "6001");
}

TEST_F(SettingsWindowTest, TcpStoresLocalPortZeroAndUdpShowsTheStoredPortAgain) {
    model->comm.protocolIndex = 1;
    model->ApplyProtocolChoice();
    // TCP shows local port 0 and disables the field.
    EXPECT_EQ(model->comm.localPort, "0");
    EXPECT_FALSE(model->comm.localPortEnabled);
    model->comm.protocolIndex = 0;  // back before saving: the port of the settings
    model->ApplyProtocolChoice();
    EXPECT_EQ(model->comm.localPort, "6000");
    EXPECT_TRUE(model->comm.localPortEnabled);

    model->comm.protocolIndex = 1;
    model->ApplyProtocolChoice();
    ASSERT_TRUE(model->SaveCommSettings());
    // The local port is stored as "0" and item 5 stores the protocol index, 1 for TCP.
    EXPECT_EQ(Item(db, "PBXCNT")[3], "0");
    EXPECT_EQ(Item(db, "PBXCNT")[5], "1");
    model->comm.protocolIndex = 0;  // UDP after TCP was saved: 0 until another is typed
    model->ApplyProtocolChoice();
    EXPECT_EQ(model->comm.localPort, "0");
    // Reopening reads the stored 0, so UDP now shows 0 and not 6000.
    Open();
    EXPECT_EQ(model->comm.localPort, "0");
    EXPECT_FALSE(model->comm.localPortEnabled);
}

TEST_F(SettingsWindowTest, SavingTheCommunicationSheetWritesAllAndRestartsTheLinks) {
    ASSERT_TRUE(model->SaveCommSettings());  // nothing changed: restarted all the same
    // The stub counts restarts, and even an unchanged save restarts once.
    EXPECT_EQ(actions.restarts, 1);
    EXPECT_EQ(prompts.Last(Kind::Information), "通信参数已保存并生效!");

    CommSheet& c = model->comm;
    c.serialLink = true;
    c.pbxComIndex = 4;
    c.hostMode = 2;
    c.hostComIndex = -1;  // no item chosen: port 0
    c.baudIndex = 6;
    c.hostFolder = "/var/bills";
    c.listenPort = "7001";
    ASSERT_TRUE(model->SaveCommSettings());
    EXPECT_EQ(actions.restarts, 2);
    // PBXCNT item order: serial link "1", address unchanged, COM index 4 stored as port "5", local
    // port, upload "1", protocol "0".
    EXPECT_EQ(Item(db, "PBXCNT"), (std::vector<std::string>{"1", "127.0.0.1", "5", "6000", "1", "0"}));
    // INTERFACE: host mode 2, port "0" because no item was chosen, index 6 stored by its text
    // 115200, folder, listening port, and an empty last field.
    EXPECT_EQ(Item(db, "INTERFACE"), (std::vector<std::string>{"2", "0", "115200", "/var/bills", "7001", ""}));
    // The running settings change together with the stored item.
    EXPECT_EQ(settings.hostBaud, 115200);
    EXPECT_EQ(settings.hostMode, HostMode::Serial);
}

// Each bad value must be refused with a warning naming its field, show no confirmation, and write
// neither item.
TEST_F(SettingsWindowTest, ValuesThatAreNoNumberOrAddressAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(CommSheet&)> change;
        const char* field;  // named in the warning
    };
    const Case cases[] = {
        {"empty local port", [](CommSheet& c) { c.localPort = ""; }, "本机端口"},
        {"local port too large", [](CommSheet& c) { c.localPort = "70000"; }, "本机端口"},
        {"empty listening port", [](CommSheet& c) { c.listenPort = ""; }, "监听端口"},
        {"no baud rate", [](CommSheet& c) { c.baudIndex = -1; }, "波特率"},
        {"address with a blank", [](CommSheet& c) { c.pbxAddress = "exchange local"; }, "交换机IP"},
        {"address with a sign no name holds", [](CommSheet& c) { c.pbxAddress = "pbx_1;rm"; }, "交换机IP"},
        {"empty address", [](CommSheet& c) { c.pbxAddress = ""; }, "交换机IP"},
        {"address out of range", [](CommSheet& c) { c.pbxAddress = "10.0.0.256"; }, "交换机IP"},
        {"baud item that is no number", [](CommSheet& c) {
             c.baudItems = {"9600", "快速"};
             c.baudIndex = 1;
         }, "波特率"},
    };
    const auto before = Item(db, "PBXCNT");
    const auto beforeItf = Item(db, "INTERFACE");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Open();
        // Gives every case a pending valid change, so the unchanged hostTcpPort 6001 proves the
        // refused save applied nothing.
        model->comm.listenPort = "7777";
        k.change(model->comm);
        // Clears earlier prompts, so Last and Count see only this save.
        prompts.shown.clear();
        EXPECT_FALSE(model->SaveCommSettings());
        EXPECT_NE(prompts.Last(Kind::Warning).find(k.field), std::string::npos) << prompts.Last(Kind::Warning);
        EXPECT_EQ(prompts.Count(Kind::Information), 0u);
        EXPECT_EQ(Item(db, "PBXCNT"), before);
        EXPECT_EQ(Item(db, "INTERFACE"), beforeItf);
        EXPECT_EQ(settings.hostTcpPort, 6001);
    }
    // No refusal restarts the links.
    EXPECT_EQ(actions.restarts, 0);

    // With the serial link the address is not used and not checked; TCP needs no local port.
    Open();
    model->comm.serialLink = true;
    model->comm.pbxAddress = "";
    EXPECT_TRUE(model->SaveCommSettings());
    Open();
    model->comm.protocolIndex = 1;
    model->comm.localPort = "";
    EXPECT_TRUE(model->SaveCommSettings());
}

// Whatever the link can use is taken: IPv4, IPv6 and host names.
TEST_F(SettingsWindowTest, TheExchangeAddressMayBeIpv4Ipv6OrAHostName) {
    for (const char* address : {"192.168.1.20", "::1", "fe80::2a0:c9ff:fe12:3456", "pbx", "pbx-1.hotel.example",
                                "PBX.example."}) {
        SCOPED_TRACE(address);
        Open();
        model->comm.pbxAddress = address;
        ASSERT_TRUE(model->SaveCommSettings()) << prompts.Last(Kind::Warning);
        EXPECT_EQ(Item(db, "PBXCNT")[1], address);
        EXPECT_EQ(settings.pbxAddress, address);
    }
}

// With the items of Forms.GUI the list's positions differ from the designed ones: the rate is
// still shown and stored by its text.
TEST_F(SettingsWindowTest, TheBaudRateIsShownAndStoredByTheListsText) {
    const std::vector<std::string> items = {"115200", "57600", "38400", "19200", "9600"};
    model = std::make_unique<FormSettingModel>(db, settings, user, prompts, actions);
    // Set before FormCreate, so the stored 9600 is found by its text at index 4 of this reversed
    // list.
    model->comm.baudItems = items;
    ASSERT_TRUE(model->FormCreate());
    ASSERT_EQ(settings.hostBaud, 9600);
    EXPECT_EQ(model->comm.baudIndex, 4);
    model->comm.baudIndex = 0;
    ASSERT_TRUE(model->SaveCommSettings());
    EXPECT_EQ(Item(db, "INTERFACE")[2], "115200");
    EXPECT_EQ(settings.hostBaud, 115200);
    model->comm.baudIndex = 1;  // an item the designed list does not have
    ASSERT_TRUE(model->SaveCommSettings());
    EXPECT_EQ(Item(db, "INTERFACE")[2], "57600");
}

// A save that cannot be written (the database refuses writes) leaves the stored and the
// running settings as they were, on every sheet, and restarts nothing.
TEST_F(SettingsWindowTest, AFailedSaveChangesNothing) {
    // Deposit is on and three extensions are marked, so a billing save with deposit off would
    // clear those marks if it got through.
    settings.depositOn = true;
    ASSERT_TRUE(SaveSettings(db, settings));
    ASSERT_TRUE(db.Exec("update t_ext set deposited=1 where eid<=3"));
    Open();
    const TDbSetting before = settings;
    const std::string stored = test::DumpTables(db, {"t_setting", "t_rate", "t_ext"});
    ASSERT_TRUE(db.Exec("pragma query_only = 1"));  // the database takes no write from now on
    model->comm.listenPort = "7777";
    model->comm.pbxAddress = "10.1.1.1";
    model->billing.deposit = false;
    model->billing.areaCode = "0591";
    model->host.billFormat = "[EXT]";
    EXPECT_FALSE(model->SaveCommSettings());
    EXPECT_FALSE(model->SaveBillingSettings());
    EXPECT_FALSE(model->SaveHostSettings());
    // One warning per sheet, the last naming the failed save.
    EXPECT_EQ(prompts.Count(Kind::Warning), 3u);
    EXPECT_NE(prompts.Last(Kind::Warning).find("保存失败"), std::string::npos);
    EXPECT_EQ(prompts.Count(Kind::Information), 0u);
    EXPECT_EQ(actions.restarts, 0);
    // No header or trailer reached any receiver.
    EXPECT_TRUE(actions.formats.empty());
    EXPECT_EQ(settings.hostTcpPort, before.hostTcpPort);
    EXPECT_EQ(settings.pbxAddress, before.pbxAddress);
    EXPECT_TRUE(settings.depositOn);
    EXPECT_EQ(settings.localArea, before.localArea);
    EXPECT_EQ(settings.billFormat, before.billFormat);
    // The button stays enabled because deposit is still on in the running settings.
    EXPECT_TRUE(model->DepositButtonEnabled());
    EXPECT_EQ(test::DumpTables(db, {"t_setting", "t_rate", "t_ext"}), stored);  // the deposit marks too
}

TEST_F(SettingsWindowTest, AStoredBaudRateNotInTheListLeavesItEmptyAndSavingRefuses) {
    // 14400 is not in the list, so no item is selected and the save is refused until one is. Index
    // 0 then stores 1200.
    settings.hostBaud = 14400;
    Open();
    EXPECT_EQ(model->comm.baudIndex, -1);
    EXPECT_FALSE(model->SaveCommSettings());
    model->comm.baudIndex = 0;
    EXPECT_TRUE(model->SaveCommSettings());
    EXPECT_EQ(Item(db, "INTERFACE")[2], "1200");
}

TEST_F(SettingsWindowTest, TurningOnTheUploadNeedsTheExchangesPassword) {
    settings.uploadBills = 0;
    Open();
    EXPECT_FALSE(model->comm.upload);

    model->comm.upload = true;  // cancelled
    // The password prompt is cancelled, so the switch goes back off and nothing is sent to the
    // exchange.
    model->ConfirmUploadSwitch();
    EXPECT_FALSE(model->comm.upload);
    EXPECT_TRUE(actions.commands.empty());
    ASSERT_EQ(prompts.Last(Kind::Input), "请输入交换机开锁密码");

    actions.accept = false;  // refused by the exchange
    prompts.inputs = {"4321"};
    model->comm.upload = true;
    model->ConfirmUploadSwitch();
    EXPECT_FALSE(model->comm.upload);
    // The typed 4321 goes out inside the unlock command. The exchange refused it, so the switch
    // reverts and a warning is shown.
    EXPECT_EQ(actions.commands.back(), "*014321#");
    EXPECT_EQ(prompts.Last(Kind::Warning), "密码验证错误!");

    prompts.inputs = {"12a"};  // only digits reach the exchange
    model->comm.upload = true;
    model->ConfirmUploadSwitch();
    EXPECT_FALSE(model->comm.upload);
    // Still one command: input with a letter is never sent.
    EXPECT_EQ(actions.commands.size(), 1u);

    actions.accept = true;
    prompts.inputs = {"1234"};
    model->comm.upload = true;
    model->ConfirmUploadSwitch();
    EXPECT_TRUE(model->comm.upload);
    ASSERT_TRUE(model->SaveCommSettings());
    // PBXCNT item 4 stores the upload switch.
    EXPECT_EQ(Item(db, "PBXCNT")[4], "1");

    // Later: shown checked, and unchecking or checking again asks nothing.
    Open();
    EXPECT_TRUE(model->comm.upload);
    // Counts the inputs asked so far, so no new password question may appear for a switch already
    // stored on.
    const auto inputs = prompts.Count(Kind::Input);
    model->comm.upload = false;
    model->ConfirmUploadSwitch();
    model->comm.upload = true;
    model->ConfirmUploadSwitch();
    EXPECT_EQ(prompts.Count(Kind::Input), inputs);
}

// ---------------------------------------------------------------- billing sheet

TEST_F(SettingsWindowTest, AreaCodeHoldsAtMostSixDigits) {
    // Any non-digit clears the whole text ("0755-" and full-width digits give ""). Seven digits
    // are cut to six: "0755123" becomes "075512".
    const std::pair<const char*, const char*> cases[] = {
        {"0755-", ""}, {"075512", "075512"}, {"0755123", "075512"}, {"07a", ""}, {"", ""}, {"０７", ""}};
    for (const auto& [typed, shown] : cases) {
        model->billing.areaCode = typed;
        model->NormalizeAreaCode();
        EXPECT_EQ(model->billing.areaCode, shown) << typed;
    }
}

// The billing save writes only billing items. The edited address and bill format are left unsaved.
TEST_F(SettingsWindowTest, EachSheetSavesOnlyItsOwnControls) {
    model->comm.pbxAddress = "10.1.2.3";  // not saved on its own sheet
    model->host.billFormat = "[EXT]";
    model->billing.areaCode = "0755";
    model->billing.billIn = false;
    ASSERT_TRUE(model->SaveBillingSettings());
    EXPECT_EQ(prompts.Last(Kind::Information), "计费参数已保存");
    EXPECT_EQ(Item(db, "PBXCNT")[1], "127.0.0.1");
    // The bill format keeps the model's default constant.
    EXPECT_EQ(Item(db, "BILLFORMAT")[0], FormSettingModel::kDefaultBillFormat);
    EXPECT_EQ(Item(db, "LOCALAREA")[0], "0755");
    EXPECT_EQ(Item(db, "REC_BILL"), (std::vector<std::string>{"1", "0", "0", "", "", ""}));
    EXPECT_EQ(settings.localArea, "0755");
    // A billing save restarts no link.
    EXPECT_EQ(actions.restarts, 0);

    model->comm.pbxAddress = "10.1.2.3";
    // The host save writes the bill format but still not the address from the communication sheet.
    ASSERT_TRUE(model->SaveHostSettings());
    EXPECT_EQ(Item(db, "PBXCNT")[1], "127.0.0.1");
    EXPECT_EQ(Item(db, "BILLFORMAT")[0], "[EXT]");
    EXPECT_EQ(Item(db, "LOCALAREA")[0], "0755");
}

TEST_F(SettingsWindowTest, DepositOffClearsEveryMarkAndTheButtonFollowsRightsAndSwitch) {
    // Three extensions marked, each with a balance.
    ASSERT_TRUE(db.Exec("update t_ext set deposited=1, balance=50000 where eid in (3, 9, 200)"));
    model->billing.deposit = true;
    ASSERT_TRUE(model->SaveBillingSettings());
    EXPECT_TRUE(model->DepositButtonEnabled());
    EXPECT_EQ(test::CountRows(db, "t_ext", "deposited=1"), 3);

    model->billing.deposit = false;
    ASSERT_TRUE(model->SaveBillingSettings());
    // Switching deposit off clears every mark but leaves the balances.
    EXPECT_EQ(test::CountRows(db, "t_ext", "deposited=1"), 0);
    EXPECT_EQ(test::CountRows(db, "t_ext", "balance=50000"), 3);  // balances stay
    EXPECT_EQ(Item(db, "DEPOSIT_ON"), (std::vector<std::string>{"0", "", "", "", "", ""}));
    EXPECT_FALSE(model->DepositButtonEnabled());

    // The right is taken away after the window opened, and the button follows it at the next query
    // even though deposit is on.
    user.rights[DEPOSIT_MGR] = false;
    model->billing.deposit = true;
    ASSERT_TRUE(model->SaveBillingSettings());
    EXPECT_TRUE(settings.depositOn);
    EXPECT_FALSE(model->DepositButtonEnabled());

    // The deposit box is filled at each showing from the settings.
    settings.depositOn = false;
    // FormShow refills the deposit box from the running settings.
    model->FormShow();
    EXPECT_FALSE(model->billing.deposit);
}

TEST(SettingsPrefixRule, DigitsGetTheirPercentSignWithTheCaretBeforeIt) {
    struct Case {
        const char* typed;
        const char* shown;
        int caret;
    };
    // Bare digits get "%" appended with the caret before it: "0755" gives "0755%" with caret 4,
    // and "" gives "0%" with caret 1. Text already ending in "%" stays as it is, with caret -1.
    const Case cases[] = {{"8", "8%", 1}, {"", "0%", 1}, {"0755", "0755%", 4}, {"0755%", "0755%", -1}};
    for (const Case& c : cases) {
        PrefixEdit e = FormSettingModel::PrefixRule(c.typed);
        EXPECT_EQ(e.text, c.shown) << c.typed;
        EXPECT_EQ(e.caret, c.caret) << c.typed;
    }
    EXPECT_TRUE(FormSettingModel::PrefixAcceptable("0755%"));
    // Only digits followed by a single trailing "%" pass. No digits, a missing "%", a doubled "%",
    // a "%" inside or a letter are refused.
    for (const char* bad : {"07%55", "%", "0755", "0755%%", "a%"}) EXPECT_FALSE(FormSettingModel::PrefixAcceptable(bad)) << bad;
}

TEST_F(SettingsWindowTest, CellsTakeOnlyValuesOfTheirColumn) {
    // The inserted row becomes focused row 0, and a focused row enables Delete.
    model->InsertRow();
    const int r = model->FocusedRow();
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(model->DeleteEnabled());
    for (int c = 0; c < kRateColumns; ++c) EXPECT_EQ(model->CellText(r, c), "") << c;
    struct Case {
        int column;
        const char* text;
        bool ok;
        const char* shown;
    };
    // The cases run in order on one row, so a refused text leaves the previous value. "移动" keeps
    // "5-移动", "-0.5" keeps "0.22", and 0.035 is shown with four decimals as "0.0350".
    const Case cases[] = {
        {kColCarrier, "5-移动", true, "5-移动"}, {kColCarrier, "移动", false, "5-移动"},
        {kColType, "8-其他", false, ""},       {kColType, "4-国内", true, "4-国内"},
        {kColPrefix, "07%55", false, ""},      {kColPrefix, "0755%", true, "0755%"},
        {kColBaseS, "-1", false, ""},          {kColBaseS, "180", true, "180"},
        {kColBaseF, "0.22", true, "0.22"},     {kColBaseF, "-0.5", false, "0.22"},
        {kColTimeF, "0.035", true, "0.0350"},  {kColPlus, "1e3", false, ""},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(model->SetCellText(r, k.column, k.text), k.ok) << k.text;
        EXPECT_EQ(model->CellText(r, k.column), k.shown) << k.text;
    }
}

// The rate print opens its own data set: it shows the rows as stored, not an edit still in
// the grid's focused row.
TEST_F(SettingsWindowTest, TheRatePrintReadsTheStoredRows) {
    // At least two rows, so row 1 exists for the final comparison.
    ASSERT_GT(model->Rates().size(), 1u);
    const std::string stored = model->CellText(0, kColPrefix);
    const std::size_t rows = model->Rates().size();
    ASSERT_TRUE(model->FocusRow(0));
    // An edit still held in the focused row and not yet stored.
    ASSERT_TRUE(model->SetCellText(0, kColPrefix, "99999%"));
    const ReportData d = model->RateReport(DateTime::FromParts(2026, 3, 4, 5, 6, 7));
    ASSERT_EQ(d.rows.size(), rows);
    // The count field is the number of rows as text.
    EXPECT_EQ(d.fields.at("count"), std::to_string(rows));
    // Row 0 shows the stored prefix, not "99999%".
    EXPECT_EQ(d.rows[0][kColPrefix], stored);
    for (int col = 0; col < kRateColumns; ++col)  // the other rows as the grid shows them
        EXPECT_EQ(d.rows[1][static_cast<std::size_t>(col)], model->CellText(1, col)) << col;
}

// ---------------------------------------------------------------- host sheet

TEST_F(SettingsWindowTest, CrlfStandsForALineBreakOnlyWhenItIsTheWholeText) {
    // "[CRLF]" alone is stored as a line break. With other text around it, it stays literal. On
    // reload the line break shows as "[CRLF]" again.
    model->host.header = "[CRLF]";
    model->host.trailer = "[CRLF]#";
    ASSERT_TRUE(model->SaveHostSettings());
    EXPECT_EQ(Item(db, "CMD_FORMAT")[0], "\r\n");
    EXPECT_EQ(Item(db, "CMD_FORMAT")[1], "[CRLF]#");
    EXPECT_EQ(prompts.Last(Kind::Information), "酒店接口参数已保存");
    ASSERT_TRUE(LoadSettings(db, settings));
    Open();
    EXPECT_EQ(model->host.header, "[CRLF]");
    EXPECT_EQ(model->host.trailer, "[CRLF]#");
}

TEST_F(SettingsWindowTest, CommandMasksTakeHeaderAndTrailerAsLiteralText) {
    EXPECT_EQ(model->CommandMask(), "");  // no mask until the header or trailer changes
    struct Case {
        const char* header;
        const char* trailer;
        const char* text;
        bool accepted;
    };
    // Each accepted text has the header, two digits, free text and then the trailer. "Q1abc#"
    // fails with one digit, and "(" and "." are matched literally rather than as pattern signs.
    const Case cases[] = {
        {"Q", "#", "Q12abc#", true}, {"Q", "#", "Q1abc#", false}, {"Q", "#", "Q12abc", false},
        {"(", "*", "(12x*", true},   {"(", "*", "12x*", false},   {".", "+", "x12ab+", false},
        {"<", ">", "<01[EXT(4)]>", true}, {"指令", "尾", "指令01x尾", true}, {"a b", "", "a b12c", true},
    };
    for (const Case& c : cases) {
        model->host.header = c.header;
        model->host.trailer = c.trailer;
        model->UpdateCommandMask();
        EXPECT_EQ(FormSettingModel::MaskAccepts(model->CommandMask(), c.text), c.accepted)
            << c.header << " " << c.trailer << " " << c.text << " mask " << model->CommandMask();
    }
    // The reply mask wants two digits after "<": "<01x" passes and "<0x1" does not.
    EXPECT_TRUE(FormSettingModel::MaskAccepts(FormSettingModel::kReplyMask, "<01x"));
    EXPECT_FALSE(FormSettingModel::MaskAccepts(FormSettingModel::kReplyMask, "<0x1"));
}

TEST_F(SettingsWindowTest, SavingTheHostSheetGivesHeadAndTailToTheReceiverOfTheSavedChannel) {
    // Off and Files push no format. TCP and serial push one entry to their own channel.
    const std::pair<HostMode, int> cases[] = {
        {HostMode::Off, 0}, {HostMode::Tcp, kChannelHostTcp}, {HostMode::Serial, kChannelHostCom}, {HostMode::Files, 0}};
    for (const auto& [mode, channel] : cases) {
        // The mode comes from the running settings, not from the communication sheet.
        settings.hostMode = mode;
        actions.formats.clear();
        model->host.header = "{";
        model->host.trailer = "[CRLF]";
        ASSERT_TRUE(model->SaveHostSettings());
        if (channel == 0) {
            EXPECT_TRUE(actions.formats.empty());
        } else {
            ASSERT_EQ(actions.formats.size(), 1u);
            // The header and the trailer, with "[CRLF]" already turned into a line break, reach
            // the channel as "{|\r\n".
            EXPECT_EQ(actions.formats[0], (std::pair<int, std::string>{channel, "{|\r\n"}));
        }
    }
}

TEST_F(SettingsWindowTest, ForwardTestBuildsThreeSampleRecords) {
    model->host.billFormat = "[INOUT]|[MODE]|[TYPE]|[CO]|[EXT]|[TEL]|[POSITION]|[DATETIME]|[LENGTH]|[COST(6)]|[CRLF]";
    model->host.mmss = false;
    model->host.alignLeft = true;
    settings.hostMode = HostMode::Off;
    auto lines = model->SendTestBills();
    ASSERT_EQ(lines.size(), 3u);
    // The three samples differ in direction, mode and extension 8001 to 8003. Length 328 s is
    // written as "328" without mm:ss. [COST(6)] pads "1.20" to six characters, left-aligned.
    EXPECT_EQ(lines[0], "IN|TEL|4|1|8001|031255501234|河北保定|2026-03-04 05:06:07|328|1.20  |\r\n");
    EXPECT_EQ(lines[1], "OUT|TEL|4|2|8002|031255501234|河北保定|2026-03-04 05:06:07|328|1.20  |\r\n");
    EXPECT_EQ(lines[2], "OUT|ACC|4|3|8003|031255501234|河北保定|2026-03-04 05:06:07|328|1.20  |\r\n");
    // With host mode off the samples are only shown.
    EXPECT_TRUE(actions.host.empty());  // host mode off: only shown
    EXPECT_EQ(prompts.Last(Kind::Information), "转发话单如下：\r\n" + lines[0] + lines[1] + lines[2]);

    // Minutes and seconds; fields after the eleventh stay literal; a mode chosen on the
    // first sheet but not saved does not count.
    model->host.mmss = true;
    // 328 s in minutes and seconds is "05:28". Placeholders [1] to [10] give empty text, and the
    // twelfth, [TEL], stays literal.
    model->host.billFormat = "[LENGTH][1][2][3][4][5][6][7][8][9][10][TEL]";
    model->comm.hostMode = 1;
    // The sheet says mode 1 but the running settings say Files, and the running mode decides: the
    // samples go to the folder channel.
    settings.hostMode = HostMode::Files;
    lines = model->SendTestBills();
    EXPECT_EQ(lines[0], "05:28[TEL]");
    model->host.billFormat = "%s%d%n[EXT]%%";  // the template's text goes out as it is written
    EXPECT_EQ(model->TestLines()[0], "%s%d%n8001%%");
    // Still three after TestLines, so only SendTestBills sent anything.
    ASSERT_EQ(actions.host.size(), 3u);
    for (const auto& [channel, text] : actions.host) EXPECT_EQ(channel, kChannelHostFolder);
}

// ---------------------------------------------------------------- the running console

class SettingsConsoleTest : public test::ConsoleTest {
protected:
    // The console clock starts at a fixed instant.
    SettingsConsoleTest() : ConsoleTest(DateTime::FromParts(2026, 5, 6, 10, 0, 0)) {}
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));  // no upload
        // Frames the console sends are passed on to the emulated exchange.
        lib.onSend = [this](const test::SentFrame& f) { exchange.OnSend(f); };
        StartConsole();
        user.rights.fill(true);
        // These actions act on the running console, so a save takes effect there.
        actions = std::make_unique<ConsoleSettingActions>(*console, loop, install);
        Open();
    }
    void Open() {
        // The model edits console->Settings(), the running settings themselves.
        model = std::make_unique<FormSettingModel>(*db, console->Settings(), user, prompts, *actions);
        ASSERT_TRUE(model->FormCreate());
    }
    int RowOf(const std::string& prefix) {
        for (std::size_t i = 0; i < model->Rates().size(); ++i)
            if (model->Rates()[i].prefix == prefix) return static_cast<int>(i);
        return -1;
    }
    // The price of a 5-minute outgoing call to `number`, as stored in t_callbill.
    Money PriceOf(const std::string& number) {
        LiveCall r;
        r.billArmed = r.billDue = true;
        r.extIndex = 7;
        r.extNo = "8008";
        r.number = number;
        r.seconds = 300;
        r.durationText = DurationText(300);
        r.callTime = "2026-05-06 10:00:00";
        // Recorded only when Release gives a record.
        if (auto record = r.Release(3)) console->Records().RecordCall(*record, true);
        DataSet ds;
        EXPECT_TRUE(db->OpenSnapshot("select cost from t_callbill order by bid desc limit 1", &ds));
        return ds.Eof() ? Money{-1} : ds.Field(0).AsMoney();
    }
    TUserInfo user;
    ScriptedPrompts prompts;
    std::unique_ptr<ConsoleSettingActions> actions;
    std::unique_ptr<FormSettingModel> model;
};

TEST_F(SettingsConsoleTest, RateTableLifeCycle) {
    // Local numbers beginning with 6: 180 s for 0.22, then 0.11 a minute: 5 min = 0.44.
    ASSERT_EQ(PriceOf("66001234"), *Money::Parse("0.44"));

    // Inserted and never saved: invisible to rating, gone at the next opening.
    model->InsertRow();
    const int n = model->FocusedRow();
    for (auto [c, t] : std::vector<std::pair<int, const char*>>{
             {kColCarrier, "0-不限"}, {kColPrefix, "6600%"}, {kColType, "3-本地"}, {kColBaseS, "60"},
             {kColBaseF, "1"}, {kColTimeS, "60"}, {kColTimeF, "1"}})
        ASSERT_TRUE(model->SetCellText(n, c, t));
    ASSERT_TRUE(model->FocusRow(n + 1));  // left complete: stored in the working columns
    EXPECT_EQ(test::CountRows(*db, "t_rate", "n_prefix='6600%' and updated=0"), 1);
    EXPECT_EQ(PriceOf("66001234"), *Money::Parse("0.44"));
    Open();
    EXPECT_EQ(RowOf("6600%"), -1);
    EXPECT_EQ(test::CountRows(*db, "t_rate", "n_prefix='6600%'"), 0);

    // Edited and never saved: rating keeps the old values, the next opening shows them.
    int six = RowOf("6%");
    ASSERT_GE(six, 0);
    model->FocusRow(six);
    ASSERT_TRUE(model->SetCellText(six, kColBaseF, "5"));
    // Moving focus off the row stores the edit. Row 1 is used when the edited row is row 0.
    model->FocusRow(six == 0 ? 1 : 0);
    EXPECT_EQ(PriceOf("66001234"), *Money::Parse("0.44"));
    Open();
    // Reopening shows the stored 0.22, not the unsaved 5.
    EXPECT_EQ(model->CellText(RowOf("6%"), kColBaseF), "0.22");

    // Saved: the next call is priced with the new rate, carrier and type codes with it.
    six = RowOf("6%");
    model->FocusRow(six);
    ASSERT_TRUE(model->SetCellText(six, kColBaseF, "5"));
    ASSERT_TRUE(model->SetCellText(six, kColCarrier, "0-不限"));
    ASSERT_TRUE(model->SaveBillingSettings());
    // Base fee 5 for the first 180 s, then 2 minutes at 0.11: 5 + 0.22 = 5.22.
    EXPECT_EQ(PriceOf("66001234"), *Money::Parse("5.22"));
    model->InsertRow();
    const int m = model->FocusedRow();
    for (auto [c, t] : std::vector<std::pair<int, const char*>>{
             {kColCarrier, "3-网通"}, {kColPrefix, "6601%"}, {kColType, "4-国内"}, {kColBaseS, "300"},
             {kColBaseF, "0.10"}, {kColTimeS, "60"}})
        ASSERT_TRUE(model->SetCellText(m, c, t));
    ASSERT_TRUE(model->SaveBillingSettings());  // the focused row is stored by the save itself
    // The carrier and type are stored as the digit before the dash, 3 and 4, with updated=1.
    EXPECT_EQ(test::CountRows(*db, "t_rate", "prefix='6601%' and spcode=3 and numtype=4 and updated=1"), 1);

    // Deleted and never saved: gone for rating at once.
    Open();
    ASSERT_TRUE(model->FocusRow(RowOf("6%")));
    // The first answer is no, so nothing is deleted; the second is yes.
    prompts.answers = {false};
    EXPECT_FALSE(model->DeleteFocusedRow());
    prompts.answers = {true};
    ASSERT_TRUE(model->DeleteFocusedRow());
    EXPECT_EQ(prompts.Last(Kind::Question), "是否删除当前行?");
    EXPECT_EQ(test::CountRows(*db, "t_rate", "prefix='6%'"), 0);
    // A bill is still written, but with no matching rate its cost is Money{}, not the -1 of an
    // empty table.
    EXPECT_EQ(PriceOf("66001234"), Money{});  // no rate prices the number any more
}

TEST_F(SettingsConsoleTest, LeavingARowWithAnEmptyCellShowsWhatIsStored) {
    EXPECT_FALSE(model->DeleteEnabled());  // until a row is focused
    const std::size_t rows = model->Rates().size();
    model->InsertRow();
    ASSERT_TRUE(model->SetCellText(model->FocusedRow(), kColPrefix, "77%"));
    // Leaving an incomplete row fails, the row is read back, and nothing is stored.
    EXPECT_FALSE(model->FocusRow(model->FocusedRow() + 1));  // carrier empty: read again
    EXPECT_EQ(model->Rates().size(), rows);
    EXPECT_EQ(test::CountRows(*db, "t_rate", "n_prefix='77%'"), 0);

    // A save with such a row names the empty cell and writes nothing.
    model->InsertRow();
    ASSERT_TRUE(model->SetCellText(model->FocusedRow(), kColCarrier, "0-不限"));
    model->billing.areaCode = "0755";
    EXPECT_FALSE(model->SaveBillingSettings());
    EXPECT_EQ(prompts.Last(Kind::Warning), "费率表：\"号码字头\"不能为空");
    // The running area code stays "0591", so the refused save changed no setting.
    EXPECT_EQ(console->Settings().localArea, "0591");
}

TEST_F(SettingsConsoleTest, AreaCodeAndRecordSwitchesTakeEffectForTheNextCall) {
    model->billing.areaCode = "0755";
    model->billing.billOut = false;
    ASSERT_TRUE(model->SaveBillingSettings());
    LiveCall r;
    r.number = "26881234";
    // The city found for the number follows the newly saved area code.
    r.Classify(console->Rating().Classify(r.number));
    EXPECT_NE(r.city.find("深圳"), std::string::npos) << r.city;
    const long long before = test::CountRows(*db, "t_callbill");
    PriceOf("26881234");
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), before);  // outgoing records no longer kept
}

TEST_F(SettingsConsoleTest, SavingTheCommunicationSheetReopensTheLinksWithTheNewPort) {
    // Clears the recorded library calls, so only the save's calls remain.
    lib.calls.clear();
    model->comm.localPort = "16500";
    model->comm.hostMode = 1;
    model->comm.listenPort = "16501";
    ASSERT_TRUE(model->SaveCommSettings());
    auto has = [&](const std::string& c) { return std::find(lib.calls.begin(), lib.calls.end(), c) != lib.calls.end(); };
    EXPECT_TRUE(has("CloseSocket_PBX"));
    EXPECT_TRUE(has("OpenSocket_PBX 1 16500"));
    EXPECT_TRUE(has("OpenSocket_Ex 16501"));
    // The interface pane shows the new listening port.
    EXPECT_EQ(console->Panes().Text(Pane::Interface), "接口:TCP Port=16501");
    EXPECT_EQ(prompts.Last(Kind::Information), "通信参数已保存并生效!");
}

TEST_F(SettingsConsoleTest, ForwardTestSendsTheLinesInGbkOnTheHostChannel) {
    // Sets TCP in the running settings directly, since that is what the test send follows.
    console->Settings().hostMode = HostMode::Tcp;
    model->host.billFormat = "[POSITION] [EXT][CRLF]";
    lib.sent.clear();
    auto lines = model->SendTestBills();
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> onHost;
    for (const auto& f : lib.sent)
        if (f.channel == kChannelHostTcp) onHost.emplace_back(f.bytes.begin(), f.bytes.end());
    ASSERT_EQ(onHost.size(), 3u);
    // Each frame on the host TCP channel is the GBK form of the UTF-8 line shown.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(onHost[static_cast<std::size_t>(k)], Utf8ToGbk(lines[static_cast<std::size_t>(k)]));
    EXPECT_EQ(lines[2], "河北保定 8003\r\n");
}

}  // namespace
}  // namespace halvern

namespace halvern {
namespace {

// Items must be inside one pair of braces and separated by ";". A trailing ";" adds an empty item
// and "{}" gives one empty item. No braces, an extra brace or a missing brace gives nullopt.
TEST(FormTextsFile, ItemsStyleFlagsAndDefaults) {
    using Items = std::optional<std::vector<std::string>>;
    const std::pair<const char*, Items> items[] = {
        {"{A;B;}", std::vector<std::string>{"A", "B", ""}}, {"{A}", std::vector<std::string>{"A"}},
        {"{}", std::vector<std::string>{""}},              {"A;B", std::nullopt},
        {"{A}B}", std::nullopt},                           {"{A;B", std::nullopt}};
    for (const auto& [value, expected] : items) EXPECT_EQ(FormTexts::ParseItems(value), expected) << value;

    FormTexts t;
    // The text is converted to GBK first. Only keys under [FormPBX_GUI] are read for "FormPBX".
    t.Parse(Utf8ToGbk("[FormPBX_GUI]\nEdit1.Text=文字\nEdit1.Enabled=0\nEdit1.ReadOnly=x\nBox.Style=csDropDown\n"
                      "Box2.Style=csDropDownList\nBox3.Style=\n[FormExt_GUI]\nEdit2.Text=no\n"),
            "FormPBX");
    EXPECT_EQ(t.Text("Edit1", "Text", "d"), "文字");  // GBK without a byte-order mark
    EXPECT_FALSE(t.Flag("Edit1", "Enabled", true));
    // "x" is not an integer, so the default true is returned.
    EXPECT_TRUE(t.Flag("Edit1", "ReadOnly", true));  // not an integer: the default
    EXPECT_EQ(t.Text("Edit2", "Text", "d"), "d");    // another window's section
    EXPECT_EQ(t.ComboStyle("Box"), FormTexts::Style::Editable);
    EXPECT_EQ(t.ComboStyle("Box2"), FormTexts::Style::PickOnly);
    // An empty style leaves the box as designed.
    EXPECT_EQ(t.ComboStyle("Box3"), FormTexts::Style::Unchanged);
    EXPECT_EQ(t.Integer("Form", "Width", 640), 640);
    // Every key read is recorded in order, and Edit1.Text was read first.
    EXPECT_EQ(t.KeysRead().front(), "Edit1.Text");

    FormTexts none;  // no file: every read gives its default
    EXPECT_FALSE(none.Load("", "FormCo"));
    EXPECT_EQ(none.Text("CheckBox1", "Caption", "在用"), "在用");
    // An empty name in a new temporary folder finds no file and returns "".
    EXPECT_EQ(FindFormTexts(test::TempFolder(), ""), "");
}

}  // namespace
}  // namespace halvern

namespace halvern {
namespace {

// The emulated exchange plays a call after a rate was saved in the settings window.
TEST(SettingsWithExchange, ARateSavedInTheWindowPricesTheNextCall) {
    SimulatedEventLoop loop(DateTime::FromParts(2026, 5, 6, 9, 0, 0));
    test::FakeCommLibrary lib(loop);
    test::ExchangeOnFakeLink exchange(loop, lib);
    pbxsim::PbxSimulator& sim = exchange.sim;
    DbConnection conn;
    test::OpenFullCopy(conn);
    TMyAccess db(conn);
    // Upload is switched off before the console starts.
    ASSERT_TRUE(db.Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
    InstallSettings install;
    TUserInfo user;
    user.rights.fill(true);
    ConsoleModel console(loop, db, lib, install, user);
    EXPECT_TRUE(console.Prepare());
    console.StartLinks();
    // Six seconds let startup finish, which the enabled alarm timer confirms.
    loop.Advance(6000);
    ASSERT_TRUE(console.AlarmTimer().Enabled());

    ScriptedPrompts prompts;
    ConsoleSettingActions actions(console, loop, install);
    FormSettingModel w(db, console.Settings(), user, prompts, actions);
    ASSERT_TRUE(w.FormCreate());
    w.InsertRow();
    const int r = w.FocusedRow();
    // The 100000 s base period covers the whole 40 s call, so the cost is just the base fee 7.77,
    // with the 0.5 extra charge stored apart.
    for (auto [c, t] : std::vector<std::pair<int, const char*>>{{kColCarrier, "0-不限"}, {kColPrefix, "6234%"},
                                                                {kColType, "3-本地"},     {kColBaseS, "100000"},
                                                                {kColBaseF, "7.77"},      {kColTimeS, "60"},
                                                                {kColPlus, "0.5"}})
        ASSERT_TRUE(w.SetCellText(r, c, t));
    ASSERT_TRUE(w.SaveBillingSettings());

    pbxsim::OutgoingCall call;
    call.port = 12;
    call.line = 1;
    call.number = "62345678";
    call.ringMs = 1000;
    call.talkMs = 40000;
    ASSERT_TRUE(sim.PlaceOutgoing(call));
    // Sixty seconds cover the 1 s ring and the 40 s talk, so the bill has been written.
    loop.Advance(60000);
    DataSet ds;
    ASSERT_TRUE(db.OpenSnapshot("select cost, plus from t_callbill where telno='62345678'", &ds));
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(ds.Field(0).AsMoney(), *Money::Parse("7.77"));
    EXPECT_EQ(ds.Field(1).AsMoney(), *Money::Parse("0.5"));
    // Shuts the console down before the loop, library and database go out of scope.
    console.Shutdown();
}

}  // namespace
}  // namespace halvern
