// The tray icon for as long as the process runs: the application icon in the front vault's
// colours, a red badge once a vault has been without its relay node for 180 s, a tooltip telling
// the sync's health or the unread notices, a menu that opens each vault and shows the first
// notices of each inbox, and a blink while the process shuts down.
//
//   Tray tray(icon, std::move(actions));
//   tray.StartHealthWatch();              // a judgement every 20 s
//   tray.SetFace({.hue = 120, .dark = true});
//   tray.BlinkUntilExit();                // once, when shut-down begins
//
// Thread safety: every member may be called from any thread. Lock order: the judging lock
// before the state lock; neither is held while the icon or an action is called, except that
// the face's two images are rendered under the state lock. The destructor stops the health and
// blink tasks and waits for them; the actions must outlive the object.
#ifndef TAVRY_TAVRY_SHELL_TRAY_H_
#define TAVRY_TAVRY_SHELL_TRAY_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "desktop/tray_icon.h"
#include "tavry/notices/notice_inbox.h"
#include "tavry/service/icon_face.h"

namespace tavry {

inline constexpr std::chrono::seconds kTrayNodeLostLimit{180};
inline constexpr std::chrono::seconds kTrayHealthEvery{20};

using TrayClock = std::chrono::steady_clock;

// One open vault as the tray sees it.
struct TrayVault {
  std::string root;
  bool open = false;                   // its coordinator has opened
  bool uses_node = false;              // it syncs through a relay node
  bool node_linked = false;            // its link to that node is up
  std::shared_ptr<NoticeInbox> inbox;  // null while the vault opens
  // A note's vault-relative path from its id; "" when unknown.
  std::function<std::string(const std::string& note)> path_of;
};

// What the tray reads and calls; each may be empty where the Tray says so.
struct TrayActions {
  std::string app_name;
  std::function<std::vector<TrayVault>()> vaults;  // the open vaults, in the service's order
  // Brings forward or opens the vault's window ("" for the active vault); moves to the main
  // thread itself.
  std::function<void(const std::string& root)> show;
  // Opens the note (a path, "" for none) in the vault's window; empty: `show` serves.
  std::function<void(const std::string& root, const std::string& path)> open_note;
  std::function<void()> quit;
  std::function<void()> show_capture;  // empty: there is no quick-capture window
  // Both empty under a foreign application identifier: no start-at-login row.
  std::function<bool()> start_at_login;
  std::function<base::Result<void>(bool on)> set_start_at_login;
  std::function<bool()> hide_titles;     // the notifyHideTitles setting
  std::function<void()> health_changed;  // "health:changed" to every window
};

// The tooltips of the two health states, in the interface language.
std::string UnhealthyText();
std::string LocalText();

class Tray {
 public:
  // Shows the built-in image and the application name, sets the click and builds the menu.
  Tray(desktop::TrayIcon& icon, TrayActions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Starts the health task: a judgement every 20 s until the object goes.
  void StartHealthWatch();
  // Renders the face's two images unless the face's key is the current one's.
  void SetFace(const IconFace& face);
  // PNG bytes of the current face, plain or badged; the built-in face's before one was set.
  std::vector<uint8_t> IconBytes(bool alert) const;
  void RebuildMenu();
  // One health judgement at `now`.
  void Judge(TrayClock::time_point now);
  // The tooltip for the state: unhealthy, else local mode, else the unread count.
  std::string Text() const;
  // Unread notices over the open vaults that have opened.
  int64_t InboxTotal() const;
  void SetText(const std::string& text);
  // RebuildMenu, then SetText(Text()).
  void Rebuild();
  bool Healthy() const;
  // Once, when shut-down begins: the closing tooltip, then the faded and the plain icon in
  // turn every 500 ms until the object goes.
  void BlinkUntilExit();

 private:
  void AddInboxRows(std::vector<desktop::MenuRow>& rows, const TrayVault& v,
                    bool hide_titles) const;
  void RunHealth(std::stop_token stop);

  desktop::TrayIcon& icon_;
  const TrayActions actions_;

  std::mutex judging_;  // before mu_
  mutable base::Mutex mu_;
  bool unhealthy_ ABSL_GUARDED_BY(mu_) = false;
  bool local_ ABSL_GUARDED_BY(mu_) = false;
  std::optional<IconFace> face_ ABSL_GUARDED_BY(mu_);
  std::vector<uint8_t> face_icons_[2] ABSL_GUARDED_BY(mu_);
  std::map<std::string, TrayClock::time_point> first_lost_ ABSL_GUARDED_BY(mu_);

  std::mutex stop_mu_;
  std::condition_variable_any stop_cv_;
  std::jthread blink_;
  std::jthread health_;  // last: stopped and joined first
};

// The process's tray, set once by start-up; none before.
void SetProcessTray(Tray* tray);
// Rebuild of the process's tray when there is one.
void RebuildTrayMenu();
// True without a tray, else whether it is healthy.
bool TrayHealthy();

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_TRAY_H_
