// For tests: the desktop's GlobalShortcuts portal played on the test's private session bus. A
// session is made for every CreateSession (at kFakeSession), each BindShortcuts is answered with
// the code given, and Press sends the portal's Activated signal for a shortcut, after a stranger
// has sent a forged one.
//
//   FakeShortcutPortal portal(0);            // 1: the person cancelled the portal's dialog
//   auto s = PortalShortcut::Bind("ctrl+alt+space", "quick-capture", "Quick note", f, ctx);
//   portal.Press("quick-capture");
#ifndef TAVRY_DESKTOP_SHORTCUT_PORTAL_TEST_UTIL_H_
#define TAVRY_DESKTOP_SHORTCUT_PORTAL_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "desktop/bus_fake_test_util.h"
#include "desktop/portal_request.h"

namespace tavry::desktop::testing {

inline constexpr char kFakeSession[] = "/org/freedesktop/portal/desktop/session/test/s1";

inline constexpr char kShortcutPortalXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

class FakeShortcutPortal {
 public:
  explicit FakeShortcutPortal(uint32_t bind_code) {
    portal_ = std::make_unique<FakeBusService>(
        G_BUS_TYPE_SESSION, kPortalName, std::vector<std::string>{kPortalPath, kFakeSession},
        kShortcutPortalXml, [this, bind_code](const FakeCall& c) -> GVariant* {
          if (c.method == "Close") return g_variant_new("()");
          const bool create = c.method == "CreateSession";
          GVariant* options = g_variant_get_child_value(c.args, create ? 0 : 3);
          const gchar* token = "";
          g_variant_lookup(options, "handle_token", "&s", &token);
          const std::string path = RequestPath(c.sender, token);
          g_variant_unref(options);
          GVariantBuilder results;
          g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
          if (create) {
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(kFakeSession));
          }
          // The client listens before it calls, so the answer may go out first.
          portal_->Emit(
              path, "org.freedesktop.portal.Request", "Response",
              g_variant_new("(u@a{sv})", create ? 0u : bind_code, g_variant_builder_end(&results)));
          return g_variant_new("(o)", path.c_str());
        });
  }

  // A stranger's Activated for the shortcut, then the portal's own.
  void Press(const std::string& id) {
    GDBusConnection* other = NewBusConnection(G_BUS_TYPE_SESSION);
    g_dbus_connection_emit_signal(other, nullptr, kPortalPath,
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  Activated(id), nullptr);
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
    g_object_unref(other);
    portal_->Emit(kPortalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                  Activated(id));
  }
  FakeBusService& service() { return *portal_; }

 private:
  static GVariant* Activated(const std::string& id) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    return g_variant_new("(ost@a{sv})", kFakeSession, id.c_str(), uint64_t{0},
                         g_variant_builder_end(&options));
  }

  std::unique_ptr<FakeBusService> portal_;
};

}  // namespace tavry::desktop::testing

#endif  // TAVRY_DESKTOP_SHORTCUT_PORTAL_TEST_UTIL_H_
