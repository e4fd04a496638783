#include "desktop/metered.h"

#include <mutex>
#include <utility>

#include "base/log.h"

namespace tavry::desktop {
namespace {

constexpr int kCallMs = 2000;

// The state NetworkManager answers now; false without an answer.
bool AskNetworkManager(GDBusConnection* conn) {
  GVariant* r = g_dbus_connection_call_sync(
      conn, kNetworkManagerName, kNetworkManagerPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kNetworkManagerName, "Metered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, nullptr);
  if (r == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(r, "(v)", &value);
  bool metered = MeteredValue(value);
  g_variant_unref(value);
  g_variant_unref(r);
  return metered;
}

}  // namespace

bool MeteredValue(GVariant* value) {
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return false;
  uint32_t v = g_variant_get_uint32(value);
  return v == 1 || v == 3;
}

MeteredWatch::MeteredWatch(std::function<void(bool)> callback) : callback_(std::move(callback)) {
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (conn == nullptr) return;
  // The bus going away ends the watch, never the process.
  g_dbus_connection_set_exit_on_close(conn, FALSE);
  // Subscribed before asking, and asked on the loop's thread: a change between the two is then
  // not lost, and every answer reaches the callback in the order the bus sent it.
  loop_.Invoke([&] {
    conn_ = conn;
    subscription_ = g_dbus_connection_signal_subscribe(
        conn_, kNetworkManagerName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        kNetworkManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Changed, this, nullptr);
    closed_handler_ = g_signal_connect(conn_, "closed", G_CALLBACK(Closed), this);
    callback_(AskNetworkManager(conn_));
  });
}

MeteredWatch::~MeteredWatch() {
  loop_.Invoke([this] {
    if (conn_ == nullptr) return;
    g_dbus_connection_signal_unsubscribe(conn_, subscription_);
    g_signal_handler_disconnect(conn_, closed_handler_);
    g_object_unref(conn_);
    conn_ = nullptr;
  });
}

void MeteredWatch::Changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* args, gpointer data) {
  if (g_variant_n_children(args) < 2) return;
  GVariant* iface = g_variant_get_child_value(args, 0);
  GVariant* props = g_variant_get_child_value(args, 1);
  GVariant* metered = nullptr;
  if (g_variant_is_of_type(iface, G_VARIANT_TYPE_STRING) &&
      g_strcmp0(g_variant_get_string(iface, nullptr), kNetworkManagerName) == 0 &&
      g_variant_is_of_type(props, G_VARIANT_TYPE("a{sv}"))) {
    metered = g_variant_lookup_value(props, "Metered", G_VARIANT_TYPE_UINT32);
  }
  if (metered != nullptr) {
    static_cast<MeteredWatch*>(data)->callback_(MeteredValue(metered));
    g_variant_unref(metered);
  }
  g_variant_unref(props);
  g_variant_unref(iface);
}

void MeteredWatch::Closed(GDBusConnection*, gboolean, GError*, gpointer) {
  base::Logf("[metered] the NetworkManager signal stream closed; the last answer stands");
}

void WatchNetworkMetered(std::function<void(bool)> callback) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // Lives as long as the process: its callback reaches the vaults until the end.
    static MeteredWatch* watch = new MeteredWatch(std::move(callback));
    (void)watch;
  });
}

}  // namespace tavry::desktop
