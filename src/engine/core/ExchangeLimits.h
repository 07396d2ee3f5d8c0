#pragma once
// The size of the exchange: its extension ports and CO lines, both numbered from 1.
namespace halvern {

inline constexpr int kExtPorts = 240;  // extension ports 1..240
inline constexpr int kCoLines = 16;    // CO lines 1..16

}  // namespace halvern
