// The cost of one board cell update in the main window, offscreen: the model change, the
// cell's refresh and the repaint of that cell. A busy exchange makes about 100 state
// changes a second over 256 cells.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "BenchMust.h"
#include "ConsoleGui.h"
#include "GuiSession.h"
#include "console/BoardView.h"
#include "console/UnitFormMain.h"

namespace {

using namespace halvern;

class NoLink : public IMainWindowActions {
public:
    void StartLinks() override {}
    bool SendPbxCommand(const std::string&) override { return false; }
    bool DepositControlOn() const override { return false; }
    void Shutdown() override {}
    void EndSession() override {}
};

struct Console {
    Console() {
        folder = (std::filesystem::temp_directory_path() / "halvern-bench-board").string() + "/";
        std::filesystem::remove_all(folder);
        halvern::bench::Must(OpenInstallation(folder, session.inst, session.conn), "installation");
        session.user.userName = "Admin";
        window = std::make_unique<gui::TFormMain>(session, board, panes, actions);
        window->show();
        window->showNormal();
        window->resize(1600, 900);
        window->PageControl()->setCurrentIndex(1);
        QApplication::processEvents();
    }
    ~Console() {
        window.reset();
        session.conn.Close();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    gui::GuiSession session;
    BoardModel board;
    StatusPanes panes;
    NoLink actions;
    std::unique_ptr<gui::TFormMain> window;
};

Console& TheConsole() {
    static Console c;
    return c;
}

// One state change of a shown extension, painted.
void BM_ExtStateChangePainted(benchmark::State& state) {
    Console& c = TheConsole();
    int i = 0;
    for (auto _ : state) {
        int port = i % 120;
        c.board.SetExtState(port, 7 + (i / 120) % 8, "");
        QApplication::processEvents();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtStateChangePainted)->Unit(benchmark::kMicrosecond);

// A CO line's state and its six fields, painted.
void BM_CoStateAndInfoPainted(benchmark::State& state) {
    Console& c = TheConsole();
    c.window->PageControl()->setCurrentIndex(0);
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        int line = i % 16;
        c.board.SetCoState(line, 3, "");
        c.board.SetCoInfo(line, "013912345678", "去电", "00:00", "江苏南京", "", "8001");
        QApplication::processEvents();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    c.window->PageControl()->setCurrentIndex(1);
}
BENCHMARK(BM_CoStateAndInfoPainted)->Unit(benchmark::kMicrosecond);

// A change on a page that is not shown: the cell refreshes, nothing is painted.
void BM_ExtStateChangeHiddenPage(benchmark::State& state) {
    Console& c = TheConsole();
    int i = 0;
    for (auto _ : state) {
        c.board.SetExtState(120 + i % 120, 7 + (i / 120) % 8, "");
        QApplication::processEvents();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtStateChangeHiddenPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    halvern::gui::UseChineseFont();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
