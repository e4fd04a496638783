/*
 * Parses a shortcut such as "ctrl+alt+space", grabs its key on the X root window and runs an
 * action at each press. Grab does the setup in order: parse, connect, find the keycode, grab, and
 * only then start the thread. From there on Listen reads the events on that thread, until the
 * destructor wakes it through the eventfd or the connection breaks.
 */
#include "desktop/global_hotkey.h"

#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/quote.h"

namespace tavry::desktop {
namespace {

// Caps Lock and Num Lock (Mod2 on every common layout) must not keep the shortcut from working.
constexpr uint16_t kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                 XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

struct Modifier {
  const char* name;
  uint16_t mask;
};
constexpr Modifier kModifiers[] = {
    {"ctrl", XCB_MOD_MASK_CONTROL}, {"control", XCB_MOD_MASK_CONTROL}, {"alt", XCB_MOD_MASK_1},
    {"shift", XCB_MOD_MASK_SHIFT},  {"super", XCB_MOD_MASK_4},         {"meta", XCB_MOD_MASK_4},
};

// The first keycode whose keysyms hold `keysym`; 0 for none.
uint8_t KeycodeOf(xcb_connection_t* conn, uint32_t keysym) {
  // The server numbers keys from min_keycode up and lists a fixed count of keysyms for each. With
  // a first keycode of 8 and 7 keysyms per key, index 23 belongs to keycode 8 + 23 / 7 = 11.
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const uint8_t first = setup->min_keycode, last = setup->max_keycode;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      conn, xcb_get_keyboard_mapping(conn, first, static_cast<uint8_t>(last - first + 1)), nullptr);
  if (map == nullptr) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int count = xcb_get_keyboard_mapping_keysyms_length(map);
  const int per = map->keysyms_per_keycode;
  uint8_t found = 0;
  for (int i = 0; per > 0 && i < count && found == 0; ++i) {
    if (syms[i] == keysym) found = static_cast<uint8_t>(first + i / per);
  }
  // The keysym array lies inside this reply, so it is freed only after the search.
  free(map);
  return found;
}

}  // namespace

// Each part before a "+" must be a modifier and the last part is the key, so "Ctrl+Alt+N" gives
// two mask bits and the key "N". A trailing "+" leaves the key empty, which is an error.
base::Result<Accelerator> ParseAccelerator(std::string_view text) {
  Accelerator a;
  std::string key;
  size_t at = 0;
  while (true) {
    size_t plus = text.find('+', at);
    std::string part(text.substr(at, plus == text.npos ? text.npos : plus - at));
    if (plus == text.npos) {
      key = part;
      break;
    }
    const Modifier* m = nullptr;
    for (const Modifier& each : kModifiers) {
      if (strcasecmp(each.name, part.c_str()) == 0) m = &each;
    }
    if (m == nullptr) return base::Error::New("unknown modifier " + base::Quote(part));
    a.modifiers |= m->mask;
    at = plus + 1;
  }
  if (key.empty()) return base::Error::New("no key in " + base::Quote(text));
  a.keysym = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
  if (a.keysym == XKB_KEY_NoSymbol) return base::Error::New("unknown key " + base::Quote(key));
  return a;
}

base::Result<std::unique_ptr<GlobalHotkey>> GlobalHotkey::Grab(std::string_view accelerator,
                                                               std::function<void()> pressed) {
  TAVRY_ASSIGN_OR_RETURN(Accelerator a, ParseAccelerator(accelerator));
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, and that object still has to be
  // disconnected.
  if (xcb_connection_has_error(conn) != 0) {
    xcb_disconnect(conn);
    return base::Error::New("there is no X display to take the shortcut on");
  }
  // From here on the object owns the connection, so each early return below closes it and drops
  // the grabs already made.
  std::unique_ptr<GlobalHotkey> hotkey(new GlobalHotkey(conn, std::move(pressed)));
  const uint8_t keycode = KeycodeOf(conn, a.keysym);
  if (keycode == 0) {
    return base::Error::New("the key " + std::string(accelerator) + " is not on this keyboard");
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  // X matches a grab's modifiers exactly, so each state of the two locks needs a grab of its own.
  // Checking each request waits for the server's answer, which is how a key taken elsewhere is
  // noticed.
  for (uint16_t ignored : kIgnored) {
    xcb_generic_error_t* error =
        xcb_request_check(conn, xcb_grab_key_checked(conn, 1, root, a.modifiers | ignored, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error != nullptr) {
      free(error);
      return base::Error::New("another program holds the shortcut");
    }
  }
  // Started last, when nothing can fail any more. The raw pointer stays valid because the
  // destructor joins the thread.
  hotkey->thread_ = std::thread([raw = hotkey.get(), keycode] { raw->Listen(keycode); });
  return hotkey;
}

GlobalHotkey::GlobalHotkey(xcb_connection_t* conn, std::function<void()> pressed)
    : conn_(conn), pressed_(std::move(pressed)), wake_(eventfd(0, EFD_CLOEXEC)) {}

GlobalHotkey::~GlobalHotkey() {
  // No thread was started if Grab gave up early.
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
  // Closing the connection lets every grab made on it go.
  xcb_disconnect(conn_);
}

void GlobalHotkey::Listen(uint8_t keycode) {
  pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  while (true) {
    // Empties xcb's own queue before waiting: an event already read off the socket would not wake
    // poll.
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
      // The top bit only marks events sent by another client, so it is masked off before the
      // comparison.
      const bool ours = (e->response_type & 0x7f) == XCB_KEY_PRESS &&
                        reinterpret_cast<xcb_key_press_event_t*>(e)->detail == keycode;
      free(e);
      if (ours) pressed_();
    }
    if (xcb_connection_has_error(conn_) != 0) return;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
  }
}

}  // namespace tavry::desktop
