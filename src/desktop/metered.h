// NetworkManager's verdict on whether the network is metered, now and on every change, over the
// system bus.
//
//   WatchNetworkMetered([](bool metered) { vaults.passes().FollowNetwork(metered); });
//
// Metered is NetworkManager's "Metered" property reading 1 (yes) or 3 (guessed yes); any other
// value, another type, an error or no answer within 2 s reads as not metered. Only signals sent
// by NetworkManager itself count.
//
// Thread safety: the callback is called first on the caller's thread, then on the watch's own
// bus thread; it must be safe to call from any thread.
#ifndef TAVRY_DESKTOP_METERED_H_
#define TAVRY_DESKTOP_METERED_H_

#include <gio/gio.h>

#include <functional>

#include "desktop/bus_loop.h"

namespace tavry::desktop {

inline constexpr char kNetworkManagerName[] = "org.freedesktop.NetworkManager";
inline constexpr char kNetworkManagerPath[] = "/org/freedesktop/NetworkManager";

// One watch: reports the current state, then every change reported by NetworkManager (also one
// that repeats the state), until the object goes or the bus connection ends. Without a system
// bus the callback is never called.
class MeteredWatch {
 public:
  explicit MeteredWatch(std::function<void(bool metered)> callback);
  ~MeteredWatch();
  MeteredWatch(const MeteredWatch&) = delete;
  MeteredWatch& operator=(const MeteredWatch&) = delete;

 private:
  static void Changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, gpointer);
  static void Closed(GDBusConnection*, gboolean, GError*, gpointer);

  const std::function<void(bool)> callback_;
  BusLoop loop_;
  GDBusConnection* conn_ = nullptr;  // loop only after the constructor
  guint subscription_ = 0;
  gulong closed_handler_ = 0;
};

// Whether a "Metered" value means metered: an unsigned 32-bit 1 or 3.
bool MeteredValue(GVariant* value);

// The first call in the process starts a watch that lives as long as the process; later calls
// do nothing.
void WatchNetworkMetered(std::function<void(bool metered)> callback);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_METERED_H_
