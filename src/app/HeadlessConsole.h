#pragma once
// The console without windows: the console model on a real event loop and the real
// communication library, printing every status-pane change and every stored call record as
// one text line, until it is told to stop.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace halvern {

class ConsoleModel;
class EventLoop;
class TMyAccess;
struct Installation;
struct StoredBill;

// One line of text for a stored call record.
std::string BillLine(const StoredBill& b);

// Runs until SIGINT or SIGTERM, then shuts down (the exchange is told that the console goes
// offline). Returns the process exit code.
int RunHeadlessConsole(Installation& inst, TMyAccess& db, std::FILE* out);

// Runs the same console (links opened from the installation's stored settings, the
// start-up sequence, calls followed and call records stored, its lines printed on `out`)
// until it reaches normal operation, then the task, then shuts it down. SIGINT and SIGTERM
// set `stop`, which the task is to check; before the task they end the run. Returns the
// task's exit code, or 1 (the reason on `out`) when the exchange sent nothing within
// answerLimitMs or the console did not reach normal operation within readyLimitMs.
int RunConsoleTask(Installation& inst, TMyAccess& db, std::FILE* out, std::uint32_t answerLimitMs,
                   std::uint32_t readyLimitMs,
                   const std::function<int(ConsoleModel&, EventLoop&, const std::atomic<bool>& stop)>& task);

}  // namespace halvern
