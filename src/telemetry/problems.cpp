#include "telemetry/problems.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "base/fs.h"
#include "base/path.h"
#include "telemetry/crash_text.h"
#include "telemetry/fingerprint.h"
#include "telemetry/state_file.h"
#include "telemetry/version.h"

namespace tavry::telemetry {
namespace {

// The head of a crash file is all that is read: the message leads it.
constexpr size_t kMaxCrashFileBytes = 1u << 20;

int64_t Increased(int64_t count) { return std::min(count + 1, hubreports::kMaxCount); }

}  // namespace

Problems::Problems(std::string path, std::string platform, Scrubber scrub, Clock clock)
    : path_(std::move(path)),
      platform_(std::move(platform)),
      scrub_(std::move(scrub)),
      now_(clock ? std::move(clock) : Clock(SystemNow)),
      version_(kUnknownVersion) {}

std::unique_ptr<Problems> Problems::Open(const std::string& folder, std::string platform,
                                         std::string home, std::string config, VaultFolders vaults,
                                         Clock clock) {
  std::unique_ptr<Problems> p(new Problems(
      base::JoinPath(folder, "problems.json"), std::move(platform),
      Scrubber(std::move(home), std::move(config), std::move(vaults)), std::move(clock)));
  LoadStateFile(p->path_, [&](const base::jsonfields::Json& o) -> base::Result<void> {
    TAVRY_ASSIGN_OR_RETURN(p->st_, DecodeProblemsState(o));
    return base::Ok();
  });
  // The crash of the last run is taken before the build version is set: it carries the version
  // of the run that stored one.
  if (!p->st_.version.empty()) p->version_ = CleanVersion(p->st_.version);
  p->saver_ = std::jthread([raw = p.get()](std::stop_token stop) { raw->SaverLoop(stop); });
  return p;
}

Problems::~Problems() {
  saver_.request_stop();
  if (saver_.joinable()) saver_.join();
  SaveNow();
}

void Problems::SetVersion(std::string_view v) {
  std::lock_guard lock(mu_);
  version_ = CleanVersion(v);
  if (version_ == st_.version) return;
  st_.version = version_;
  SaveLaterLocked();
}

void Problems::Record(std::string_view kind, std::string_view source, std::string_view message,
                      std::string_view stack) {
  if ((kind != "crash" && kind != "error") || (source != "go" && source != "frontend")) return;
  hubreports::Problem problem{std::string(kind), std::string(source), scrub_.Message(message),
                              scrub_.Stack(stack), 1};
  if (problem.message.empty()) return;
  std::string fp = Fingerprint(kind, source, problem.message, problem.stack);
  const int64_t now = now_();
  std::unique_lock lock(mu_);
  if (!TakeBurstLocked(now)) return;
  ProblemEntry entry{std::move(fp), version_, std::move(problem)};
  if (kind == "error") {
    RecordErrorLocked(std::move(entry), now);
    return;
  }
  RecordCrashLocked(std::move(entry));
  lock.unlock();
  // A crash is rare and is what the user is asked about first: it is on disk before Record
  // returns.
  SaveNow();
}

bool Problems::TakeBurstLocked(int64_t now) {
  // Every record that gets this far counts, also one that is merged or dropped later.
  // A clock set back restarts the window too, or records would stay dropped until it caught up.
  if (now - window_ > kBurstWindowMs || now < window_) {
    window_ = now;
    in_burst_ = 0;
  }
  if (in_burst_ >= kBurstLimit) return false;
  ++in_burst_;
  return true;
}

void Problems::RecordErrorLocked(ProblemEntry entry, int64_t now) {
  auto held = std::find_if(st_.errors.begin(), st_.errors.end(), [&](const ProblemEntry& e) {
    return e.fingerprint == entry.fingerprint;
  });
  if (held != st_.errors.end()) {
    held->problem.count = Increased(held->problem.count);
  } else {
    if (st_.errors.size() >= kMaxHeldErrors) return;
    if (st_.errors.empty()) st_.since = now;
    st_.errors.push_back(std::move(entry));
  }
  SaveLaterLocked();
}

void Problems::RecordCrashLocked(ProblemEntry entry) {
  if (st_.crash && st_.crash->fingerprint == entry.fingerprint) {
    st_.crash->problem.count = Increased(st_.crash->problem.count);
  } else {
    st_.crash = std::move(entry);
  }
  ++generation_;
}

std::string Problems::Due() const {
  std::lock_guard lock(mu_);
  if (st_.crash) return std::string(kCrashKind);
  if (!st_.errors.empty() && now_() - st_.since >= kErrorsDueMs) return std::string(kErrorsKind);
  return "";
}

std::vector<hubreports::ProblemReport> Problems::Reports(std::string_view kind) const {
  std::lock_guard lock(mu_);
  std::vector<const ProblemEntry*> held;
  if (kind == kCrashKind && st_.crash) held.push_back(&*st_.crash);
  if (kind == kErrorsKind) {
    for (const ProblemEntry& e : st_.errors) held.push_back(&e);
  }
  std::vector<hubreports::ProblemReport> reports;
  for (const ProblemEntry* e : held) {
    auto report = std::find_if(reports.begin(), reports.end(),
                               [&](const auto& r) { return r.version == e->version; });
    if (report == reports.end()) {
      reports.push_back({e->version, platform_, {}});
      report = reports.end() - 1;
    }
    report->problems.push_back(e->problem);
  }
  return reports;
}

void Problems::Answer(std::string_view kind, bool yes,
                      const std::vector<hubreports::ProblemReport>& shown) {
  if (kind != kCrashKind && kind != kErrorsKind) return;
  {
    std::lock_guard lock(mu_);
    const int64_t now = now_();
    if (yes) {
      for (const hubreports::ProblemReport& r : shown) st_.outbox.push_back({r, now});
    }
    ForgetShownLocked(kind, shown, now);
    ++generation_;
  }
  SaveNow();
}

void Problems::ForgetShownLocked(std::string_view kind,
                                 const std::vector<hubreports::ProblemReport>& shown, int64_t now) {
  // A shown problem is known by its fingerprint, which its scrubbed texts give again; its count
  // may have grown since, and the growth goes with it.
  std::set<std::string> forget;
  for (const hubreports::ProblemReport& r : shown) {
    for (const hubreports::Problem& p : r.problems) {
      forget.insert(Fingerprint(p.kind, p.source, p.message, p.stack));
    }
  }
  if (kind == kCrashKind) {
    if (st_.crash && forget.count(st_.crash->fingerprint)) st_.crash.reset();
    return;
  }
  size_t before = st_.errors.size();
  std::erase_if(st_.errors, [&](const ProblemEntry& e) { return forget.count(e.fingerprint); });
  // What stays came after the question, so its 30 days begin now.
  if (st_.errors.empty()) {
    st_.since = 0;
  } else if (st_.errors.size() != before) {
    st_.since = now;
  }
}

void Problems::Send(const hubreports::Poster& post) {
  std::lock_guard round(round_mu_);
  std::vector<hubreports::Outgoing> batch;
  {
    std::lock_guard lock(mu_);
    size_t before = st_.outbox.size();
    hubreports::DropExpired(st_.outbox, now_());
    if (st_.outbox.size() != before) ++generation_;
    batch = st_.outbox;
  }
  if (!batch.empty()) {
    std::vector<hubreports::Outgoing> retry = hubreports::PostBatch(post, batch);
    std::lock_guard lock(mu_);
    st_.outbox = hubreports::AfterRound(std::move(retry), st_.outbox, batch);
    ++generation_;
  }
  SaveNow();
}

void Problems::TakeCrashFile(const std::string& path) {
  auto text = base::ReadFileHead(path, kMaxCrashFileBytes);
  if (!text.ok() || text->empty()) return;
  int rc;
  do {
    rc = ::truncate(path.c_str(), 0);
  } while (rc != 0 && errno == EINTR);
  ParsedCrash crash = ParseCrash(*text);
  if (crash.found) Record("crash", "go", crash.message, crash.stack);
}

ProblemsState Problems::State() const {
  std::lock_guard lock(mu_);
  return st_;
}

void Problems::SaveLaterLocked() {
  ++generation_;
  save_wanted_.notify_one();
}

void Problems::SaveNow() {
  std::lock_guard write(write_mu_);
  ProblemsState st;
  int64_t generation;
  {
    std::lock_guard lock(mu_);
    generation = generation_;
    if (generation == written_generation_) return;
    // Copied, and encoded without the lock, so a record waits for a copy at most.
    st = st_;
  }
  const std::string text = EncodeProblemsState(st);
  // A failed write is not retried at once: the state stays in memory and the next save writes it.
  (void)SaveStateFile(path_, text);
  std::lock_guard lock(mu_);
  written_generation_ = generation;
}

void Problems::SaverLoop(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (!save_wanted_.wait(lock, stop, [&] { return generation_ != written_generation_; })) {
        return;
      }
    }
    SaveNow();
  }
}

}  // namespace tavry::telemetry
