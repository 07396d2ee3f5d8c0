#pragma once
// The status board as a model: 240 extension cells, 16 CO cells, the configured facts of
// each CO line and the one-second clock. Views observe it and redraw one cell per change.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LineInfo.h"
#include "core/Result.h"

namespace halvern {

class TMyAccess;
class EventLoop;
class Timer;

// What an extension cell shows.
enum class ExtState : std::uint8_t {
    NotConnected = 6,
    Free = 7,
    Busy = 8,
    OffHook = 9,
    DialingOut = 10,
    Ringing = 11,
    Alarm = 12,
    Internal = 13,
    AnsweredIncoming = 14,
};
// What a CO line cell shows.
enum class CoState : std::uint8_t {
    NotConnected = 0,
    Free = 1,
    Busy = 2,
    Dialing = 3,
    Ringing = 4,
    Talking = 5,
};

struct ExtCell {
    std::uint8_t state = static_cast<std::uint8_t>(ExtState::NotConnected);
    std::string picture;  // file name under the installation folder, e.g. "BMP/ExtDisable.GIF"
    std::string hint;
    std::string numberText;
    std::string nameText;
    bool grey = true;
};

struct CoCell {
    std::uint8_t state = static_cast<std::uint8_t>(CoState::NotConnected);
    std::string picture;
    std::string hint;
    std::string title;  // "1线"
    std::string nameText;
    bool grey = true;
    std::array<std::string, 6> info;  // "号码：..." etc.
};

enum class CellKind { Extension, Co };

class BoardObserver {
public:
    virtual ~BoardObserver() = default;
    virtual void CellChanged(CellKind kind, int index) = 0;
};

// Captions and pictures of the two state tables.
const char* ExtStatePicture(int state);  // nullptr outside 6..14
const char* ExtStateCaption(int state);
const char* CoStatePicture(int state);  // nullptr outside 0..5
const char* CoStateCaption(int state);
extern const std::array<const char*, 6> kCoInfoPrefixes;
// The carrier name of a carrier code (1..5), empty otherwise.
std::string CarrierName(int spId);

class BoardModel {
public:
    BoardModel();
    ~BoardModel();

    // Puts every cell in its state after creation.
    void BuildBoard();
    // The lines' and extensions' numbers and names as stored; the failed read, if one fails.
    Status LoadLineNames(TMyAccess& db);

    void SetExtState(int index, int state, const std::string& hint);
    void SetCoState(int index, int state, const std::string& hint);
    void SetExtState(int index, ExtState state, const std::string& hint) {
        SetExtState(index, static_cast<int>(state), hint);
    }
    void SetCoState(int index, CoState state, const std::string& hint) {
        SetCoState(index, static_cast<int>(state), hint);
    }
    void SetCoInfo(int index, const std::string& number, const std::string& type, const std::string& duration,
                   const std::string& area, const std::string& customer, const std::string& extension);
    void SetCoInfoField(int index, int field, const std::string& value);  // one field, prefix kept
    void SetExtHint(int index, const std::string& hint);
    void SetCoHint(int index, const std::string& hint);
    std::string ExtNumberText(int index) const;
    std::string ExtNameText(int index) const;
    void SetExtNumberText(int index, const std::string& text);
    void SetExtNameText(int index, const std::string& text);
    // Sets the CO cell's name: the line number when not empty, else the carrier's name.
    void SetCoNameText(int index, const std::string& telno, int spId);
    bool ExtShownGrey(int index) const;
    bool CoShownGrey(int index) const;
    // The lowest port index showing exactly this number, or nothing.
    std::optional<int> FindPort(const std::string& extno) const;

    const ExtCell& Ext(int index) const { return ext_[static_cast<size_t>(index)]; }
    const CoCell& Co(int index) const { return co_[static_cast<size_t>(index)]; }
    // The configured facts of CO line `index` (0..15): carrier, access digit, caller-number
    // filter, number, in service. Programming sets them here, in one piece per line; the
    // call tracker reads them at each call.
    const LineConfig& Config(int index) const { return config_[static_cast<size_t>(index)]; }
    void SetConfig(int index, const LineConfig& config);

    void AddObserver(BoardObserver* o);
    void RemoveObserver(BoardObserver* o);

    // ---- the one-second clock
    // Hooks run by the clock: the link check every 20 ticks, and every tick the second of
    // the calls in progress (the call tracker's), with the tick count 1..20.
    std::function<void()> onCheckLink;
    std::function<void(int counter)> onSecond;
    // Creates Timer_Clock (disabled, 10 ms); StartClock enables it.
    void AttachClock(EventLoop& loop);
    void StartClock();
    void StopClock();
    Timer* ClockTimer() { return clock_.get(); }
    // The tick of Timer_Clock (10 ms at first, then every second): counts the second, looks
    // at the link every 20 seconds and tells onSecond.
    void CountSecond();
    int ClockCounter() const { return clockCounter_; }

private:
    void Notify(CellKind kind, int index);
    std::array<ExtCell, kExtPorts> ext_;
    std::array<CoCell, kCoLines> co_;
    std::array<LineConfig, kCoLines> config_{};
    std::vector<BoardObserver*> observers_;
    std::unique_ptr<Timer> clock_;
    int clockCounter_ = 0;
};

}  // namespace halvern
