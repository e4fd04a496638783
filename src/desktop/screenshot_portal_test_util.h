// For tests: the desktop's screenshot portal played on the test's private session bus. Each
// request is answered on its own path with the code and file address given, after a stranger has
// sent a forged answer there first.
//
//   FakeScreenshotPortal portal(0, "file:///tmp/shot.png");   // 1: the user cancelled
//   auto path = GrabScreenshot(ctx);
#ifndef TAVRY_DESKTOP_SCREENSHOT_PORTAL_TEST_UTIL_H_
#define TAVRY_DESKTOP_SCREENSHOT_PORTAL_TEST_UTIL_H_

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bus_fake_test_util.h"
#include "desktop/screenshot.h"

namespace tavry::desktop::testing {

inline constexpr char kScreenshotPortalXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)xml";

// A portal that answers each request, `after` it was made, with `code` and `uri` (none when
// empty), on the request's path; a stranger first sends a forged answer.
class FakeScreenshotPortal {
 public:
  FakeScreenshotPortal(uint32_t code, std::string uri,
                       std::chrono::milliseconds after = std::chrono::milliseconds(50)) {
    portal_ = std::make_unique<FakeBusService>(
        G_BUS_TYPE_SESSION, kPortalName, std::vector<std::string>{kPortalPath},
        kScreenshotPortalXml, [this, code, uri, after](const FakeCall& c) {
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
  ~FakeScreenshotPortal() {
    for (std::thread& t : answers_) t.join();
  }

 private:
  static void Stranger(const std::string& path, GVariant* body) {
    GDBusConnection* other = NewBusConnection(G_BUS_TYPE_SESSION);
    g_dbus_connection_emit_signal(other, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", body, nullptr);
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
    g_object_unref(other);
  }

  std::vector<std::thread> answers_;  // joined before the portal goes
  std::unique_ptr<FakeBusService> portal_;
};

}  // namespace tavry::desktop::testing

#endif  // TAVRY_DESKTOP_SCREENSHOT_PORTAL_TEST_UTIL_H_
