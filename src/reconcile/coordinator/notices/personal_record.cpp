/*
 * Keeps one merged state in memory under a lock and writes it whole to its sealed file. The
 * methods that read or change the state call LoadLocked first, which takes the file's contents in
 * on the first use only. Merge saves at once or, given a schedule, marks the state dirty and
 * leaves one WriteNow to cover the merges of the delay. TakenAt is meant to run on another
 * device's state before Merge, which looks at no clock itself.
 */
#include "reconcile/coordinator/notices/personal_record.h"

#include <algorithm>
#include <climits>
#include <map>

namespace tavry::reconcile {
namespace {

// Whether an entry lies past the limit by any of its times.
struct Late {
  // The limit itself still passes: with now at 1'000'000 it is 1'600'000, and 1'600'001 is late.
  int64_t limit;
  bool operator()(const vsync::SeenMark& m) const { return m.through > limit || m.at > limit; }
  bool operator()(int64_t at) const { return at > limit; }
  bool operator()(const vsync::Clear& c) const { return c.through > limit || c.at > limit; }
  bool operator()(const vsync::Dismissal& d) const { return d.at > limit; }
  template <typename V>
  bool Any(const std::map<std::string, V>& entries) const {
    return std::any_of(entries.begin(), entries.end(),
                       [this](const auto& e) { return (*this)(e.second); });
  }
  template <typename V>
  void Drop(std::map<std::string, V>& entries) const {
    std::erase_if(entries, [this](const auto& e) { return (*this)(e.second); });
  }
};

Late LateAt(int64_t now) {
  // Near the top of the range the sum would overflow, which is undefined for signed integers; the
  // limit then stays at INT64_MAX and nothing is late.
  return Late{now > INT64_MAX - kFutureSlackMs ? INT64_MAX : now + kFutureSlackMs};
}

}  // namespace

bool AnyAhead(const vsync::PersonalState& arrived, int64_t now) {
  const Late late = LateAt(now);
  return late.Any(arrived.seen) || late.Any(arrived.folders) || late.Any(arrived.cleared) ||
         late(arrived.all_cleared_at) || late.Any(arrived.dismissed);
}

vsync::PersonalState TakenAt(vsync::PersonalState arrived, int64_t now) {
  const Late late = LateAt(now);
  late.Drop(arrived.seen);
  late.Drop(arrived.folders);
  late.Drop(arrived.cleared);
  // A lone time has no entry to erase, so it goes back to 0 while the rest of the state is kept.
  if (late(arrived.all_cleared_at)) arrived.all_cleared_at = 0;
  late.Drop(arrived.dismissed);
  return arrived;
}

std::string PairKey(const std::string& a, const std::string& b) {
  // The order of the arguments does not matter: ("b2", "a1") and ("a1", "b2") both give "a1:b2".
  return a < b ? a + ":" + b : b + ":" + a;
}

PersonalRecord::PersonalRecord(localsettings::Sealer* seal, std::string path, Schedule schedule)
    : schedule_(std::move(schedule)),
      file_(seal, std::move(path), "state/personal.json",
            "[personal] reading the personal state: {}",
            "[personal] writing the personal state: {}") {}

void PersonalRecord::LoadLocked() {
  std::optional<std::string> text = file_.Load();
  // Later calls get no text and return here, so the file cannot overwrite what was merged since.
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
    // Merges at 0, 300 and 900 ms schedule one write, at 1000 ms, which holds all three.
    schedule = !scheduled_;
    scheduled_ = true;
  }
  // Called with the lock released: a schedule that ran the function right away would otherwise
  // lock `mu_` twice.
  if (schedule) schedule_(kWriteDelay, [this] { WriteNow(); });
  return change;
}

void PersonalRecord::WriteNow() {
  base::MutexLock lock(mu_);
  // After a direct call the scheduled one still comes; it finds nothing dirty and writes nothing,
  // unless another merge came between.
  scheduled_ = false;
  if (dirty_) SaveLocked();
}

vsync::PersonalState PersonalRecord::State() {
  base::MutexLock lock(mu_);
  LoadLocked();
  return state_;
}

vsync::PersonalState PersonalRecord::Prune(int64_t now,
                                           const std::function<bool(std::string_view)>& gone) {
  base::MutexLock lock(mu_);
  LoadLocked();
  state_.Prune(now, gone);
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
  // Whether the file is locked is known only after an attempt to read it.
  LoadLocked();
  return file_.Locked();
}

}  // namespace tavry::reconcile
