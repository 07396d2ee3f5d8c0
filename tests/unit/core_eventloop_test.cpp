/*
 * Checks both event loops. SimulatedEventLoop runs everything in virtual time: Advance and WaitFor
 * move its clock and fire each due timer in time order, a timer callback may destroy its own
 * timer, and a posted task runs before a timer that falls due in the same step. RealEventLoop must
 * take Post calls from another thread and stop when a posted Quit runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/EventLoop.h"

using namespace halvern;

TEST(SimulatedEventLoop, TimersFireInVirtualTimeAndOrder) {
    SimulatedEventLoop loop;
    std::vector<std::string> log;
    auto fast = loop.CreateTimer(1000, true, [&] { log.push_back("1s@" + std::to_string(loop.ElapsedMs())); });
    auto slow = loop.CreateTimer(2500, true, [&] { log.push_back("2.5s@" + std::to_string(loop.ElapsedMs())); });
    // The second argument says whether the timer starts enabled, so off fires only after
    // SetEnabled(true).
    auto off = loop.CreateTimer(10, false, [&] { log.push_back("off"); });
    loop.Advance(3000);
    // Every timer due by 3000 fires in time order; the disabled one never fires.
    EXPECT_EQ(log, (std::vector<std::string>{"1s@1000", "1s@2000", "2.5s@2500", "1s@3000"}));
    EXPECT_EQ(loop.ElapsedMs(), 3000);
    // Enabling restarts the period; disabling stops it.
    fast->SetEnabled(false);
    off->SetEnabled(true);
    log.clear();
    loop.Advance(25);
    // off fires at 10 and 20 ms of the 25; fast, now disabled, stays silent.
    EXPECT_EQ(log, (std::vector<std::string>{"off", "off"}));
    EXPECT_EQ(loop.Now(), DateTime::FromParts(2026, 1, 15, 9, 0, 3).AddMs(25));
}

TEST(SimulatedEventLoop, WaitEndsAtFlagOrLimitWithoutOvershooting) {
    SimulatedEventLoop loop;
    bool flag = false;
    auto t = loop.CreateTimer(300, true, [&] { flag = true; });
    auto far = loop.CreateTimer(20000, true, [] {});
    std::uint32_t start = loop.TickCount();
    EXPECT_TRUE(loop.WaitFor([&] { return flag; }, 1000));
    // WaitFor stops once the predicate holds after a timer runs, at 300 ms, well before the 1000
    // ms limit.
    EXPECT_EQ(loop.TickCount() - start, 300u);
    t->SetEnabled(false);
    flag = false;
    start = loop.TickCount();
    EXPECT_FALSE(loop.WaitFor([&] { return flag; }, 500));
    EXPECT_EQ(loop.TickCount() - start, 500u);  // the 20 s timer did not run early
}

TEST(SimulatedEventLoop, TimerMayDeleteItselfAndPostedTasksRunFirst) {
    SimulatedEventLoop loop;
    int n = 0;
    std::unique_ptr<Timer> self;
    self = loop.CreateTimer(5, true, [&] {
        ++n;
        // Resetting self destroys the timer whose callback is running, so it never fires again.
        self.reset();
    });
    std::vector<int> order;
    loop.Post([&] { order.push_back(1); });
    auto t = loop.CreateTimer(1, true, [&] { order.push_back(2); });
    loop.Advance(1);
    t.reset();
    loop.Advance(20);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RealEventLoop, PostFromAnotherThreadWakesTheLoop) {
    RealEventLoop loop;
    std::atomic<int> got{0};
    std::thread th([&] {
        for (int i = 0; i < 100; ++i) loop.Post([&] { ++got; });
        // Quit is posted last from the same thread, after all 100 increments.
        loop.Post([&] { loop.Quit(); });
    });
    loop.Run();
    th.join();
    EXPECT_EQ(got.load(), 100);
}
