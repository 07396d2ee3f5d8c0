#pragma once
// The console without windows: the console model on a real event loop and the real
// communication library, printing every status-pane change and every stored call record as
// one text line, until it is told to stop.
#include <cstdio>
#include <functional>
#include <string>

namespace halvern {

class TMyAccess;
struct Installation;
struct StoredBill;

// One line of text for a stored call record.
std::string BillLine(const StoredBill& b);

// Runs until SIGINT or SIGTERM, then shuts down (the exchange is told that the console goes
// offline). Returns the process exit code.
int RunHeadlessConsole(Installation& inst, TMyAccess& db, std::FILE* out);

}  // namespace halvern
