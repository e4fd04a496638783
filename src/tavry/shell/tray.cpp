/*
 * Drives the tray icon's image, tooltip and menu from what the supplied actions report. A health
 * task calls Judge at a fixed interval; Judge compares the vaults' links with the times they were
 * first seen lost, and touches the icon only when a state flips. The menu and the unread count are
 * snapshots, so they change when Rebuild runs. Flags, face and images share the state lock, which
 * is released before the icon or an action is called, since IconBytes and Text take it again.
 */
#include "tavry/shell/tray.h"

#include <atomic>
#include <set>
#include <utility>

#include "appicon/appicon.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/path.h"
#include "i18n/i18n.h"
#include "tavry/notices/notice_banners.h"

namespace tavry {
namespace {

using desktop::MenuLabel;
using desktop::MenuRow;
using i18n::Tr;

// Limit for each vault, not for the whole menu.
constexpr int kInboxRows = 3;
constexpr double kBuiltinHue = 260;
constexpr double kBlinkFade = 0.75;
constexpr auto kBlinkStep = std::chrono::milliseconds(500);

std::vector<uint8_t> Render(const theme::IconPalette& colours, bool badge, double fade = 0) {
  return appicon::PNG({.size = 64, .shape = 0, .colors = colours, .badge = badge, .fade = fade});
}

// The images shown until the first face arrives: the default face, plain and badged.
const std::vector<uint8_t>& BuiltinIcon(bool alert) {
  // Both images are rendered on the first call and kept for the life of the process; C++ runs this
  // initialisation once even when threads race to it.
  static const std::vector<uint8_t> images[2] = {
      Render(theme::IconFor(true, false, kBuiltinHue), false),
      Render(theme::IconFor(true, false, kBuiltinHue), true)};
  return images[alert ? 1 : 0];
}

// Does not own the tray, so a tray set here has to outlive the calls made through it.
std::atomic<Tray*> process_tray{nullptr};

}  // namespace

std::string UnhealthyText() {
  return Tr(
      "Tavry can't reach the sync server right now. Your notes are safe and will sync when it's "
      "back.");
}

std::string LocalText() { return Tr("Tavry is in local mode. Your notes stay on this device."); }

Tray::Tray(desktop::TrayIcon& icon, TrayActions actions)
    : icon_(icon), actions_(std::move(actions)) {
  icon_.SetImage(IconBytes(false));
  icon_.SetText(actions_.app_name);
  icon_.SetClick([this] {
    if (actions_.show) actions_.show("");
  });
  // Runs the vault and settings actions, so they must be ready to be called before the Tray is
  // constructed.
  RebuildMenu();
}

// Both tasks are told to stop before either is joined, so they wind down together. The joins
// happen as the jthread members are destroyed, while the locks and the condition variable declared
// before them still exist.
Tray::~Tray() {
  health_.request_stop();
  blink_.request_stop();
}

void Tray::StartHealthWatch() {
  health_ = std::jthread([this](std::stop_token stop) { RunHealth(stop); });
}

void Tray::RunHealth(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(stop_mu_);
  while (!stop.stop_requested()) {
    // The predicate is constantly false, so a spurious wake-up does not shorten the wait. The call
    // returns false on timeout and on a stop request alike, and the next check tells them apart.
    // Waiting comes first, so the first judgement is made 20 s after the start.
    if (stop_cv_.wait_for(lock, stop, kTrayHealthEvery, [] { return false; })) break;
    if (stop.stop_requested()) break;
    // Judge calls out to the icon and the actions, so the stop lock is not held meanwhile;
    // BlinkUntilExit needs it too.
    lock.unlock();
    Judge(TrayClock::now());
    lock.lock();
  }
}

void Tray::SetFace(const IconFace& face) {
  bool unhealthy;
  {
    base::MutexLock lock(mu_);
    if (face_ && face_->Key() == face.Key()) return;
    theme::IconPalette colours = theme::IconFor(face.dark, false, face.hue);
    face_ = face;
    // Rendered under the lock so that no reader pairs the new face with an old image.
    face_icons_[0] = Render(colours, false);
    face_icons_[1] = Render(colours, true);
    unhealthy = unhealthy_;
  }
  icon_.SetImage(IconBytes(unhealthy));
}

std::vector<uint8_t> Tray::IconBytes(bool alert) const {
  base::MutexLock lock(mu_);
  // Returns a copy, so a later SetFace cannot change bytes that the caller still holds.
  if (face_) return face_icons_[alert ? 1 : 0];
  return BuiltinIcon(alert);
}

void Tray::AddInboxRows(std::vector<MenuRow>& rows, const TrayVault& v, bool hide_titles) const {
  if (!v.open || !v.inbox) return;
  const std::string name = base::BasePath(v.root);
  std::vector<Notice> inbox = v.inbox->Notices();
  for (size_t i = 0; i < inbox.size() && i < kInboxRows; ++i) {
    // Each notice is passed alone to get a row of its own. One that yields no banner still uses up
    // its place: if the second of five is skipped, the menu shows two rows, not three.
    std::vector<Banner> banners = NoticeBanners(name, {inbox[i]}, hide_titles);
    if (banners.empty()) continue;
    std::string path;
    if (!inbox[i].note.empty() && v.path_of) path = v.path_of(inbox[i].note);
    // Root and path are captured by value because the row outlives this vault snapshot.
    rows.push_back(
        MenuRow::Item(MenuLabel("    " + banners.front().body), [this, root = v.root, path](bool) {
          if (actions_.open_note) {
            actions_.open_note(root, path);
          } else if (actions_.show) {
            actions_.show(root);
          }
        }));
  }
}

void Tray::RebuildMenu() {
  std::vector<TrayVault> vaults = actions_.vaults ? actions_.vaults() : std::vector<TrayVault>{};
  const bool hide_titles = actions_.hide_titles && actions_.hide_titles();
  std::vector<MenuRow> rows;
  auto show = [this](std::string root) {
    return [this, root](bool) {
      if (actions_.show) actions_.show(root);
    };
  };
  // With no vault or just one, a single row carries the application's name and passes "" for the
  // active vault. From two on, each vault has a row named after its folder, followed by its
  // notices.
  if (vaults.size() < 2) {
    rows.push_back(MenuRow::Item(MenuLabel(Tr("Open %s", {actions_.app_name})), show("")));
    if (vaults.size() == 1) AddInboxRows(rows, vaults.front(), hide_titles);
  } else {
    for (const TrayVault& v : vaults) {
      rows.push_back(
          MenuRow::Item(MenuLabel(Tr("Open %s", {base::BasePath(v.root)})), show(v.root)));
      AddInboxRows(rows, v, hide_titles);
    }
  }
  if (actions_.show_capture) {
    rows.push_back(
        MenuRow::Item(MenuLabel(Tr("Quick note…")), [this](bool) { actions_.show_capture(); }));
  }
  rows.push_back(MenuRow::Separator());
  if (actions_.start_at_login && actions_.set_start_at_login) {
    rows.push_back(MenuRow::Check(MenuLabel(Tr("Start when you sign in")),
                                  actions_.start_at_login(), [this](bool on) {
                                    // A failure is only logged; the tick is read afresh from
                                    // start_at_login at the next rebuild.
                                    if (auto r = actions_.set_start_at_login(on); !r.ok()) {
                                      base::Logf("[tray] autostart: {}", r.error().Text());
                                    }
                                  }));
    rows.push_back(MenuRow::Separator());
  }
  rows.push_back(MenuRow::Item(MenuLabel(Tr("Quit %s", {actions_.app_name})), [this](bool) {
    if (actions_.quit) actions_.quit();
  }));
  icon_.SetMenu(std::move(rows));
}

void Tray::Judge(TrayClock::time_point now) {
  // Keeps judgements whole and in order, so an older vault snapshot cannot overwrite a newer
  // result. It stays held through the calls below, so no action may call Judge on the same thread.
  std::lock_guard<std::mutex> judging(judging_);
  std::vector<TrayVault> vaults = actions_.vaults ? actions_.vaults() : std::vector<TrayVault>{};
  // Local mode needs at least one vault, all of them open and none using a node. An empty list is
  // neither local nor unhealthy.
  bool was_unhealthy, was_local, unhealthy = false, local = !vaults.empty();
  {
    base::MutexLock lock(mu_);
    std::set<std::string> seen;
    for (const TrayVault& v : vaults) {
      if (!v.open) {
        local = false;
        continue;
      }
      if (!v.uses_node) continue;
      local = false;
      seen.insert(v.root);
      auto lost = first_lost_.find(v.root);
      if (v.node_linked) {
        // A restored link discards the start time, so the next loss gets the full limit again.
        if (lost != first_lost_.end()) first_lost_.erase(lost);
      } else if (lost == first_lost_.end()) {
        first_lost_.emplace(v.root, now);
      } else if (now - lost->second >= kTrayNodeLostLimit) {
        unhealthy = true;
      }
    }
    // Forgets vaults that are gone, not open or no longer using a node, so an old start time
    // cannot count against them when they return.
    std::erase_if(first_lost_, [&](const auto& e) { return seen.count(e.first) == 0; });
    was_unhealthy = std::exchange(unhealthy_, unhealthy);
    was_local = std::exchange(local_, local);
  }
  if (unhealthy != was_unhealthy) icon_.SetImage(IconBytes(unhealthy));
  if (unhealthy != was_unhealthy || local != was_local) SetText(Text());
  // Comes last, so the icon and tooltip already show the new state when the listeners are told.
  if (unhealthy != was_unhealthy && actions_.health_changed) actions_.health_changed();
}

std::string Tray::Text() const {
  bool unhealthy, local;
  {
    base::MutexLock lock(mu_);
    unhealthy = unhealthy_;
    local = local_;
  }
  if (unhealthy) return UnhealthyText();
  if (local) return LocalText();
  // Calls the vaults action, hence the copied flags and the released lock above.
  int64_t total = InboxTotal();
  if (total > 0) return Tr("%s (%d new)", {actions_.app_name, total});
  return actions_.app_name;
}

int64_t Tray::InboxTotal() const {
  int64_t total = 0;
  if (!actions_.vaults) return total;
  for (const TrayVault& v : actions_.vaults()) {
    // Counts whole inboxes, so the total can exceed the number of notice rows in the menu.
    if (v.open && v.inbox) total += static_cast<int64_t>(v.inbox->Size());
  }
  return total;
}

void Tray::SetText(const std::string& text) { icon_.SetText(text); }

void Tray::Rebuild() {
  RebuildMenu();
  SetText(Text());
}

bool Tray::Healthy() const {
  base::MutexLock lock(mu_);
  return !unhealthy_;
}

void Tray::BlinkUntilExit() {
  theme::IconPalette colours;
  bool unhealthy;
  {
    base::MutexLock lock(mu_);
    colours = face_ ? theme::IconFor(face_->dark, false, face_->hue)
                    : theme::IconFor(true, false, kBuiltinHue);
    unhealthy = unhealthy_;
  }
  // The badge is kept in both images, so an unhealthy state stays visible during the blink.
  std::vector<uint8_t> plain = Render(colours, unhealthy);
  std::vector<uint8_t> faded = Render(colours, unhealthy, kBlinkFade);
  std::lock_guard<std::mutex> lock(stop_mu_);
  // A second call finds the task running and leaves it alone; the stop lock keeps two callers from
  // both starting one.
  if (blink_.joinable()) return;
  blink_ = std::jthread(
      [this, plain = std::move(plain), faded = std::move(faded)](std::stop_token stop) {
        SetText(Tr("%s is closing…", {actions_.app_name}));
        std::unique_lock<std::mutex> lock(stop_mu_);
        // Starts with the faded image, so the first step is already a visible change.
        for (bool fade = true; !stop.stop_requested(); fade = !fade) {
          lock.unlock();
          icon_.SetImage(fade ? faded : plain);
          lock.lock();
          // Lasts one blink step unless a stop request ends it early, so shut-down does not wait
          // for the step to finish.
          stop_cv_.wait_for(lock, stop, kBlinkStep, [] { return false; });
        }
      });
}

void SetProcessTray(Tray* tray) { process_tray = tray; }

void RebuildTrayMenu() {
  if (Tray* t = process_tray.load()) t->Rebuild();
}

bool TrayHealthy() {
  // Loaded once, so the null check and the call use the same pointer even if SetProcessTray runs
  // in between.
  Tray* t = process_tray.load();
  return t == nullptr || t->Healthy();
}

}  // namespace tavry
