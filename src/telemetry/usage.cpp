/*
 * Counts feature use by week and turns each finished week into a report to post. The public
 * methods take the lock and work on one state; those that record use or send first call
 * RollLocked, which closes the old week when the clock has entered a new one. Changes set a dirty
 * flag, and SaveLocked writes the whole state when it is set. The methods ending in Locked expect
 * the mutex to be held already.
 */
#include "telemetry/usage.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/path.h"
#include "telemetry/state_file.h"
#include "telemetry/version.h"

namespace tavry::telemetry {
namespace {

bool Holds(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The version is not tested because a roll sets it together with the week. Without this check,
// each switch to off would mark the store dirty and rewrite an unchanged file.
bool HasWeekState(const UsageState& st) {
  return !st.week.empty() || !st.features.empty() || !st.pending.empty() || st.active;
}

}  // namespace

Usage::Usage(std::string path, bool on, std::string platform, Clock clock)
    : path_(std::move(path)),
      platform_(std::move(platform)),
      now_(clock ? std::move(clock) : Clock(SystemNow)),
      on_(on) {}

std::unique_ptr<Usage> Usage::Open(const std::string& folder, bool on, std::string platform,
                                   Clock clock) {
  std::unique_ptr<Usage> u(
      new Usage(base::JoinPath(folder, "usage.json"), on, std::move(platform), std::move(clock)));
  LoadStateFile(u->path_, [&](const base::jsonfields::Json& o) -> base::Result<void> {
    // `st_` is assigned only when the whole decode succeeds, so a refused file leaves it at its
    // defaults.
    TAVRY_ASSIGN_OR_RETURN(u->st_, DecodeUsageState(o));
    return base::Ok();
  });
  // No lock is taken, since no other thread can reach the store before Open returns.
  if (!on && HasWeekState(u->st_)) u->ForgetLocked();
  return u;
}

void Usage::SetVersion(std::string_view v) {
  std::lock_guard lock(mu_);
  version_ = CleanVersion(v);
}

bool Usage::On() const {
  std::lock_guard lock(mu_);
  return on_;
}

void Usage::SetOn(bool on) {
  std::lock_guard lock(mu_);
  on_ = on;
  if (!on && HasWeekState(st_)) ForgetLocked();
  SaveLocked(now_());
}

void Usage::Seen() {
  std::lock_guard lock(mu_);
  const int64_t now = now_();
  std::string today = LocalDay(now);
  // Comparing with the last day alone counts each day once while the clock moves forward. At the
  // cap the count stays 3, but a new day is still stored.
  if (today != st_.last_day) {
    st_.last_day = std::move(today);
    st_.days = std::min(st_.days + 1, kMaxDaysSeen);
    dirty_ = true;
  }
  if (on_) {
    RollLocked(now);
    if (!st_.active) {
      st_.active = true;
      dirty_ = true;
    }
  }
  SaveLocked(now);
}

int Usage::DaysSeen() const {
  std::lock_guard lock(mu_);
  return st_.days;
}

void Usage::Mark(std::string_view feature) {
  if (!hubreports::IsFeature(feature)) return;
  std::lock_guard lock(mu_);
  if (!on_) return;
  const int64_t now = now_();
  // Must come before the mark: a later roll would report the feature under the old week and clear
  // it from the new one.
  RollLocked(now);
  if (!st_.active) {
    st_.active = true;
    dirty_ = true;
  }
  if (!Holds(st_.features, feature)) {
    st_.features.emplace_back(feature);
    dirty_ = true;
  }
  // A burst of marks costs at most one write a minute.
  if (now - saved_ >= kMarkSaveEveryMs) SaveLocked(now);
}

void Usage::Flush() {
  std::lock_guard lock(mu_);
  SaveLocked(now_());
}

void Usage::Send(const hubreports::Poster& post) {
  std::vector<hubreports::UsageReport> batch;
  {
    std::lock_guard lock(mu_);
    if (!on_) return;
    const int64_t now = now_();
    RollLocked(now);
    batch = st_.pending;
    // Puts a report made by this roll on disk before the posting starts.
    SaveLocked(now);
  }
  std::set<std::string> done;
  for (const hubreports::UsageReport& r : batch) {
    if (hubreports::Settled(post(hubreports::kUsagePath, r))) done.insert(r.week);
  }
  if (done.empty()) return;
  std::lock_guard lock(mu_);
  // Matched by week and not by position, because another thread may have rolled or forgotten weeks
  // while the posts ran.
  std::erase_if(st_.pending, [&](const hubreports::UsageReport& r) { return done.count(r.week); });
  dirty_ = true;
  SaveLocked(now_());
}

UsageState Usage::State() const {
  std::lock_guard lock(mu_);
  return st_;
}

void Usage::RollLocked(int64_t now) {
  const std::string week = ISOWeek(now);
  // A report names the last version used in its week.
  if (!version_.empty() && version_ != st_.version && st_.week == week) {
    st_.version = version_;
    dirty_ = true;
  }
  if (st_.week == week) return;
  // A week opened by Send alone is not active and leaves no report.
  if (!st_.week.empty() && st_.active) {
    std::vector<std::string> features = st_.features;
    std::sort(features.begin(), features.end());
    // The week's version is empty only when the loaded file lacked it; this run's version then
    // stands in.
    std::string version = st_.version.empty() ? CleanVersion(version_) : st_.version;
    st_.pending.push_back({st_.week, std::move(version), platform_, std::move(features)});
  }
  st_.week = week;
  // `version_` is already cleaned; the second call matters when it is empty and gives "unknown".
  st_.version = CleanVersion(version_);
  st_.features.clear();
  st_.active = false;
  const std::string oldest = ISOWeek(now - kPendingKeepMs);
  // Text order is time order here, as year and week have fixed widths: "2026-W53" sorts before
  // "2027-W01".
  std::erase_if(st_.pending, [&](const hubreports::UsageReport& r) { return r.week < oldest; });
  dirty_ = true;
}

void Usage::ForgetLocked() {
  st_.week.clear();
  st_.version.clear();
  st_.features.clear();
  st_.active = false;
  st_.pending.clear();
  dirty_ = true;
}

void Usage::SaveLocked(int64_t now) {
  if (!dirty_) return;
  // On failure the flag stays set and `saved_` keeps the time of the last successful write, so the
  // next save tries again.
  if (!SaveStateFile(path_, EncodeUsageState(st_)).ok()) return;
  dirty_ = false;
  saved_ = now;
}

}  // namespace tavry::telemetry
