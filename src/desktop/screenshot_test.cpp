// Screenshots through a desktop portal of our own on the private session bus: a file, an answer
// that is no file, a cancel, no portal and a caller that stops waiting.
#include "desktop/screenshot.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/reexec_test_util.h"
#include "desktop/screenshot_portal_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;
using Portal = testing::FakeScreenshotPortal;

const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

base::Context Within(std::chrono::milliseconds limit) {
  return {std::stop_token(), base::Context::Clock::now() + limit};
}

TEST(ScreenshotTest, RequestPathsNameTheSender) {
  EXPECT_EQ(RequestPath(":1.42", "tavry7"), "/org/freedesktop/portal/desktop/request/1_42/tavry7");
}

TEST(ScreenshotTest, TheAnswersOfThePortal) {
  {
    Portal portal(0, "file:///home/ana/Pictures/Screenshot%20one.png");
    auto r = GrabScreenshot(Within(30s));
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(*r, "/home/ana/Pictures/Screenshot one.png");
  }
  {
    Portal portal(0, "https://example.com/shot.png");
    auto r = GrabScreenshot(Within(30s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(),
              "the portal answered with \"https://example.com/shot.png\", not a file");
  }
  {
    Portal portal(1, "");
    auto r = GrabScreenshot(Within(30s));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(base::Is(r.error(), ErrScreenshotCanceled));
  }
}

TEST(ScreenshotTest, NoPortalOrNoPatience) {
  auto none = GrabScreenshot(Within(30s));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text().rfind("the screenshot portal is not available: ", 0), 0u)
      << none.error().Text();
  // Long after the caller's patience, however slowly this test runs.
  Portal portal(0, "file:///a.png", 1s);
  auto late = GrabScreenshot(Within(10ms));
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(base::Is(late.error(), base::ErrContextDeadline));
}

}  // namespace
}  // namespace tavry::desktop
