#include "ProgramRunner.h"

#include "board/LineInfo.h"
#include "core/Settings.h"
#include "core/TextUtil.h"

namespace halvern {

ProgramRunner::ProgramRunner(EventLoop& loop, TMyAccess& db, TDbSetting& settings, BoardModel& board,
                             SendFunction send)
    : ProgramSession(loop, db, settings, board, std::move(send)) {}

ProgramRunner::ProgramRunner(const ProgramTarget& target, EventLoop& loop, TMyAccess& db)
    : ProgramRunner(loop, db, target.settings, target.board, target.send) {
    linkClosing = target.linkClosing;
}

// The one-key download: everything the database and the settings hold (the parameters
// edited online or offline) sent to the exchange stage by stage, each step repeated until
// the exchange accepts it or the operator stops the run.
bool ProgramRunner::OneKeyDownload(bool offline) {
    // Nothing is sent of a configuration that cannot be sent whole.
    downloadFaults_ = CheckConfiguration(Db());
    if (!downloadFaults_.empty()) {
        downloadEnd_ = DownloadEnd::Refused;
        Warn("参数有误,未向交换机发送任何指令:\n" + ConfigFaultsText(downloadFaults_));
        return false;
    }
    downloadEnd_ = DownloadEnd::Completed;
    oneKeyStop_ = false;
    auto stopped = [this] {
        if (linkClosing && linkClosing()) oneKeyStop_ = true;
        return oneKeyStop_;
    };
    // Repeats an attempt until it succeeds; between attempts the loop keeps running for
    // `pauseMs`, and a stop ends the repetition (the attempt in progress has finished).
    // After downloadAttempts failed attempts (when set) the run gives up. Offline nothing is
    // sent, so an attempt that fails (a value no command can carry) would fail again: the
    // run ends there instead of repeating it.
    auto repeat = [&](const std::function<bool()>& attempt, std::uint32_t pauseMs) {
        for (int tries = 1; !stopped(); ++tries) {
            if (attempt()) return true;
            if (offline || (downloadAttempts > 0 && tries >= downloadAttempts)) {
                downloadEnd_ = DownloadEnd::GaveUp;
                oneKeyStop_ = true;
            }
            if (stopped()) break;
            PausePumping(pauseMs);
        }
        return false;
    };
    auto sheet = [this](int s) { Observer().BringSheetToFront(s); };

    sheet(kSheetNumbers);
    Progress("正在初始化设置,请稍候...       ");
    NumberPlanChoice plan = numbers_.PlanForDownload();
    repeat([&] { return numbers_.SendNumberPlan(plan, offline); }, 100);

    if (!stopped()) {
        Progress("正在设置分机,请稍候...       ");
        sheet(kSheetExt);
        repeat(
            [&] {
                ClearFailed();
                PbxCommand c = CmdClearExtNumbers();
                if (Send(c, offline)) return true;
                AddFailedCommand("清除分机号码", c.text);
                return false;
            },
            500);
    }

    if (!stopped()) {
        for (const ExtParams& p : ext_.ConnectedExtensions()) {
            if (stopped()) break;
            Progress("正在设置" + p.extNo + "分机参数,请稍候...");
            bool renumber = true;
            repeat(
                [&] {
                    ClearFailed();
                    bool numberAccepted = false;
                    bool ok = ext_.SetExtensionParams(&FailedList(), p, renumber, numberAccepted, offline);
                    // Once the number was accepted, further attempts send only the rest.
                    if (renumber && numberAccepted) renumber = false;
                    return ok;
                },
                100);
        }
    }

    if (!stopped()) {
        sheet(kSheetCo);
        for (int i = 0; i < kCoLines && !stopped(); ++i) {
            CoLineParams p = co_.CoLineFromDatabase(i);
            repeat([&] { return co_.SendCoLine(p, offline); }, 100);
        }
    }

    if (!stopped()) {
        sheet(kSheetPrefix);
        for (int g = 0; g <= 9 && !stopped(); ++g) {
            std::vector<std::string> prefixes = prefixes_.StoredPrefixes(g);
            repeat([&] { return prefixes_.SendPrefixGroup(g, prefixes, offline); }, 100);
        }
    }

    if (!stopped()) {
        bool on = TextIsOne(SettingStr("AUTO_KEY", 0)), inTurn = TextIsOne(SettingStr("AUTO_KEY", 1));
        repeat([&] { return numbers_.SendNavigationKeys(on, inTurn, offline); }, 100);
    }

    if (!stopped()) {
        Progress("正在设置其他参数,请稍候...       ");
        sheet(kSheetFailed);
        bool delayed = Settings().delayedCharging;
        std::string delay = std::to_string(Settings().chargingDelay);
        repeat([&] { return other_.SendChargeMode(delayed, delay, offline); }, 100);
        std::string flash = SettingStr("FLASH_TIME", 0);
        if (!stopped()) repeat([&] { return other_.SendFlashTime(flash, offline); }, 100);
        DutySwitching duty = other_.StoredDutySwitching();
        if (!stopped()) repeat([&] { return other_.SendDutySwitching(duty, offline); }, 100);
        std::string fax = SettingStr("AUTO_FAX", 0);
        if (!stopped()) repeat([&] { return other_.SendFaxExtension(fax, offline); }, 100);
        // The computer-duty attendants last: they name extensions the stages above set.
        std::string attendant1 = SettingStr("AUTO_DUTY", 0), attendant2 = SettingStr("AUTO_DUTY", 1);
        if (!stopped()) repeat([&] { return co_.SendAttendants(attendant1, attendant2, offline); }, 100);
    }

    CloseProgress();
    bool completed = !stopped();
    if (!completed && downloadEnd_ == DownloadEnd::Completed) downloadEnd_ = DownloadEnd::Stopped;
    // The exchange now holds the configuration: start-ups may report its cards again.
    if (completed && !offline) (void)ClearConfigurationPending(Db());
    if (completed) Observer().Message(MessageKind::Information, "界面参数已成功设置");
    oneKeyStop_ = true;
    return completed;
}

}  // namespace halvern
