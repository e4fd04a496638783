// Screenshots through a desktop portal of our own on the private session bus: a file, an answer
// that is no file, a cancel, no portal and a caller that stops waiting.
#include "desktop/screenshot.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/reexec_test_util.h"
#include "desktop/bus_fake_test_util.h"

namespace tavry::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeBusService;
using testing::FakeCall;

const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

constexpr char kPortalXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)xml";

// A portal that answers each request, `after` it was made, with `code` and `uri` (none when
// empty), on the request's path; a stranger first sends a forged answer.
class Portal {
 public:
  Portal(uint32_t code, std::string uri, std::chrono::milliseconds after = 50ms) {
    portal_ = std::make_unique<FakeBusService>(
        G_BUS_TYPE_SESSION, kPortalName, std::vector<std::string>{kPortalPath}, kPortalXml,
        [this, code, uri, after](const FakeCall& c) {
          const gchar* token = nullptr;
          GVariant* options = g_variant_get_child_value(c.args, 1);
          g_variant_lookup(options, "handle_token", "&s", &token);
          std::string path = RequestPath(c.sender, token);
          g_variant_unref(options);
          answers_.emplace_back([this, path, code, uri, after] {
            std::this_thread::sleep_for(after);
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&results, "{sv}", "uri",
                                  g_variant_new_string("file:///forged.png"));
            GVariant* forged = g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results));
            Stranger(path, forged);
            g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
            if (!uri.empty()) {
              g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
            }
            portal_->Emit(path, "org.freedesktop.portal.Request", "Response",
                          g_variant_new("(u@a{sv})", code, g_variant_builder_end(&results)));
          });
          return g_variant_new("(o)", path.c_str());
        });
  }
  ~Portal() {
    for (std::thread& t : answers_) t.join();
  }

 private:
  static void Stranger(const std::string& path, GVariant* body) {
    GDBusConnection* other = testing::NewBusConnection(G_BUS_TYPE_SESSION);
    g_dbus_connection_emit_signal(other, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", body, nullptr);
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
    g_object_unref(other);
  }

  std::vector<std::thread> answers_;  // joined before the portal goes
  std::unique_ptr<FakeBusService> portal_;
};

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
