// Carries the face of the vault in front to the desktop icons and the tray: at once, or settled
// 300 ms after the last of a burst of changes, with at most one install running and the faces
// that arrive meanwhile collapsed into the newest.
//
//   AppIcons icons(/*set_tray_face=*/[&](const IconFace& f) { tray.SetFace(f); });
//   icons.ApplyDesktop(face);                 // start-up, a vault's window opening
//   icons.Settled(std::chrono::seconds(1));   // give the icons a moment before showing it
//
// Thread safety: every method may be called from any thread. The settle lock and the install
// lock are never held together; files are written, programs run and signals sent outside both,
// in the one installing task. The destructor stops the settle timer and waits for both tasks.
#ifndef TAVRY_TAVRY_SHELL_APP_ICONS_H_
#define TAVRY_TAVRY_SHELL_APP_ICONS_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "tavry/service/icon_face.h"

namespace tavry {

class AppIcons {
 public:
  // `set_tray_face` is called from the object's own task; empty when there is no tray. It must
  // outlive the object.
  explicit AppIcons(std::function<void(const IconFace&)> set_tray_face = {});
  ~AppIcons();
  AppIcons(const AppIcons&) = delete;
  AppIcons& operator=(const AppIcons&) = delete;

  // Shows the face now: drops a settled change still waiting, queues the desktop icons and has
  // the tray's face set.
  void Apply(const IconFace& face);
  // Shows the face 300 ms after the last call of a burst.
  void ApplySettled(const IconFace& face);
  // Queues the face for the desktop icons only. Nothing when it is the face installed last, none
  // waits, and the entry still names the icon.
  void ApplyDesktop(const IconFace& face);
  // Waits, at most `limit`, until no install is queued or running; whether none is.
  bool Settled(std::chrono::milliseconds limit);

  // The key of the last face installed without error; empty before.
  std::string InstalledKey() const;

 private:
  void Install();
  void RunTimer(std::stop_token stop);

  const std::function<void(const IconFace&)> set_tray_face_;

  // The settle lock: the face a settled change or an at-once tray update will show.
  base::Mutex settle_mu_;
  base::StopCondVar settle_cv_;
  std::optional<std::chrono::steady_clock::time_point> settle_at_ ABSL_GUARDED_BY(settle_mu_);
  IconFace settle_face_ ABSL_GUARDED_BY(settle_mu_);
  std::optional<IconFace> tray_now_ ABSL_GUARDED_BY(settle_mu_);

  // The install lock, never taken with the settle lock.
  mutable base::Mutex install_mu_;
  std::optional<IconFace> pending_ ABSL_GUARDED_BY(install_mu_);
  bool busy_ ABSL_GUARDED_BY(install_mu_) = false;
  std::string installed_key_ ABSL_GUARDED_BY(install_mu_);
  std::jthread installer_;  // started and joined under install_mu_

  std::jthread timer_;  // last: stopped and joined first
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_APP_ICONS_H_
