#include "reconcile/coordinator/notices/personal_record.h"

#include <map>

namespace tavry::reconcile {
namespace {

template <typename V, typename Late>
void DropLate(std::map<std::string, V>& entries, Late late) {
  std::erase_if(entries, [&](const auto& e) { return late(e.second); });
}

}  // namespace

vsync::PersonalState TakenAt(vsync::PersonalState arrived, int64_t now) {
  const int64_t limit = now > INT64_MAX - kFutureSlackMs ? INT64_MAX : now + kFutureSlackMs;
  DropLate(arrived.seen,
           [&](const vsync::SeenMark& m) { return m.through > limit || m.at > limit; });
  DropLate(arrived.folders, [&](int64_t at) { return at > limit; });
  DropLate(arrived.cleared,
           [&](const vsync::Clear& c) { return c.through > limit || c.at > limit; });
  if (arrived.all_cleared_at > limit) arrived.all_cleared_at = 0;
  DropLate(arrived.dismissed, [&](const vsync::Dismissal& d) { return d.at > limit; });
  return arrived;
}

std::string PairKey(const std::string& a, const std::string& b) {
  return a < b ? a + ":" + b : b + ":" + a;
}

PersonalRecord::PersonalRecord(localsettings::Sealer* seal, std::string path, Schedule schedule)
    : schedule_(std::move(schedule)),
      file_(seal, std::move(path), "state/personal.json",
            "[personal] reading the personal state: {}",
            "[personal] writing the personal state: {}") {}

void PersonalRecord::LoadLocked() {
  std::optional<std::string> text = file_.Load();
  if (!text) return;
  // A state that does not parse is replaced by the next save.
  if (auto parsed = vsync::ParsePersonalState(*text); parsed.ok()) state_ = *std::move(parsed);
}

void PersonalRecord::SaveLocked() {
  dirty_ = false;
  if (auto json = vsync::PersonalStateJson(state_); json.ok()) file_.Save(*json);
}

vsync::PersonalChange PersonalRecord::Merge(const vsync::PersonalState& in) {
  bool schedule = false;
  vsync::PersonalChange change;
  {
    base::MutexLock lock(mu_);
    LoadLocked();
    change = state_.Merge(in);
    if (!change.Any()) return change;
    if (!schedule_) {
      SaveLocked();
      return change;
    }
    dirty_ = true;
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) schedule_(kWriteDelay, [this] { WriteNow(); });
  return change;
}

void PersonalRecord::WriteNow() {
  base::MutexLock lock(mu_);
  scheduled_ = false;
  if (dirty_) SaveLocked();
}

vsync::PersonalState PersonalRecord::State() {
  base::MutexLock lock(mu_);
  LoadLocked();
  return state_;
}

std::optional<vsync::Dismissal> PersonalRecord::DismissalOf(const std::string& pair) {
  base::MutexLock lock(mu_);
  LoadLocked();
  auto it = state_.dismissed.find(pair);
  if (it == state_.dismissed.end()) return std::nullopt;
  return it->second;
}

bool PersonalRecord::Locked() {
  base::MutexLock lock(mu_);
  LoadLocked();
  return file_.Locked();
}

}  // namespace tavry::reconcile
