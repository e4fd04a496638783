// The tray icon on the session bus: a StatusNotifierItem whose menu is served as a
// com.canonical.dbusmenu, registered with the desktop's status-notifier watcher whenever one is
// on the bus (also one that starts later).
//
//   desktop::StatusNotifier icon("tavry", "Tavry");
//   icon.SetImage(png);
//   icon.Shown();   // a watcher took it
//
// Without a session bus the object works and shows nothing. Menu rows get ids that are never
// used again, so a click on a row of a menu already replaced does nothing.
//
// Thread safety: every method may be called from any thread. Clicks are called on the object's
// bus thread, after the bus call was answered and with no lock held; they must not destroy the
// object.
#ifndef TAVRY_DESKTOP_STATUS_NOTIFIER_H_
#define TAVRY_DESKTOP_STATUS_NOTIFIER_H_

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "desktop/bus_loop.h"
#include "desktop/tray_icon.h"

namespace tavry::desktop {

inline constexpr char kItemPath[] = "/StatusNotifierItem";
inline constexpr char kMenuPath[] = "/MenuBar";
inline constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

class StatusNotifier : public TrayIcon {
 public:
  // `id` names the item to the desktop (the program name); `title` is its first text.
  StatusNotifier(std::string id, std::string title);
  ~StatusNotifier() override;
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  void SetImage(const std::vector<uint8_t>& png) override;
  void SetText(const std::string& text) override;
  void SetClick(std::function<void()> click) override;
  void SetMenu(std::vector<MenuRow> rows) override;

  // Whether a watcher has taken the icon.
  bool Shown() const { return shown_.load(); }
  // The bus name the item is served under; empty without a bus.
  std::string BusName() const;

  struct Pixmap {
    int width = 0, height = 0;
    std::vector<uint8_t> argb;  // big-endian ARGB32, row by row
  };
  // The picture of PNG bytes, or none (width 0) when they do not decode or are larger than
  // 1024 pixels a side.
  static Pixmap DecodePixmap(const std::vector<uint8_t>& png);

 private:
  struct Row {
    int32_t id = 0;
    MenuRow row;
  };
  static void ItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, GDBusMethodInvocation*, gpointer);
  static GVariant* ItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GError**, gpointer);
  static void MenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, GDBusMethodInvocation*, gpointer);
  static GVariant* MenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GError**, gpointer);
  static void WatcherUp(GDBusConnection*, const gchar*, const gchar*, gpointer);
  static void WatcherGone(GDBusConnection*, const gchar*, gpointer);

  void Start();
  void Stop();
  void Register();
  void Emit(const char* path, const char* iface, const char* signal, GVariant* args);
  GVariant* Layout(int32_t parent) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  GVariant* Properties(const Row& row) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // The row's click with its new state; empty when the id is unknown.
  std::function<void()> Clicked(int32_t id);

  const std::string id_;
  BusLoop loop_;
  GDBusConnection* conn_ = nullptr;  // set and cleared on the loop
  std::vector<guint> objects_;       // loop only
  guint watch_ = 0;                  // loop only
  std::string bus_name_;             // set once before any call can arrive
  std::atomic<bool> shown_{false};

  mutable base::Mutex mu_;
  std::string text_ ABSL_GUARDED_BY(mu_);
  Pixmap pixmap_ ABSL_GUARDED_BY(mu_);
  std::function<void()> click_ ABSL_GUARDED_BY(mu_);
  std::vector<Row> rows_ ABSL_GUARDED_BY(mu_);
  uint32_t revision_ ABSL_GUARDED_BY(mu_) = 1;
  int32_t next_id_ ABSL_GUARDED_BY(mu_) = 1;
};

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_STATUS_NOTIFIER_H_
