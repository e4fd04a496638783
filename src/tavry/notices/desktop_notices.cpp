/*
 * Turns a vault's notices into desktop banners and routes a click back to the note or link.
 * InstallNotices hangs hooks on the vault's inbox; a delivered batch goes through RaiseNotices,
 * which builds the banners with their links and paths, to PostNotice, whose detached thread starts
 * the service, stores the click target and sends. The response callback finds that target by the
 * same id and calls OpenNoticeTarget. One process-wide NoticeState is shared by all of this.
 * SetNoticeActions must run before the first start, which is tried a single time.
 */
#include "tavry/notices/desktop_notices.h"

#include <memory>
#include <mutex>
#include <thread>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/path.h"
#include "desktop/notifications.h"
#include "localsettings/localsettings.h"
#include "notelink/notelink.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/vault_name.h"
#include "tavry/config/app_config.h"
#include "tavry/config/identity.h"

namespace tavry {
namespace {

// The process's notification state; never destroyed, since posting tasks may outlive start-up's
// objects.
struct NoticeState {
  base::Mutex mu;
  NoticeActions actions ABSL_GUARDED_BY(mu);
  bool has_actions ABSL_GUARDED_BY(mu) = false;
  std::once_flag start_once;
  bool on = false;                                  // written once under start_once
  std::unique_ptr<desktop::Notifications> service;  // written once under start_once
  NoticeTargets targets;
};

NoticeState& State() {
  static auto* state = new NoticeState;
  return *state;
}

NoticeActions Actions() {
  NoticeState& s = State();
  // Returns a copy, so callers run the callbacks with mu released; a callback that itself calls
  // SetNoticeActions would otherwise block on mu.
  base::MutexLock lock(s.mu);
  return s.actions;
}

void Started(NoticeState& s) {
  {
    base::MutexLock lock(s.mu);
    if (!s.has_actions) return;
  }
  auto service = std::make_unique<desktop::Notifications>(Identity().app_name);
  if (auto r = service->Start(); !r.ok()) {
    base::Logf("[notify] notifications are unavailable here: {}", r.error().Text());
    // The local service is destroyed here and on stays false. call_once counts this as done, so
    // later posts return early without another try.
    return;
  }
  // The freedesktop server asks nobody's leave: a server that answers may show notifications.
  service->SetResponse([&s](const std::string& id) {
    if (std::optional<NoticeTarget> t = s.targets.Find(id)) {
      OpenNoticeTarget(t->root, t->rel, t->url);
    }
  });
  s.service = std::move(service);
  // Neither field needs mu: call_once makes these writes visible to each thread that returns from
  // it, and PostNotice touches service only after StartDesktopNotices has returned true.
  s.on = true;
}

std::optional<vsync::VaultID> RuntimeVaultID(const RuntimePtr& rt,
                                             const std::shared_ptr<reconcile::Coordinator>& c) {
  if (c != nullptr) {
    vsync::VaultID id = c->VaultId();
    // A default-valued id counts as not known yet and falls through to the id looked up from the
    // folder.
    if (id != vsync::VaultID{}) return id;
  }
  return reconcile::FolderVaultID(rt->root);
}

}  // namespace

std::string NotifyLevelOf(const RuntimePtr& rt) {
  const std::string stored = localsettings::Load(rt->root, rt->v->state_sealer()).notify;
  return stored == "mentions" || stored == "off" ? stored : "all";
}

void NoticeTargets::Store(const std::string& id, NoticeTarget target) {
  base::MutexLock lock(mu_);
  // An id posted again moves to the back, so order_ holds it once. With a limit of 2, storing a,
  // b, a, c leaves a and c: the second a makes the order b, a, and c then pushes out b. A stale
  // duplicate in order_ would evict a live target early.
  if (targets_.count(id) != 0) std::erase(order_, id);
  targets_[id] = std::move(target);
  order_.push_back(id);
  while (order_.size() > limit_) {
    targets_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<NoticeTarget> NoticeTargets::Find(const std::string& id) const {
  base::MutexLock lock(mu_);
  auto it = targets_.find(id);
  if (it == targets_.end()) return std::nullopt;
  return it->second;
}

void SetNoticeActions(NoticeActions actions) {
  NoticeState& s = State();
  base::MutexLock lock(s.mu);
  s.actions = std::move(actions);
  s.has_actions = true;
}

bool StartDesktopNotices() {
  NoticeState& s = State();
  std::call_once(s.start_once, [&s] { Started(s); });
  return s.on;
}

void PostNotice(const std::string& root, const std::string& path, const std::string& link,
                const Banner& banner) {
  std::thread([root, path, link, banner] {
    if (!StartDesktopNotices()) return;
    NoticeState& s = State();
    // Stored before Send, so that a click arriving at once already finds its target.
    s.targets.Store(banner.id, {root, path, link});
    if (auto r = s.service->Send(banner.id, banner.title, banner.body); !r.ok()) {
      base::Logf("[notify] a notification could not be shown: {}", r.error().Text());
    }
  }).detach();
}

void OpenNoticeTarget(const std::string& root, const std::string& path, const std::string& link) {
  NoticeActions a = Actions();
  // With a path the note is opened. With neither path nor link, open_note gets an empty path and
  // just shows the vault. A link without a path, as for a note the index cannot place, goes to
  // deliver_link.
  if (a.open_note && (!path.empty() || link.empty())) {
    a.open_note(root, path);
  } else if (!link.empty() && a.deliver_link) {
    a.deliver_link(link);
  }
}

std::string PostedNoticeId(const std::optional<vsync::VaultID>& vault, const std::string& id) {
  std::string prefix = "00000000";
  // Banner ids such as "watched:many" are the same in each vault while the targets are shared by
  // the process, so the prefix keeps vaults from replacing each other's. Id bytes 12 34 56 78 give
  // "12345678:watched:many".
  if (vault) prefix = base::Hex(base::ByteSpan(vault->data(), 4));
  return prefix + ":" + id;
}

void RaiseNotices(const RuntimePtr& rt, const std::vector<Notice>& notices) {
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr || notices.empty()) return;
  const AppConfig config = LoadAppConfig();
  if (InboxOf(rt->root)->WindowFocused() && !config.notify_in_front) return;
  const std::optional<vsync::VaultID> vault = RuntimeVaultID(rt, c);
  for (Banner b : NoticeBanners(base::BasePath(rt->root), notices, config.notify_hide_titles)) {
    std::string link, path;
    std::optional<std::vector<uint8_t>> note = base::FromHex(b.note);
    // A banner without a 16-byte note id keeps link and path empty, so its click only brings up
    // the vault.
    if (note && note->size() == 16) {
      notelink::Link l;
      if (vault) l.vault = *vault;
      std::copy(note->begin(), note->end(), l.note.begin());
      link = l.String();
      path = c->notes().PathForID(b.note).value_or("");
    }
    b.id = PostedNoticeId(vault, b.id);
    PostNotice(rt->root, path, link, b);
  }
}

void InstallNotices(VaultService& svc, const RuntimePtr& rt) {
  std::shared_ptr<NoticeInbox> inbox = InboxOf(rt->root);
  if (auto c = rt->Coordinator()) {
    inbox->Bind(c);
    reconcile::Notifier::Of(*c).SetFastNotices(LoadAppConfig().fast_sync);
  }
  // The inbox lives as long as the process, so its hooks hold the runtime weakly; a shared pointer
  // here would keep a closed vault's runtime alive. svc is held by reference and must outlive the
  // hooks.
  std::weak_ptr<VaultRuntime> weak = rt;
  inbox->SetLevelSource([weak] {
    auto rt = weak.lock();
    return rt ? NotifyLevelOf(rt) : std::string("all");
  });
  inbox->SetNoticeHook([weak](const std::vector<Notice>& notices) {
    if (auto rt = weak.lock()) RaiseNotices(rt, notices);
  });
  inbox->SetInboxHook([&svc, weak] {
    if (auto rt = weak.lock()) svc.EmitFor(rt, "inbox:changed");
    // Runs even when the runtime is gone, since the counts shown outside the page cover more than
    // this runtime.
    if (NoticeActions a = Actions(); a.inbox_changed) a.inbox_changed();
  });
  inbox->SetPersonalHook([&svc, weak](const std::string& part) {
    if (auto rt = weak.lock()) svc.EmitFor(rt, "personal:changed", appshell::Json::array({part}));
  });
}

void SetFastNotices(const VaultService& svc, bool fast) {
  for (const RuntimePtr& rt : svc.AllRuntimes()) {
    // A runtime without a coordinator is skipped; InstallNotices applies the stored choice to one
    // that has it.
    if (auto c = rt->Coordinator()) reconcile::Notifier::Of(*c).SetFastNotices(fast);
  }
}

}  // namespace tavry
