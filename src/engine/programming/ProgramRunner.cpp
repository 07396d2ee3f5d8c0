#include "ProgramRunner.h"

#include <map>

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
    downloadFaults_.clear();
    downloadFailure_.clear();
    ClearDbFailure();
    // A read or write that failed ends the run with its reason.
    auto fail = [this](const std::string& reason, bool sentAny) {
        downloadEnd_ = DownloadEnd::Failed;
        downloadFailure_ =
            reason + (sentAny ? "; the exchange holds part of the parameters" : "; nothing was sent");
        Warn(std::string(sentAny ? "一键下载已停止:\n" : "参数读取失败,未向交换机发送任何指令:\n") + reason);
        oneKeyStop_ = true;
        return false;
    };
    // Nothing is sent of a configuration that cannot be sent whole.
    auto faults = CheckConfiguration(Db());
    if (!faults) return fail(faults.error(), false);
    downloadFaults_ = std::move(*faults);
    if (!downloadFaults_.empty()) {
        downloadEnd_ = DownloadEnd::Refused;
        Warn("参数有误,未向交换机发送任何指令:\n" + ConfigFaultsText(downloadFaults_));
        return false;
    }
    // Everything the stages send, read before the first command: a failed read sends nothing.
    // (The stages write only what they send, so nothing read here changes before it is sent.)
    Result<NumberPlanChoice> plan = numbers_.PlanForDownload();
    if (!plan) return fail(plan.error(), false);
    Result<std::vector<ExtParams>> extensions = ext_.ReadConnectedExtensions();
    if (!extensions) return fail(extensions.error(), false);
    std::vector<CoLineParams> lines;
    for (int i = 0; i < kCoLines; ++i) {
        Result<CoLineParams> p = co_.ReadCoLine(i);
        if (!p) return fail(p.error(), false);
        lines.push_back(std::move(*p));
    }
    std::vector<std::vector<std::string>> prefixGroups;
    for (int g = 0; g <= 9; ++g) {
        auto p = prefixes_.ReadPrefixes(g);
        if (!p) return fail(p.error(), false);
        prefixGroups.push_back(std::move(*p));
    }
    std::map<std::string, std::vector<std::string>> items;
    for (const char* item : {"AUTO_KEY", "FLASH_TIME", "AUTO_FAX", "AUTO_DUTY"}) {
        auto v = SettingValues(item);
        if (!v) return fail(v.error(), false);
        v->resize(2);
        items[item] = std::move(*v);
    }
    Result<DutySwitching> duty = other_.ReadDutySwitching();
    if (!duty) return fail(duty.error(), false);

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
    // run ends there instead of repeating it. A database failure of an attempt ends the run.
    auto repeat = [&](const std::function<bool()>& attempt, std::uint32_t pauseMs) {
        for (int tries = 1; !stopped(); ++tries) {
            if (attempt()) return true;
            if (!DbFailure().empty()) {
                fail(DbFailure(), true);
                break;
            }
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
    repeat([&] { return numbers_.SendNumberPlan(*plan, offline); }, 100);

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
        for (const ExtParams& p : *extensions) {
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
        for (const CoLineParams& p : lines) {
            if (stopped()) break;
            repeat([&] { return co_.SendCoLine(p, offline); }, 100);
        }
    }

    if (!stopped()) {
        sheet(kSheetPrefix);
        for (int g = 0; g <= 9 && !stopped(); ++g) {
            const std::vector<std::string>& prefixes = prefixGroups[static_cast<size_t>(g)];
            repeat([&] { return prefixes_.SendPrefixGroup(g, prefixes, offline); }, 100);
        }
    }

    if (!stopped()) {
        bool on = TextIsOne(items["AUTO_KEY"][0]), inTurn = TextIsOne(items["AUTO_KEY"][1]);
        repeat([&] { return numbers_.SendNavigationKeys(on, inTurn, offline); }, 100);
    }

    if (!stopped()) {
        Progress("正在设置其他参数,请稍候...       ");
        sheet(kSheetFailed);
        bool delayed = Settings().delayedCharging;
        std::string delay = std::to_string(Settings().chargingDelay);
        repeat([&] { return other_.SendChargeMode(delayed, delay, offline); }, 100);
        const std::string& flash = items["FLASH_TIME"][0];
        if (!stopped()) repeat([&] { return other_.SendFlashTime(flash, offline); }, 100);
        if (!stopped()) repeat([&] { return other_.SendDutySwitching(*duty, offline); }, 100);
        const std::string& fax = items["AUTO_FAX"][0];
        if (!stopped()) repeat([&] { return other_.SendFaxExtension(fax, offline); }, 100);
        // The computer-duty attendants last: they name extensions the stages above set.
        const std::string &attendant1 = items["AUTO_DUTY"][0], &attendant2 = items["AUTO_DUTY"][1];
        if (!stopped()) repeat([&] { return co_.SendAttendants(attendant1, attendant2, offline); }, 100);
    }

    CloseProgress();
    bool completed = !stopped();
    if (!completed && downloadEnd_ == DownloadEnd::Completed) downloadEnd_ = DownloadEnd::Stopped;
    // The exchange now holds the configuration: start-ups may report its cards again.
    if (completed && !offline && !ClearConfigurationPending(Db())) return fail(Db().LastFailure().text, true);
    if (completed) Observer().Message(MessageKind::Information, "界面参数已成功设置");
    oneKeyStop_ = true;
    return completed;
}

}  // namespace halvern
