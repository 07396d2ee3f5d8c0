#pragma once
// Every programming command the console sends to the exchange ("*...#" digit texts), built
// from typed values, with the two waits SendPbxCommand is given for it and whether it goes
// to the exchange even when the parameter window works offline ("always sent"). Nothing
// else in the program writes a command text by hand.
//
// Fields: a port has three digits (001..240), a line two (01..16), a group, key, flag,
// weekday or mode digit one; an extension number is inserted as it is dialled.
//
// A command that names one extension is refused (an invalid command with an empty text,
// never sent) when the extension is not 2 to 4 digits: with an empty number "*45#1#"-like
// texts would become commands for every extension or for another code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ExchangeLimits.h"

namespace halvern {

struct PbxCommand {
    std::string text;
    std::uint32_t firstWait = 2000;   // wait for the acknowledgement
    std::uint32_t secondWait = 5000;  // extra wait after the exchange answered "wait"
    bool alwaysSent = false;          // sent even in offline mode
    // False for a command the catalogue refused to build (an empty text): it is never sent.
    bool Valid() const { return !text.empty(); }
    bool operator==(const PbxCommand&) const = default;
};

// ---- one extension (the extension number is the dialled number)
PbxCommand CmdExtNumber(int port, const std::string& ext);  // *7ppp<ext>#
PbxCommand CmdExtRecording(const std::string& ext, bool on);  // *45<ext>1# / 0#
PbxCommand CmdExtListen(const std::string& ext, bool on);     // *49
PbxCommand CmdExtShortDial(const std::string& ext, bool on);  // *40
PbxCommand CmdExtGroup(const std::string& ext, int group);    // *47<ext>g#
PbxCommand CmdExtDialMode(const std::string& ext, int mode);  // *82<ext>m#, 1 direct
// line 1..16: outgoing calls only over that line; 0: no line restriction (*43<ext>#)
PbxCommand CmdExtLineLimit(const std::string& ext, int line);
// minutes 1..60: time limit; 0: no time limit (*92<ext>#)
PbxCommand CmdExtTimeLimit(const std::string& ext, int minutes);
// The first class of service of one extension for a grade 0..12 (nothing outside).
std::optional<PbxCommand> CmdFirstClass(const std::string& ext, int grade);
// The second class: only grades 1..10 send anything.
std::optional<PbxCommand> CmdSecondClass(const std::string& ext, int grade);

// ---- every extension at once
PbxCommand CmdAllExtRecording(bool on);  // *451# / *450#
PbxCommand CmdAllExtGroup(int group);    // *47g#
PbxCommand CmdAllExtDialMode(int mode);  // *810# direct, *800# not direct
PbxCommand CmdAllExtNoLineLimit();       // *43#
// Grade 0 gives "*53#" alone; grades 1..10 give "*54<g1-1>#" then "*55<g2-1>#". Nothing for
// a first grade outside 0..10 or, with a first grade 1..10, a second grade outside 1..10.
std::vector<PbxCommand> CmdAllExtClasses(int grade1, int grade2);
PbxCommand CmdAllExtTimeLimit(int minutes);  // *93mm#, 0: *93#
PbxCommand CmdRestoreExtNumbers();           // *7000#: numbers back to 8000 + port
PbxCommand CmdClearExtNumbers();             // *7100#: every number cleared

// ---- one CO line (line 1..16)
// The in-service command of the bank of `line` (lines 1..8 "*31", 9..16 "*32"), built from
// the whole bank: `inService` holds the state of all 16 lines (index = line - 1); for the
// line being set its new choice counts.
PbxCommand CmdBankInService(int line, bool newChoice, const std::array<bool, kCoLines>& inService);
PbxCommand CmdCoRecording(int line, bool on);                     // *46ll f#
PbxCommand CmdCoGroup(int line, int group);                       // *48ll g#
PbxCommand CmdCoIpPrefix(int line, const std::string& prefix);    // *34ll<prefix>#
PbxCommand CmdCoClearDedicated(int line);                         // *44ll#
PbxCommand CmdCoAddDedicated(int line, const std::string& ext);   // *42ll<ext>#
PbxCommand CmdCoDuty(int line, int mode);                         // *21ll# manual, *20ll# computer
PbxCommand CmdCoClearRing(int line);                              // *11ll#
PbxCommand CmdCoAddRing(int line, const std::string& ext, bool queue);  // *13ll<ext># queued, *12 else

// ---- every CO line, copying, attendants
std::vector<PbxCommand> CmdAllLinesInService(bool on);  // *3112345678# and *3212345678#, or *3#
PbxCommand CmdAllCoRecording(bool on);                  // *461# / *460#
PbxCommand CmdAllCoGroup(int group);                    // *48g#
PbxCommand CmdAllCoIpPrefix(const std::string& prefix); // *35<prefix>#
PbxCommand CmdAllCoClearDedicated();                    // *44#
PbxCommand CmdAllCoDuty(int mode);                      // *21# manual, *20# computer
PbxCommand CmdCopyRing(int sourceLine, int targetLine); // *16sstt#
PbxCommand CmdCopyRingToAll(int sourceLine);            // *17ss#
PbxCommand CmdAttendant(int which, const std::string& ext);  // which 1: *25<ext>#, 2: *26<ext>#

// ---- number plan and navigation keys
PbxCommand CmdFirstCode(const std::string& firstDigit, const std::string& oneKeyDigit);  // *0408fd#
// "*971" + the first character of the header + the first two of the line text ("01外线开始").
PbxCommand CmdSecondCode(const std::string& header, const std::string& lineText);
PbxCommand CmdNoSecondCode();  // *971#
PbxCommand CmdThirdCode(const std::string& header, const std::string& lineText);
PbxCommand CmdNoThirdCode();  // *972#
// "*72" + header + the first character of the length text ("4 位长度") + "#".
PbxCommand CmdExtNumberLength(const std::string& header, const std::string& lengthText);
PbxCommand CmdNavigationMode(bool on, bool ringInTurn);  // *290# off, *291# in turn, *292# together
PbxCommand CmdClearNavigationKey(int key);               // *140k#
PbxCommand CmdAddNavigationKey(int key, const std::string& ext);  // *150k<ext>#

// ---- prefix groups (exchange group 1..9: 1..6 restricted, 7..9 permitted)
PbxCommand CmdClearPrefixGroup(int group);                          // *57g#
PbxCommand CmdAddPrefix(int group, const std::string& prefix);      // *57g<prefix>#
PbxCommand CmdClearSecretPrefixes();                                // *0810000#
PbxCommand CmdAddSecretPrefix(const std::string& prefix);           // *081<prefix>#

// ---- other parameters and maintenance
PbxCommand CmdDelayedCharging(const std::string& seconds);  // *850<seconds>#
PbxCommand CmdReverseCharging();                            // *851#
PbxCommand CmdFlashTime(const std::string& ms);             // *83<ms>#
// Time switch 1 ("*87") or 2 ("*88"): start and end as "hh:mm", mode digit 0 manual, 1 computer.
PbxCommand CmdTimeSwitch(int which, const std::string& start, const std::string& end, int modeDigit);
PbxCommand CmdCancelTimeSwitch(int which);  // *87# / *88#
// Day switch 1 ("*891") or 2 ("*892"): weekday 1..7, mode digit 0 manual, 1 computer.
PbxCommand CmdDaySwitch(int which, int weekday, int modeDigit);
PbxCommand CmdCancelDaySwitch(int which);   // *891# / *892#
PbxCommand CmdFaxExtension(const std::string& ext);   // *27<ext>#
PbxCommand CmdResetPassword(const std::string& ext);  // *94<ext>#, always sent
PbxCommand CmdResetAllPasswords();                    // *94#, always sent
PbxCommand CmdFactoryReset();                         // *6000#, waits 7000 and 60000
PbxCommand CmdClearStoredRecords();                   // *9600#, 7000/20000, always sent
PbxCommand CmdCancelSecretaryTransfer();              // *98#, 7000/10000, always sent
PbxCommand CmdRequestParams();                        // *034567#, 7000/5000, always sent
PbxCommand CmdUnlock(const std::string& password);    // *01<digits>#, always sent
// The exchange's date: year (full), month, day, weekday 1 Monday .. 7 Sunday; always sent.
PbxCommand CmdSetDate(int year, int month, int day, int weekday);
PbxCommand CmdSetTime(int hour, int minute);  // *952hhmm#, always sent

// The mode digit of a duty-switch choice: choice 1 "人工值班" gives 0, choice 2 "电脑值班" 1.
inline int ModeDigit(int choice) { return choice - 1; }

}  // namespace halvern
