#include "HeadlessConsole.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "billing/CallRecords.h"
#include "console/ConsoleModel.h"
#include "core/EventLoop.h"
#include "core/Installation.h"
#include "core/ServiceNotify.h"
#include "core/UnitMyAccess.h"
#include "link/AsioCommLibrary.h"

namespace halvern {

std::string BillLine(const StoredBill& b) {
    return fmt::format("BILL bid={} {} co={} ext={} extno={} telno={} type={} time={} len={} cost={} plus={} city={}{}",
                       b.bid, b.calltype ? "IN" : "OUT", b.co, b.ext, b.extno, b.telno.empty() ? "-" : b.telno,
                       b.numtype, b.calltime, b.calllen, b.cost.ToString(), b.plus.ToString(),
                       b.city.empty() ? "-" : b.city, b.valid ? "" : " (uploaded, unconfirmed)");
}

namespace {
const char* PaneName(Pane p) {
    switch (p) {
        case Pane::User: return "USER";
        case Pane::Clock: return "CLOCK";
        case Pane::Com: return "LINK";
        case Pane::Interface: return "INTERFACE";
        case Pane::Tips: return "TIPS";
        default: return "PANE";
    }
}
}  // namespace

namespace {

// The console as the headless runs build it: the real loop and library, every pane change,
// call record, event and host frame printed as a line, and the stop signals taken by a
// waiting thread and handed to the loop.
// The stop signals, blocked in this thread before any other thread (the communication
// library's) is made, so that every thread inherits the mask and only the waiting thread
// takes them.
struct BlockedSignals {
    sigset_t set;
    BlockedSignals() {
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGUSR1);  // only to end the waiting thread
        // A signal ignored by the parent (a background job of a script) would be discarded.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
};

class HeadlessRun {
public:
    HeadlessRun(Installation& inst, TMyAccess& db, std::FILE* out)
        : out_(out), lib_(inst.install), console_(loop_, db, lib_, inst.install, MakeUser()) {
        console_.installationFolder = inst.folder;
        console_.Panes().AddObserver([this](Pane p) {
            const StatusPane& s = console_.Panes().Get(p);
            Print(fmt::format("{}: {}{}", PaneName(p), s.text, s.picture == 4 ? " [failed]" : ""));
        });
        console_.onBillStored = [this](const StoredBill& b) { Print(BillLine(b)); };
        console_.onEvent = [this](const std::string& t) { Print("EVENT: " + t); };
        console_.onHostFrame = [this](const std::string& text, const HostInterpreter::Outcome& o) {
            // One line each: line breaks of the host's frames are shown as \r and \n.
            auto oneLine = [](const std::string& t) {
                std::string r;
                for (char ch : t) r += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
                return r;
            };
            std::string what =
                o.command < 0 ? "no command" : fmt::format("command {} {}", o.command, o.success ? "done" : "failed");
            Print(fmt::format("HOST: {} -> {}{}", oneLine(text), what, o.reply.empty() ? "" : ", reply " + oneLine(o.reply)));
        };
        waiter_ = std::thread([this] {
            int sig = 0;
            sigwait(&signals_.set, &sig);
            if (sig == SIGUSR1) return;
            stop_ = true;
            loop_.Post([] {});  // wakes the loop
        });
    }
    ~HeadlessRun() {
        if (waiter_.joinable()) {
            pthread_kill(waiter_.native_handle(), SIGUSR1);
            waiter_.join();
        }
    }
    static TUserInfo MakeUser() {
        TUserInfo user;
        user.userName = "headless";
        return user;
    }
    void Print(const std::string& line) {
        std::fprintf(out_, "%s %s\n", FormatDateTime(loop_.Now()).c_str(), line.c_str());
        std::fflush(out_);
    }
    // False, with the reason printed, when the console's creation fails (nothing started).
    bool Start() {
        if (Status created = console_.Prepare(); !created) {
            Print("STOP: " + created.error());
            return false;
        }
        console_.StartLinks();
        return true;
    }
    void Stop() {
        Print("STOP: the console goes offline");
        console_.Shutdown();
    }

    // Run as a service: the service manager hears when the console is ready, the link pane's
    // text as its status, and watchdog pings from the loop.
    void AttachServiceManager() {
        notifier_ = std::make_unique<ServiceNotifier>();
        if (!notifier_->Active()) return;
        console_.Panes().AddObserver([this](Pane p) {
            if (p == Pane::Com) notifier_->Status(console_.Panes().Get(Pane::Com).text);
        });
        console_.onNormalOperation = [this] { notifier_->Ready(console_.Panes().Get(Pane::Com).text); };
        notifier_->StartWatchdog(loop_);
    }

    BlockedSignals signals_;  // first: before the library's thread exists
    std::FILE* out_;
    RealEventLoop loop_;
    AsioCommLibrary lib_;
    ConsoleModel console_;
    std::atomic<bool> stop_{false};
    std::thread waiter_;
    std::unique_ptr<ServiceNotifier> notifier_;  // before the loop goes: its timer is the loop's
};

}  // namespace

int RunHeadlessConsole(Installation& inst, TMyAccess& db, std::FILE* out) {
    HeadlessRun run(inst, db, out);
    run.AttachServiceManager();
    if (!run.Start()) return 1;
    while (!run.stop_) run.loop_.PumpOnce();
    if (run.notifier_) run.notifier_->Stopping();
    run.Stop();
    run.Print("STOPPED");
    return 0;
}

int RunConsoleTask(Installation& inst, TMyAccess& db, std::FILE* out, std::uint32_t answerLimitMs,
                   std::uint32_t readyLimitMs,
                   const std::function<int(ConsoleModel&, EventLoop&, const std::atomic<bool>& stop)>& task) {
    HeadlessRun run(inst, db, out);
    if (!run.Start()) return 1;
    ConsoleModel& console = run.console_;
    const StartupWait wait = WaitForNormalOperation(
        console, run.loop_, [&run] { return run.stop_.load(); }, answerLimitMs, readyLimitMs);
    int code = 1;
    if (wait == StartupWait::Ready)
        code = task(console, run.loop_, run.stop_);
    else
        std::fprintf(out, "%s\n", StartupWaitText(wait, answerLimitMs, readyLimitMs).c_str());
    run.Stop();
    return code;
}

}  // namespace halvern
