// halvern-pbxsim: the emulated Halvern exchange as a program.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "PbxLink.h"
#include "PbxOptions.h"
#include "PbxScenario.h"
#include "PbxSimulator.h"
#include "core/DateTime.h"
#include "core/EventLoop.h"

using namespace halvern;
using namespace halvern::pbxsim;

namespace {

// Flushes after each line so status messages show up at once even when stdout is a pipe or file.
void Say(const std::string& line) {
    std::fputs(("halvern-pbxsim: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Stamp(RealEventLoop& loop) {
    DateTime t = loop.Now();
    char ms[8];
    // The double modulo keeps the milliseconds in 0..999 even when t.ms is negative: -250 gives
    // (-250 + 1000) % 1000 = 750.
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(((t.ms % 1000) + 1000) % 1000));
    return FormatTime(t) + ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ProgramOptions opt;
    // A status here means the program should exit at once with that code instead of running.
    if (auto status = ParseCommandLine(argc, argv, opt)) return *status;
    ScenarioParse scenario;
    if (!opt.scenarioFile.empty()) {
        scenario = LoadScenarioFile(opt.scenarioFile);
        if (!scenario.ok) {
            std::cerr << "halvern-pbxsim: " << scenario.error << "\n";
            return 2;
        }
    }

    // SIGINT and SIGTERM are taken by a thread of their own; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any other thread exists, so every thread created later inherits the mask and
    // only sigwait in the signal thread ever receives these signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a peer that has gone then fails with an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    RealEventLoop loop;
    PbxLink link(loop);
    // The send callback and the receivers hold references, so sim and link must both outlive
    // loop.Run.
    PbxSimulator sim(loop, opt.sim, [&link](const Bytes& f) { link.Send(f); });
    if (opt.trace) sim.SetTrace([&loop](const std::string& s) { std::printf("%s %s\n", Stamp(loop).c_str(), s.c_str()); });
    sim.SetCloseLink([&link] { link.DropConnection(); });
    link.SetReceiver([&sim](const Bytes& f) { sim.ReceiveFrame(f); }, [&sim] { sim.LinkUp(); },
                     [&sim] { sim.LinkDown(); });

    std::string description, error;
    if (!link.Open(opt.link, description, error)) {
        std::cerr << "halvern-pbxsim: " << error << "\n";
        return 1;
    }
    Say(description);

    std::thread signalThread([&stopSignals, &loop] {
        int sig = 0;
        // Returns only when SIGINT or SIGTERM is pending; the loop is then told to quit.
        sigwait(&stopSignals, &sig);
        if (sig == SIGINT || sig == SIGTERM) loop.Quit();
    });

    sim.StartTraffic();
    if (scenario.ok) sim.RunScenario(scenario.events);
    std::unique_ptr<Timer> stopper;
    if (opt.durationSeconds > 0)
        stopper = loop.CreateTimer(static_cast<std::uint32_t>(opt.durationSeconds * 1000), true, [&loop] { loop.Quit(); });

    loop.Run();

    sim.StopTraffic();
    link.Close();
    // Wake the signal thread if no signal came.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    const SimStats& s = sim.Stats();
    Say("stopped; frames received " + std::to_string(s.framesIn) + ", sent " + std::to_string(s.framesOut) +
        ", calls " + std::to_string(s.callsStarted) + ", stored records " + std::to_string(sim.StoredRecords().size()));
    return 0;
}
