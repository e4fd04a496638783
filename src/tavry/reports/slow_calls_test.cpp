/*
 * Checks the watchdog through a captured log sink and the crash writer's list through a pipe, both
 * by way of real WatchCall entries.
 */
#include "tavry/reports/slow_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;

TEST(SlowCalls, TheFirstSlowCallDumpsTheThreadsLaterOnesOneLine) {
  // The sink runs on the watchdog's thread while this one polls `lines`.
  std::mutex mu;
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  // Until the watchdog has told of `n` slow calls, for up to 30 s.
  auto told = [&](size_t n) {
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard lock(mu);
        if (lines.size() >= n) return;
      }
      std::this_thread::sleep_for(10ms);
    }
  };
  // Must come before the calls below, whose deadlines are fixed when they start.
  SetSlowCallLimit(100ms);
  // Ends within its limit, so it must add no line; the count of 2 below checks that.
  auto quick = WatchCall("Quick");
  quick();
  auto first = WatchCall("PushEdit");
  // Search starts only after PushEdit was reported, so PushEdit surely gets the dump, which comes
  // once per process.
  told(1);
  auto second = WatchCall("Search");
  told(2);
  first();
  second();
  // The sink refers to locals of this test and must be gone before they are.
  base::SetLogSink(nullptr);
  SetSlowCallLimit(kSlowCall);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[slow] PushEdit has not returned in 100ms; goroutines:\nthread "),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("calls in flight:\n  PushEdit for "), std::string::npos);
  EXPECT_NE(lines[1].find("[slow] Search has not returned in 100ms\n"), std::string::npos);
  EXPECT_EQ(lines[1].find("goroutines"), std::string::npos);
}

TEST(SlowCalls, CallsInFlightForTheCrashWriter) {
  // Longer than a slot's name field: 47 of the 80 bytes remain.
  auto a = WatchCall(std::string(80, 'x'));
  auto b = WatchCall("Backlinks");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CallsInFlightForCrash(fds[1]);
  close(fds[1]);
  char buf[512];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  std::string text(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  EXPECT_NE(text.find("  " + std::string(47, 'x') + " for 0s\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Backlinks for 0s\n"), std::string::npos);
  a();
  b();
  // Both closures have run, so their slots are free and no longer listed.
  EXPECT_EQ(TaskDump().find("Backlinks"), std::string::npos);
}

}  // namespace
}  // namespace tavry
