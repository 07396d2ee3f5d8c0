// The engine's loop on Qt's: posted tasks from other threads and timers run when the
// loop is pumped.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QtEventLoop.h"

namespace halvern::gui {
namespace {

TEST(QtEventLoop, PostedTasksFromAnotherThreadRunOnPump) {
    QtEventLoop loop;
    int ran = 0;
    std::thread other([&] { loop.Post([&] { ++ran; }); });
    other.join();
    EXPECT_EQ(ran, 0);  // not before the loop runs
    EXPECT_TRUE(loop.WaitFor([&] { return ran == 1; }, 5000));
}

TEST(QtEventLoop, TimerFiresAndFollowsItsSwitch) {
    QtEventLoop loop;
    int ticks = 0;
    auto t = loop.CreateTimer(1, false, [&] { ++ticks; });
    EXPECT_FALSE(t->Enabled());
    t->SetEnabled(true);
    EXPECT_TRUE(t->Enabled());
    EXPECT_TRUE(loop.WaitFor([&] { return ticks >= 2; }, 5000));
    t->SetEnabled(false);
    int seen = ticks;
    loop.PumpOnce(0);
    EXPECT_EQ(ticks, seen);
    t->SetInterval(250);
    EXPECT_EQ(t->Interval(), 250u);
    EXPECT_FALSE(t->Enabled());  // a new interval does not switch it on
}

}  // namespace
}  // namespace halvern::gui
