// A global shortcut on Wayland, where no program may grab keys: the XDG desktop portal's
// GlobalShortcuts interface binds it in a session of this program's own, after the desktop (or
// the person, in its dialog) agreed, and tells the session each time it is pressed.
//
//   auto s = PortalShortcut::Bind("ctrl+alt+space", "quick-capture", "Quick note", [] { Show(); });
//   if (!s.ok()) base::Logf("[capture] hotkey {}: {}", "ctrl+alt+space", s.error().Text());
//
// The accelerator is written as for GlobalHotkey (global_hotkey.h) and handed to the portal as
// the preferred trigger ("CTRL+ALT+space"); the desktop may choose another.
//
// Thread safety: Bind blocks its caller until the portal answered (or `ctx` ended); the action
// runs on a bus thread of the shortcut's own. Destroy it from any other thread.
#ifndef TAVRY_DESKTOP_PORTAL_SHORTCUT_H_
#define TAVRY_DESKTOP_PORTAL_SHORTCUT_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "desktop/bus_loop.h"
#include "desktop/global_hotkey.h"

namespace tavry::desktop {

// The trigger in the shortcut specification's words: modifiers CTRL, ALT, SHIFT and LOGO, then
// the key's keysym name, joined by "+".
std::string PortalTrigger(const Accelerator& a);

class PortalShortcut {
 public:
  // The parse's errors; "the shortcut portal is not available: ..."; "the desktop did not
  // grant the shortcut" (refused or cancelled); the context's error.
  static base::Result<std::unique_ptr<PortalShortcut>> Bind(std::string_view accelerator,
                                                            std::string id, std::string description,
                                                            std::function<void()> pressed,
                                                            const base::Context& ctx);
  PortalShortcut(const PortalShortcut&) = delete;
  PortalShortcut& operator=(const PortalShortcut&) = delete;
  // Stops listening and closes the portal session, which lets the shortcut go.
  ~PortalShortcut();

 private:
  PortalShortcut(std::shared_ptr<GDBusConnection> conn, std::string session, std::string id,
                 std::function<void()> pressed);
  static void Activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* args, gpointer self);

  std::shared_ptr<GDBusConnection> conn_;
  const std::string session_, id_;
  const std::function<void()> pressed_;
  BusLoop loop_;
  guint sub_ = 0;
};

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_PORTAL_SHORTCUT_H_
