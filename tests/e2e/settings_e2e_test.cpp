// The settings window's forward test over a real host connection: the console's engine with
// its communication library listening on TCP, a host client connected from outside.
#include <gtest/gtest.h>

#include "HostClient.h"
#include "ProcessHarness.h"
#include "TestSupport.h"
#include "console/ConsoleModel.h"
#include "console/ConsoleSettingActions.h"
#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "core/Installation.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "link/AsioCommLibrary.h"
#include "settings/FormSettingModel.h"

using namespace halvern;
using namespace halvern::e2e;

namespace {

// The forward test sends sample bills through the settings window to a host client that has really
// connected over TCP, then compares the bytes the host receives with the GBK form of the lines the
// window reports sending.
TEST(SettingsE2E, ForwardTestReachesAConnectedHostByteForByteInGbk) {
    TempDir home;
    Installation inst;
    DbConnection conn;
    // OpenInstallation is given the temporary home with a trailing slash and fills both the
    // installation and the database connection used below.
    ASSERT_TRUE(test::Succeeded(OpenInstallation(home.path + "/", inst, conn)));
    TMyAccess db(conn);
    const int hostPort = FreePort(false);
    ASSERT_TRUE(db.Exec("update t_setting set str1='1', str5='" + std::to_string(hostPort) +
                        "' where itemname='INTERFACE'"));
    ASSERT_TRUE(db.Exec("update t_setting set str4='" + std::to_string(FreePort(true)) +
                        "' where itemname='PBXCNT'"));  // no exchange there: the link just fails

    RealEventLoop loop;
    AsioCommLibrary lib(inst.install);
    TUserInfo user;
    // Every right is granted, so no permission check stands between the settings window and the
    // forward test.
    user.rights.fill(true);
    ConsoleModel console(loop, db, lib, inst.install, user);
    bool hostConnected = false;
    // The flag is or-ed, so later events that lack the text cannot clear it once a "host
    // connected" event has been seen.
    console.onEvent = [&](const std::string& e) { hostConnected |= e.find("host connected") != std::string::npos; };
    EXPECT_TRUE(console.Prepare());
    console.StartLinks();
    ASSERT_EQ(console.Settings().hostMode, HostMode::Tcp);

    test::HostClient host;
    ASSERT_TRUE(host.Connect(hostPort));
    // The loop is pumped at most 100 times, and stops early as soon as the console reports the
    // host.
    for (int i = 0; i < 100 && !hostConnected; ++i) loop.PumpOnce(100);
    ASSERT_TRUE(hostConnected);

    ScriptedPrompts prompts;
    ConsoleSettingActions actions(console, loop, inst.install);
    FormSettingModel w(db, console.Settings(), user, prompts, actions);
    ASSERT_TRUE(w.FormCreate());
    // The literal 元 makes each line carry non-ASCII text, so a byte-for-byte match proves the
    // lines were converted to GBK and not sent as UTF-8.
    w.host.billFormat = "[INOUT(3)] [EXT] [POSITION(10)] [LENGTH] 元[CRLF]";
    const auto lines = w.SendTestBills();
    ASSERT_EQ(lines.size(), 3u);
    // The three returned lines are joined and converted together, giving the exact byte sequence
    // the host must receive.
    const std::string expected = Utf8ToGbk(lines[0] + lines[1] + lines[2]);
    // Only the first sample line is pinned as text; the field widths in the format decide its
    // padding.
    EXPECT_EQ(lines[0], " IN 8001   河北保定 05:28 元\r\n");

    // The host waits up to five seconds for at least the expected number of bytes; any extra bytes
    // make the comparison fail.
    const std::string got = host.ReadAtLeast(expected.size(), std::chrono::seconds(5));
    EXPECT_EQ(got, expected);
    host.Close();
    console.Shutdown();
}

// Saving the communication sheet moves the exchange link at once: two emulated exchanges on
// two loopback addresses, the sheet changes the address and the local port, the first
// exchange stops, and the status bar says the link works again.
TEST(SettingsE2E, SavingTheCommunicationSheetMovesTheLinkToAnotherExchange) {
    using namespace std::chrono_literals;
    // Both emulators listen on this one UDP port and differ only in their bind address, so the
    // saved address alone decides which one the console reaches.
    const int exchangePort = FreePort(true);
    ChildProcess first, second;
    ASSERT_TRUE(first.Start(HALVERN_PBXSIM_BIN, {"--udp", std::to_string(exchangePort), "--bind", "127.0.0.2"}));
    ASSERT_TRUE(second.Start(HALVERN_PBXSIM_BIN, {"--udp", std::to_string(exchangePort), "--bind", "127.0.0.3"}));
    // Each emulator prints its name once it is ready; on timeout its output is shown with the
    // failure.
    ASSERT_FALSE(first.WaitForText("halvern-pbxsim", 10s).empty()) << first.Output();
    ASSERT_FALSE(second.WaitForText("halvern-pbxsim", 10s).empty()) << second.Output();

    TempDir home;
    Installation inst;
    DbConnection conn;
    ASSERT_TRUE(test::Succeeded(OpenInstallation(home.path + "/", inst, conn)));
    // The console reaches the exchange on this UDP port, so it must match the port the emulators
    // were started with.
    inst.install.exchangeUdpPort = std::to_string(exchangePort);
    TMyAccess db(conn);
    // The exchange row starts on the first emulator's address, with a free local port.
    ASSERT_TRUE(WriteSettingItem(db, "PBXCNT", {"0", "127.0.0.2", "1", std::to_string(FreePort(true)), "0", "0"}));

    RealEventLoop loop;
    AsioCommLibrary lib(inst.install);
    TUserInfo user;
    user.rights[SYS_PARAM] = true;  // the settings window saves with the right of its user
    ConsoleModel console(loop, db, lib, inst.install, user);
    EXPECT_TRUE(console.Prepare());
    console.StartLinks();
    const std::string working = "设备:UDP网络模式工作中...";
    auto pumpUntilWorking = [&] {
        // The Com pane is polled at most 300 times; the lambda returns its last text, so a failure
        // shows what the pane says instead.
        for (int i = 0; i < 300 && console.Panes().Text(Pane::Com) != working; ++i) loop.PumpOnce(100);
        return console.Panes().Text(Pane::Com);
    };
    ASSERT_EQ(pumpUntilWorking(), working);

    ScriptedPrompts prompts;
    ConsoleSettingActions actions(console, loop, inst.install);
    FormSettingModel w(db, console.Settings(), user, prompts, actions);
    ASSERT_TRUE(w.FormCreate());
    const int newPort = FreePort(true);
    w.comm.pbxAddress = "127.0.0.3";
    w.comm.localPort = std::to_string(newPort);
    // The first exchange is stopped before the save, so a later return to the working text can
    // only come from the second exchange.
    first.Signal(SIGTERM);
    first.Wait(10s);
    ASSERT_TRUE(w.SaveCommSettings());
    EXPECT_EQ(prompts.Last(ScriptedPrompts::Kind::Information), "通信参数已保存并生效!");
    // Right after the save the pane already shows the starting text, so the link is restarted
    // while the save runs and not on some later event.
    EXPECT_EQ(console.Panes().Text(Pane::Com), "设备:UDP网络模式启动中...");
    EXPECT_EQ(pumpUntilWorking(), working);
    // The console's live settings take the local port entered on the sheet.
    EXPECT_EQ(console.Settings().netPort, newPort);
    console.Shutdown();
    second.Signal(SIGTERM);
    second.Wait(10s);
}

}  // namespace
