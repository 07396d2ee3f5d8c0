#pragma once
// The emulated exchange as tests run it: no clock reports, no spacing between frames and no
// presence timeout, so that tests see exact answers.
#include "PbxSimulator.h"

namespace halvern::pbxsim::test {

inline SimConfig QuietSimConfig() {
    SimConfig c;
    c.clockReportMs = 0;
    c.frameGapMs = 0;
    c.presenceTimeoutMs = 0;
    return c;
}

}  // namespace halvern::pbxsim::test
