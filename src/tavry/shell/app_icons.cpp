/*
 * Splits the work between a timer task, which lives as long as the object and calls the tray
 * callback, and an installer task started on demand. Apply leaves the tray's face for the timer
 * and queues the desktop icons itself; ApplySettled only moves a deadline, and the timer does both
 * once it passes. The timer gives up its lock before either step, since ApplyDesktop takes the
 * install lock.
 */
#include "tavry/shell/app_icons.h"

#include "base/log.h"
#include "base/mutex.h"
#include "tavry/shell/desktop_icon.h"

namespace tavry {
namespace {

constexpr auto kSettleDelay = std::chrono::milliseconds(300);
constexpr auto kSettledPoll = std::chrono::milliseconds(10);

}  // namespace

AppIcons::AppIcons(std::function<void(const IconFace&)> set_tray_face)
    : set_tray_face_(std::move(set_tray_face)),
      timer_([this](std::stop_token stop) { RunTimer(stop); }) {}

AppIcons::~AppIcons() {
  // The timer ends first because it can call ApplyDesktop and so start another installer.
  timer_.request_stop();
  if (timer_.joinable()) timer_.join();
  std::jthread installer;
  {
    base::MutexLock lock(install_mu_);
    // Moved out so that the join happens without the lock, which Install needs in order to finish.
    installer = std::move(installer_);
  }
  if (installer.joinable()) installer.join();
}

void AppIcons::Apply(const IconFace& face) {
  {
    base::MutexLock lock(settle_mu_);
    settle_at_.reset();
    settle_face_ = face;
    // Set only when there is a callback, because RunTimer calls it for tray_now_ without testing
    // it.
    if (set_tray_face_) tray_now_ = face;
  }
  settle_cv_.NotifyAll();
  ApplyDesktop(face);
}

void AppIcons::ApplySettled(const IconFace& face) {
  {
    base::MutexLock lock(settle_mu_);
    settle_face_ = face;
    settle_at_ = std::chrono::steady_clock::now() + kSettleDelay;
  }
  settle_cv_.NotifyAll();
}

void AppIcons::RunTimer(std::stop_token stop) {
  base::MutexLock lock(settle_mu_);
  while (!stop.stop_requested()) {
    if (tray_now_) {
      IconFace face = *std::exchange(tray_now_, std::nullopt);
      lock.Unlock();
      set_tray_face_(face);
      lock.Lock();
      continue;
    }
    if (!settle_at_) {
      settle_cv_.Wait(lock, stop, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(settle_mu_) {
        return settle_at_ || tray_now_;
      });
      continue;
    }
    // Calls at 0, 100 and 200 ms move the deadline to 300, 400 and 500. Each change differs from
    // this copy and ends the wait, so the face is shown once, at 500.
    auto at = *settle_at_;
    if (std::chrono::steady_clock::now() < at) {
      settle_cv_.WaitUntil(lock, stop, at, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(settle_mu_) {
        return tray_now_ || settle_at_ != at;
      });
      continue;
    }
    settle_at_.reset();
    IconFace face = settle_face_;
    lock.Unlock();
    ApplyDesktop(face);
    if (set_tray_face_) set_tray_face_(face);
    lock.Lock();
  }
}

void AppIcons::ApplyDesktop(const IconFace& face) {
  base::MutexLock lock(install_mu_);
  if (face.Key() == installed_key_ && !pending_ && EntryNames(IconName())) return;
  pending_ = face;
  if (busy_) return;
  busy_ = true;
  // The previous task has cleared busy_ and ends without the lock, so joining it here is short.
  if (installer_.joinable()) installer_.join();
  installer_ = std::jthread([this] { Install(); });
}

void AppIcons::Install() {
  while (true) {
    IconFace face;
    {
      base::MutexLock lock(install_mu_);
      if (!pending_) {
        // Cleared under the lock that found nothing pending, so a face queued afterwards starts a
        // new task and is not stranded.
        busy_ = false;
        return;
      }
      face = *std::exchange(pending_, std::nullopt);
    }
    auto done = InstallDesktopIcon(face);
    if (!done.ok()) {
      base::Log("[appicon] " + done.error().Text());
      continue;
    }
    base::MutexLock lock(install_mu_);
    installed_key_ = face.Key();
  }
}

bool AppIcons::Settled(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    {
      base::MutexLock lock(install_mu_);
      if (!busy_ && !pending_) return true;
    }
    // Tested after the state, so even a limit of zero looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kSettledPoll);
  }
}

std::string AppIcons::InstalledKey() const {
  base::MutexLock lock(install_mu_);
  return installed_key_;
}

}  // namespace tavry
