/*
 * Sends desktop notifications over the session bus and turns clicks on them back into the caller's
 * identifiers. Send makes a blocking Notify call and passes the number the server returns to
 * Remember, which ties it to the identifier. The server's ActionInvoked signal carries that number
 * to Invoked, which looks the identifier up and calls the handler. The maps, their age order and
 * the handler are shared between callers and the bus thread under one mutex, which is not held
 * during a bus call or the handler.
 */
#include "desktop/notifications.h"

#include <utility>

#include "base/html_escape.h"
#include "base/mutex.h"

namespace tavry::desktop {
namespace {

constexpr int kCallMs = 2000;
constexpr char kIface[] = "org.freedesktop.Notifications";

// Takes ownership of err and frees it, after its message has been copied into the new error. A
// null err reads as "no answer".
base::Error BusError(const char* what, GError* err) {
  base::Error e = base::Error::New(std::string(what) + ": " + (err ? err->message : "no answer"));
  if (err != nullptr) g_error_free(err);
  return e;
}

}  // namespace

Notifications::Notifications(std::string app_name) : app_name_(std::move(app_name)) {
  // GLib delivers a signal in the main context that was the thread's default when subscribing, so
  // subscribing on the loop's thread is what makes Invoked run there.
  loop_.Invoke([this] {
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (conn_ == nullptr) return;
    subscription_ = g_dbus_connection_signal_subscribe(
        conn_, kNotificationsName, kIface, "ActionInvoked", kNotificationsPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Invoked, this, nullptr);
  });
}

Notifications::~Notifications() {
  // Unsubscribing on the thread that delivers the signals means Invoked cannot be halfway through
  // with this object while it is taken down.
  loop_.Invoke([this] {
    if (conn_ == nullptr) return;
    g_dbus_connection_signal_unsubscribe(conn_, subscription_);
    g_object_unref(conn_);
    conn_ = nullptr;
  });
}

base::Result<void> Notifications::Start() {
  if (conn_ == nullptr) return base::Error::New("there is no session bus");
  GError* err = nullptr;
  // The reply's content is not used; an answer of the right type is the whole check. Without the
  // no-auto-start flag, the bus may launch a server to answer.
  GVariant* r = g_dbus_connection_call_sync(
      conn_, kNotificationsName, kNotificationsPath, kIface, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &err);
  if (r == nullptr) return BusError("asking the notification server", err);
  g_variant_unref(r);
  return {};
}

void Notifications::SetResponse(std::function<void(const std::string&)> handler) {
  base::MutexLock lock(mu_);
  handler_ = std::move(handler);
}

base::Result<void> Notifications::Send(const std::string& id, const std::string& title,
                                       const std::string& body) {
  if (conn_ == nullptr) return base::Error::New("there is no session bus");
  // Zero asks the server for a new notification; another number replaces the one it names. The
  // lock covers just the lookup, so a slow server does not hold up clicks or other senders.
  uint32_t replaces = 0;
  {
    base::MutexLock lock(mu_);
    if (auto it = server_ids_.find(id); it != server_ids_.end()) replaces = it->second;
  }
  // "default" is the action the notification protocol ties to clicking the notification itself.
  const gchar* actions[] = {"default", "Open", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const std::string escaped = base::HtmlEscape(body);
  GError* err = nullptr;
  // The empty string means no icon, and -1 leaves the display time to the server.
  GVariant* r = g_dbus_connection_call_sync(
      conn_, kNotificationsName, kNotificationsPath, kIface, "Notify",
      g_variant_new("(susss^as@a{sv}i)", app_name_.c_str(), replaces, "", title.c_str(),
                    escaped.c_str(), actions, g_variant_builder_end(&hints), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &err);
  if (r == nullptr) return BusError("sending a notification", err);
  uint32_t server_id = 0;
  g_variant_get(r, "(u)", &server_id);
  g_variant_unref(r);
  base::MutexLock lock(mu_);
  Remember(id, server_id);
  return {};
}

// Keeps the two maps and order_ describing the same set of notifications. An identifier sent again
// first loses its old entry and then joins at the back, so it counts as the newest even when the
// server returns the same number.
void Notifications::Remember(const std::string& id, uint32_t server_id) {
  if (auto old = server_ids_.find(id); old != server_ids_.end()) {
    ids_.erase(old->second);
    std::erase(order_, old->second);
  }
  // The server may hand out a number still remembered for another identifier. Without dropping
  // that entry, order_ would hold the number twice, and trimming would later look up one that is
  // already gone.
  if (auto taken = ids_.find(server_id); taken != ids_.end()) {
    server_ids_.erase(taken->second);
    std::erase(order_, server_id);
  }
  ids_[server_id] = id;
  server_ids_[id] = server_id;
  order_.push_back(server_id);
  // The 201st entry pushes out the oldest. The lookup finds it because each number in order_ has
  // its entry in ids_.
  while (order_.size() > kRememberedNotifications) {
    auto gone = ids_.find(order_.front());
    server_ids_.erase(gone->second);
    ids_.erase(gone);
    order_.pop_front();
  }
}

void Notifications::Invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* args, gpointer data) {
  auto* self = static_cast<Notifications*>(data);
  if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(us)"))) return;
  uint32_t server_id = 0;
  // The action key is skipped, so whichever action is invoked counts as a click.
  g_variant_get(args, "(u&s)", &server_id, nullptr);
  std::string id;
  std::function<void(const std::string&)> handler;
  {
    base::MutexLock lock(self->mu_);
    auto it = self->ids_.find(server_id);
    // The signal can also concern notifications this object did not send or has forgotten; their
    // numbers are ignored.
    if (it == self->ids_.end()) return;
    id = it->second;
    // Copied so that it can run after the lock is released; a handler that calls Send or
    // SetResponse would otherwise block on the mutex its own thread holds.
    handler = self->handler_;
  }
  if (handler) handler(id);
}

}  // namespace tavry::desktop
