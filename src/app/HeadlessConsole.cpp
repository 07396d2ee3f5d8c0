#include "HeadlessConsole.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include <fmt/format.h>

#include "billing/CallRecords.h"
#include "console/ConsoleModel.h"
#include "core/EventLoop.h"
#include "core/Installation.h"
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

int RunHeadlessConsole(Installation& inst, TMyAccess& db, std::FILE* out) {
    // SIGINT and SIGTERM are taken by a waiting thread and handed to the loop.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A signal ignored by the parent (a background job of a script) would be discarded.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    RealEventLoop loop;
    AsioCommLibrary lib(inst.install);
    TUserInfo user;
    user.userName = "headless";
    ConsoleModel console(loop, db, lib, inst.install, user);
    console.installationFolder = inst.folder;
    auto print = [&](const std::string& line) {
        std::fprintf(out, "%s %s\n", FormatDateTime(loop.Now()).c_str(), line.c_str());
        std::fflush(out);
    };
    console.Panes().AddObserver([&](Pane p) {
        const StatusPane& s = console.Panes().Get(p);
        print(fmt::format("{}: {}{}", PaneName(p), s.text, s.picture == 4 ? " [failed]" : ""));
    });
    console.onBillStored = [&](const StoredBill& b) { print(BillLine(b)); };
    console.onEvent = [&](const std::string& t) { print("EVENT: " + t); };
    console.onHostFrame = [&](const std::string& text, const HostInterpreter::Outcome& o) {
        // One line each: line breaks of the host's frames are shown as \r and \n.
        auto oneLine = [](const std::string& t) {
            std::string r;
            for (char ch : t) r += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
            return r;
        };
        std::string what =
            o.command < 0 ? "no command" : fmt::format("command {} {}", o.command, o.success ? "done" : "failed");
        print(fmt::format("HOST: {} -> {}{}", oneLine(text), what, o.reply.empty() ? "" : ", reply " + oneLine(o.reply)));
    };

    bool stop = false;
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&set, &sig);
        loop.Post([&] { stop = true; });
    });
    console.FormCreate();
    console.FormShow();
    while (!stop) loop.PumpOnce();
    print("STOP: the console goes offline");
    console.Shutdown();
    waiter.join();
    print("STOPPED");
    return 0;
}

}  // namespace halvern
