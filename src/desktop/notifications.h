// Desktop notifications through the freedesktop notification server on the session bus: one
// notification per identifier (sending an identifier again replaces what it showed), and a
// handler told the identifier of a notification the user clicked.
//
//   desktop::Notifications n("Tavry");
//   if (n.Start().ok()) n.Send("1a2b3c4d:mention:...", "Notes", "Ana mentioned you");
//
// The server reads markup in bodies, so a body is sent with "&", "<" and ">" escaped: names and
// titles show as people typed them. The identifiers of the last 200 notifications sent are
// remembered for their clicks.
//
// Thread safety: every method may be called from any thread; the handler is called on the
// object's bus thread with no lock held.
#ifndef TAVRY_DESKTOP_NOTIFICATIONS_H_
#define TAVRY_DESKTOP_NOTIFICATIONS_H_

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "desktop/bus_loop.h"

namespace tavry::desktop {

inline constexpr char kNotificationsName[] = "org.freedesktop.Notifications";
inline constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
inline constexpr size_t kRememberedNotifications = 200;

class Notifications {
 public:
  explicit Notifications(std::string app_name);
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Whether a notification server answers (within 2 s); its error when none does.
  base::Result<void> Start();
  // The identifier of each notification the user clicks.
  void SetResponse(std::function<void(const std::string& id)> handler);
  // Sends one notification with the "default" action; the server's error when it refuses or does
  // not answer within 2 s.
  base::Result<void> Send(const std::string& id, const std::string& title, const std::string& body);

 private:
  static void Invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, gpointer);
  void Remember(const std::string& id, uint32_t server_id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string app_name_;
  BusLoop loop_;
  GDBusConnection* conn_ = nullptr;  // set in the constructor, cleared in the destructor
  guint subscription_ = 0;

  base::Mutex mu_;
  std::function<void(const std::string&)> handler_ ABSL_GUARDED_BY(mu_);
  std::map<uint32_t, std::string> ids_ ABSL_GUARDED_BY(mu_);         // server id -> ours
  std::map<std::string, uint32_t> server_ids_ ABSL_GUARDED_BY(mu_);  // ours -> server id
  std::deque<uint32_t> order_ ABSL_GUARDED_BY(mu_);                  // oldest first
};

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_NOTIFICATIONS_H_
