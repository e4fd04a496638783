// A global shortcut on X11: the key grabbed on the root window over a connection of its own, so
// that pressing it anywhere on the desktop runs an action, whichever program has the focus.
//
//   auto hotkey = GlobalHotkey::Grab("ctrl+alt+space", [] { ShowCapture(); });
//   if (!hotkey.ok()) base::Logf("[capture] hotkey {}: {}", "ctrl+alt+space", ...);
//
// The accelerator is modifier names and a key joined by "+", any case: "ctrl" (or "control"),
// "alt", "shift", "super" (or "meta"), and a key by its X keysym name ("space", "n", "F5").
// The grab holds with Caps Lock and Num Lock on too.
//
// Thread safety: the action runs on the grab's own thread; destroy the grab from any other.
#ifndef TAVRY_DESKTOP_GLOBAL_HOTKEY_H_
#define TAVRY_DESKTOP_GLOBAL_HOTKEY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "base/open_beneath.h"
#include "base/result.h"

struct xcb_connection_t;

namespace tavry::desktop {

struct Accelerator {
  uint16_t modifiers = 0;  // the X modifier mask
  uint32_t keysym = 0;
};
// "unknown modifier %q", "unknown key %q", "no key in %q".
base::Result<Accelerator> ParseAccelerator(std::string_view text);

class GlobalHotkey {
 public:
  // "there is no X display to take the shortcut on" (no DISPLAY, or it did not answer); the
  // parse's errors; "the key %s is not on this keyboard"; "another program holds the shortcut".
  static base::Result<std::unique_ptr<GlobalHotkey>> Grab(std::string_view accelerator,
                                                          std::function<void()> pressed);
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;
  // Lets the key go and stops the thread.
  ~GlobalHotkey();

 private:
  GlobalHotkey(xcb_connection_t* conn, std::function<void()> pressed);
  void Listen(uint8_t keycode);

  xcb_connection_t* conn_;
  std::function<void()> pressed_;
  base::Fd wake_;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_GLOBAL_HOTKEY_H_
