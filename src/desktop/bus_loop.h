// A thread of its own that runs a GLib main context, where the D-Bus objects this package exports
// and the signals it subscribes to are dispatched, so that no bus traffic waits on the toolkit's
// main loop and none of it runs there.
//
//   desktop::BusLoop loop;
//   loop.Invoke([&] { g_dbus_connection_register_object(...); });   // dispatched on the loop
//
// Thread safety: Invoke may be called from any thread, also from the loop's own (it then runs at
// once). The destructor stops the loop and joins its thread; whatever was registered on it must
// be unregistered before.
#ifndef TAVRY_DESKTOP_BUS_LOOP_H_
#define TAVRY_DESKTOP_BUS_LOOP_H_

#include <gio/gio.h>

#include <functional>
#include <thread>

namespace tavry::desktop {

class BusLoop {
 public:
  BusLoop();
  ~BusLoop();
  BusLoop(const BusLoop&) = delete;
  BusLoop& operator=(const BusLoop&) = delete;

  // Runs `f` on the loop's thread, with the loop's context as the thread default, and returns
  // once it ran.
  void Invoke(const std::function<void()>& f);
  // Runs `f` on the loop's thread later; returns at once.
  void Post(std::function<void()> f);

 private:
  GMainContext* ctx_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_BUS_LOOP_H_
