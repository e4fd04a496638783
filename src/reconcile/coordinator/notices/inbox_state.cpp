#include "reconcile/coordinator/notices/inbox_state.h"

namespace tavry::reconcile {

InboxState::InboxState(localsettings::Sealer* seal, std::string path)
    : file_(seal, std::move(path), "state/inbox.json", "[notify] reading the inbox: {}",
            "[notify] writing the inbox: {}") {}

void InboxState::LoadLocked() {
  if (std::optional<std::string> text = file_.Load()) items_ = ParseNotices(*text);
}

void InboxState::SaveLocked() {
  // A name that is not UTF-8 came from a peer: the notices stay in memory, the file as it was.
  if (base::Result<std::string> json = NoticesJson(items_); json.ok()) file_.Save(*json);
}

void InboxState::Add(std::vector<Notice> notices) {
  base::MutexLock lock(mu_);
  LoadLocked();
  FileNotices(items_, std::move(notices));
  SaveLocked();
}

std::vector<Notice> InboxState::Remove(const std::function<bool(const Notice&)>& drop) {
  base::MutexLock lock(mu_);
  LoadLocked();
  std::vector<Notice> kept, dropped;
  for (Notice& n : items_) (drop(n) ? dropped : kept).push_back(std::move(n));
  items_ = std::move(kept);
  if (!dropped.empty()) SaveLocked();
  return dropped;
}

std::vector<Notice> InboxState::Items() {
  base::MutexLock lock(mu_);
  LoadLocked();
  return items_;
}

bool InboxState::Locked() {
  base::MutexLock lock(mu_);
  LoadLocked();
  return file_.Locked();
}

}  // namespace tavry::reconcile
