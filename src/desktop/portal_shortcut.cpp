/*
 * Binds one global shortcut through the portal and forwards its presses. Bind parses the
 * accelerator, opens a session, builds the object that listens for presses, and only then asks for
 * the shortcut, so a press right after the grant finds a listener. CreateSession and BindShortcut
 * each block in RequestPortal under the same context, whose limit thus spans both. Presses come in
 * on the loop's thread, where Activated filters them by session and id. The destructor undoes the
 * steps in reverse: first the subscription, then the session.
 */
#include "desktop/portal_shortcut.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

#include "desktop/portal_request.h"

namespace tavry::desktop {
namespace {

constexpr char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";

// Returns a floating a{sv}, which the "@a{sv}" of the enclosing g_variant_new takes over. The
// session token is added only for CreateSession; BindShortcuts names an existing session instead.
GVariant* Options(const std::string& token, const std::string& session_token = "") {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!session_token.empty()) {
    g_variant_builder_add(&b, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
  }
  return g_variant_builder_end(&b);
}

// Shared by both steps: a nonzero code from either, or a session answer without a handle.
const base::Error kNotGranted = base::Error::New("the desktop did not grant the shortcut");

base::Result<std::string> CreateSession(GDBusConnection* conn, const base::Context& ctx) {
  // Names the session, while the lambda's `token` names the request; the two come from separate
  // NewPortalToken calls and differ.
  const std::string session_token = NewPortalToken();
  TAVRY_ASSIGN_OR_RETURN(PortalAnswer a, RequestPortal(
                                             conn, kShortcuts, "CreateSession",
                                             [&](const std::string& token) {
                                               return g_variant_new("(@a{sv})",
                                                                    Options(token, session_token));
                                             },
                                             "the shortcut portal", ctx));
  const gchar* session = nullptr;
  // The lookup also fails when the entry has another type than string, so `session` is set
  // whenever this test is passed.
  if (a.code != 0 || !g_variant_lookup(a.results.get(), "session_handle", "&s", &session)) {
    return kNotGranted;
  }
  // "&s" only borrowed the text from the results, which go with `a`; the string returned is a
  // copy.
  return std::string(session);
}

base::Result<void> BindShortcut(GDBusConnection* conn, const std::string& session,
                                const std::string& id, const std::string& description,
                                const std::string& trigger, const base::Context& ctx) {
  TAVRY_ASSIGN_OR_RETURN(
      PortalAnswer a, RequestPortal(
                          conn, kShortcuts, "BindShortcuts",
                          [&](const std::string& token) {
                            // The inner dictionary is finished first and handed to the list as one
                            // entry, giving an array with a single (id, properties) pair.
                            GVariantBuilder props;
                            g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
                            g_variant_builder_add(&props, "{sv}", "description",
                                                  g_variant_new_string(description.c_str()));
                            g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                                                  g_variant_new_string(trigger.c_str()));
                            GVariantBuilder list;
                            g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
                            g_variant_builder_add(&list, "(s@a{sv})", id.c_str(),
                                                  g_variant_builder_end(&props));
                            return g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(),
                                                 g_variant_builder_end(&list), "", Options(token));
                          },
                          "the shortcut portal", ctx));
  // Only the code is looked at. The trigger the desktop really chose may be in the results but is
  // not read.
  if (a.code != 0) return kNotGranted;
  return {};
}

void CloseSession(GDBusConnection* conn, const std::string& session) {
  // Without a callback no reply is waited for and a failure goes unnoticed. The flush then pushes
  // the message out before the caller can let go of the connection.
  g_dbus_connection_call(conn, kPortalName, session.c_str(), "org.freedesktop.portal.Session",
                         "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
  g_dbus_connection_flush_sync(conn, nullptr, nullptr);
}

}  // namespace

std::string PortalTrigger(const Accelerator& a) {
  std::string out;
  // The table's order fixes the output's order, whatever order the user typed: "super+shift+n"
  // gives "SHIFT+LOGO+n". A modifier bit that is not listed here leaves no trace in the trigger.
  const std::pair<uint16_t, const char*> names[] = {{XCB_MOD_MASK_CONTROL, "CTRL"},
                                                    {XCB_MOD_MASK_1, "ALT"},
                                                    {XCB_MOD_MASK_SHIFT, "SHIFT"},
                                                    {XCB_MOD_MASK_4, "LOGO"}};
  for (const auto& [mask, name] : names) {
    if ((a.modifiers & mask) != 0) out += std::string(name) + "+";
  }
  char key[64] = "";
  xkb_keysym_get_name(a.keysym, key, sizeof key);
  return out + key;
}

base::Result<std::unique_ptr<PortalShortcut>> PortalShortcut::Bind(std::string_view accelerator,
                                                                   std::string id,
                                                                   std::string description,
                                                                   std::function<void()> pressed,
                                                                   const base::Context& ctx) {
  // Parsing comes first, so a misspelt accelerator is reported without touching the bus.
  TAVRY_ASSIGN_OR_RETURN(Accelerator a, ParseAccelerator(accelerator));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<GDBusConnection> conn, SessionBus());
  TAVRY_ASSIGN_OR_RETURN(std::string session, CreateSession(conn.get(), ctx));
  // The constructor is private, hence `new`. It already subscribes, so `pressed` can run on the
  // loop's thread before Bind has returned.
  std::unique_ptr<PortalShortcut> s(
      new PortalShortcut(conn, session, std::move(id), std::move(pressed)));
  // From here on the session closes with `s` whatever happens.
  TAVRY_RETURN_IF_ERROR(
      BindShortcut(conn.get(), session, s->id_, description, PortalTrigger(a), ctx));
  return s;
}

PortalShortcut::PortalShortcut(std::shared_ptr<GDBusConnection> conn, std::string session,
                               std::string id, std::function<void()> pressed)
    : conn_(std::move(conn)),
      session_(std::move(session)),
      id_(std::move(id)),
      pressed_(std::move(pressed)) {
  // GDBus calls back in the default context of the subscribing thread, so subscribing inside the
  // loop is what brings Activated there. `loop_` is declared after the members Activated reads, so
  // it is built after them and destroyed before them.
  loop_.Invoke([this] {
    sub_ = g_dbus_connection_signal_subscribe(conn_.get(), kPortalName, kShortcuts, "Activated",
                                              kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              Activated, this, nullptr);
  });
}

PortalShortcut::~PortalShortcut() {
  // Done on the loop's thread, where Activated runs too, so the two cannot overlap. Bind's failure
  // path also ends here.
  loop_.Invoke([this] { g_dbus_connection_signal_unsubscribe(conn_.get(), sub_); });
  CloseSession(conn_.get(), session_);
}

void PortalShortcut::Activated(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* args, gpointer self) {
  auto* s = static_cast<PortalShortcut*>(self);
  // The fixed child positions and formats below rely on this exact type.
  if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get_child(args, 0, "&o", &session);
  g_variant_get_child(args, 1, "&s", &id);
  // Both must match: the signal may concern another session, or another id. The action runs right
  // here, so a slow one delays the presses queued behind it.
  if (s->session_ == session && s->id_ == id) s->pressed_();
}

}  // namespace tavry::desktop
