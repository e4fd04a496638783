/*
 * Groups an agent's calls into runs and keeps each connection's runs in memory and in one JSON
 * file. Runs::Of decides which run a call belongs to, RunLog::Record adds what the call wrote, and
 * RecentOf sums the runs still inside the gap for HoldsNext to weigh against the connection's
 * limits. Runs and RunLog share no state and are joined only by the run id the caller passes on.
 * In RunLog, the references into the cache hold good only while mu_ is held, so loading, changing
 * and saving happen under one lock.
 */
#include "agentdoor/run_log.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <set>
#include <utility>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "fmt/format.h"

namespace tavry::agentdoor {
namespace {

// The id becomes a file name, so nothing but sixteen lower-case hex digits is accepted; a slash or
// a dot cannot get in.
bool IsConnectionID(std::string_view id) {
  return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Searches from the newest run, the likeliest to be written again. The pointer is good only until
// the vector grows or is trimmed.
Run* FindRun(std::vector<Run>& runs, std::string_view id) {
  auto it = std::find_if(runs.rbegin(), runs.rend(), [&](const Run& r) { return r.id == id; });
  return it == runs.rend() ? nullptr : &*it;
}

}  // namespace

std::string NewRunID(const RandomSource& random, int64_t now_ms) {
  if (auto hex = RandomHex(random, 6); hex.ok()) return "r_" + *hex;
  // Without random bytes the local time of day serves as the id: 14:05:09 and 42 ms gives
  // "r_140509.042".
  std::time_t secs = static_cast<std::time_t>(now_ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  return fmt::format("r_{:02}{:02}{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec,
                     now_ms % 1000);
}

Runs::Runs(Clock clock, RandomSource random)
    : clock_(clock ? std::move(clock) : Clock(base::NowUnixMillis)),
      random_(random ? std::move(random) : SystemRandom()) {}

std::string Runs::Of(std::string_view conn, std::string_view label) {
  base::MutexLock lock(mu_);
  int64_t now = clock_();
  auto it = current_.find(conn);
  // A run goes on while less than kRunGapMs has passed since its last call; at exactly the gap a
  // new one starts. An empty label joins whatever is current, but a different one starts afresh:
  // "a", "", "b" make two runs.
  bool continues = it != current_.end() && now - it->second.last < kRunGapMs &&
                   (label.empty() || label == it->second.label);
  if (!continues) {
    Current fresh{NewRunID(random_, now), std::string(label), now};
    if (it == current_.end()) {
      it = current_.emplace(std::string(conn), std::move(fresh)).first;
    } else {
      it->second = std::move(fresh);
    }
  }
  // Moves on with each call, so the gap is counted from the latest call and a busy run has no
  // maximum length.
  it->second.last = now;
  return it->second.id;
}

bool HoldsNext(const Recent& recent, const Connection& conn) {
  // A limit of zero or less means the connection has none of its own and takes the default.
  int64_t changed = conn.hold_changed > 0 ? conn.hold_changed : kDefaultHoldChanged;
  int64_t trashed = conn.hold_trashed > 0 ? conn.hold_trashed : kDefaultHoldTrashed;
  // Reaching the limit is enough: with a limit of 10, ten changed notes hold the next write.
  return recent.held || recent.changed >= changed || recent.trashed >= trashed;
}

RunLog::RunLog(std::string folder, Clock clock)
    : folder_(std::move(folder)), clock_(clock ? std::move(clock) : Clock(base::NowUnixMillis)) {}

std::string RunLog::FileOf(std::string_view conn) const {
  // An empty name means no file. Such runs live in the cache only, and SaveLocked reports success
  // for them.
  if (!IsConnectionID(conn)) return {};
  return base::JoinPath(folder_, std::string(conn) + ".json");
}

// Requires mu_ held. The file is read on first use only; even an empty result is cached.
std::vector<Run>& RunLog::LoadLocked(std::string_view conn) {
  if (auto it = cache_.find(conn); it != cache_.end()) return it->second;
  std::vector<Run> runs;
  if (std::string file = FileOf(conn); !file.empty()) {
    if (auto text = base::ReadFile(file); text.ok()) {
      if (auto decoded = DecodeRuns(*text); decoded.ok()) runs = std::move(decoded).value();
    }
  }
  return cache_.emplace(std::string(conn), std::move(runs)).first->second;
}

base::Result<void> RunLog::SaveLocked(std::string_view conn, std::vector<Run>& runs) {
  // Drops the oldest runs from the front. This shifts the others, so a Run pointer taken earlier
  // is no longer valid after a save.
  if (runs.size() > kRunsKept) runs.erase(runs.begin(), runs.end() - kRunsKept);
  std::string file = FileOf(conn);
  if (file.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, EncodeRuns(runs));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(folder_, 0700));
  // If this fails, the caller gets the error while the cache keeps the change, which the next
  // successful save then writes.
  return atomicfile::WriteFile(file, bytes, 0600);
}

base::Result<void> RunLog::Record(std::string_view conn, std::string_view client,
                                  std::string_view run, std::string_view label,
                                  const std::vector<app::Written>& written, bool held) {
  base::MutexLock lock(mu_);
  std::vector<Run>& runs = LoadLocked(conn);
  int64_t now = clock_();
  Run* r = FindRun(runs, run);
  // The first record fixes the client, label and start; later ones move only the last time, the
  // held mark and the totals.
  if (r == nullptr) {
    r = &runs.emplace_back();
    r->id = run;
    r->conn = conn;
    r->client = client;
    r->label = label;
    r->started = now;
  }
  r->last = now;
  if (held) r->held = true;
  r->Add(written);
  return SaveLocked(conn, runs);
}

std::optional<Run> RunLog::Get(std::string_view conn, std::string_view run) {
  base::MutexLock lock(mu_);
  std::vector<Run>& runs = LoadLocked(conn);
  auto it = std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.id == run; });
  if (it == runs.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is gone.
  return *it;
}

std::vector<Run> RunLog::List(std::string_view conn) {
  base::MutexLock lock(mu_);
  std::vector<Run> out = LoadLocked(conn);
  // The list is already a copy, so the sort need not keep other callers waiting.
  lock.Unlock();
  // Newest first; runs with the same start keep their recorded order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Run& a, const Run& b) { return a.started > b.started; });
  return out;
}

Recent RunLog::RecentOf(std::string_view conn) {
  base::MutexLock lock(mu_);
  std::vector<Run>& runs = LoadLocked(conn);
  int64_t now = clock_();
  Recent out;
  // A note changed in two recent runs counts once. The views point at ids inside the cached runs,
  // which stay put while the lock is held.
  std::set<std::string_view> changed, trashed;
  int64_t unnamed = 0;  // records without an id are told apart by nothing, so each counts
  for (const Run& r : runs) {
    // Uses the same boundary as Runs::Of: a run whose last write is exactly the gap old no longer
    // counts.
    if (now - r.last >= kRunGapMs) continue;
    out.held = out.held || r.held;
    for (const RunNote& n : r.notes) {
      if (n.id.empty()) {
        ++unnamed;
        out.trashed += n.trashed ? 1 : 0;
        continue;
      }
      changed.insert(n.id);
      if (n.trashed) trashed.insert(n.id);
    }
  }
  // One note in two runs and one record without an id make two changed notes. Trashed records
  // without an id were already added in the loop.
  out.changed = unnamed + static_cast<int64_t>(changed.size());
  out.trashed += static_cast<int64_t>(trashed.size());
  return out;
}

base::Result<void> RunLog::MarkReverted(std::string_view conn, std::string_view run) {
  base::MutexLock lock(mu_);
  std::vector<Run>& runs = LoadLocked(conn);
  auto it = std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.id == run; });
  if (it == runs.end()) return base::Error::New("no such run");
  // Holds the time of the revert, so zero means the run was not reverted.
  it->reverted = clock_();
  return SaveLocked(conn, runs);
}

void RunLog::Forget(std::string_view conn) {
  base::MutexLock lock(mu_);
  if (auto it = cache_.find(conn); it != cache_.end()) cache_.erase(it);
  // The result is dropped, as a connection that never wrote has no file. Cache and file go under
  // one lock, so no Record can slip in between.
  if (std::string file = FileOf(conn); !file.empty()) (void)base::Remove(file);
}

}  // namespace tavry::agentdoor
