/*
 * Joins the usage and problem stores to the running program: it decides what to ask the user,
 * queues what was agreed to and posts it. Question remembers the reports it showed, and Answer
 * hands exactly those to the problem store. Posting happens on background threads, one for the
 * periodic pass and one for each agreeing answer. StartTelemetry builds the single process-wide
 * instance, and until it has published that pointer RecordProblem drops what it is given.
 */
#include "tavry/reports/telemetry.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/mutex.h"
#include "hubaccount/hubaccount.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "tavry/config/app_config.h"
#include "tavry/config/feature_marks.h"
#include "tavry/config/identity.h"
#include "tavry/host/vault_ops.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"
#include "tavry/reports/crash_output.h"

namespace tavry {
namespace {

constexpr char kPlatform[] = "linux";

// Waits for `d` or for the stop, whichever comes first; false on the stop.
bool Sleep(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> lock(mu);
  // The predicate is constantly false, so a spurious wake-up goes back to waiting and only the
  // time limit or a stop request ends the wait. The stop token then tells which of the two it was.
  return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

void WriteJson(base::JsonWriter& w, const TelemetryQuestion& q) {
  w.BeginObject().Field("kind", q.kind).Field("details", q.details).EndObject();
}

// A missing choice function and a user who never answered both compare unequal to true, so usage
// reports start switched off.
Telemetry::Telemetry(TelemetrySetup setup)
    : setup_(std::move(setup)),
      usage_(telemetry::Usage::Open(setup_.folder,
                                    setup_.usage_choice && setup_.usage_choice() == true, kPlatform,
                                    setup_.clock)),
      problems_(telemetry::Problems::Open(setup_.folder, kPlatform, setup_.home, setup_.folder,
                                          setup_.vault_folders, setup_.clock)) {
  usage_->Seen();
}

// Members go in reverse order: the loop is stopped and joined first, then the posting threads are
// joined, and only then are the stores they use destroyed.
Telemetry::~Telemetry() = default;

void Telemetry::SetBuildVersion(std::string_view version) {
  usage_->SetVersion(version);
  problems_->SetVersion(version);
}

void Telemetry::SetUsageReports(bool on) {
  usage_->SetOn(on);
  if (on) usage_->Seen();
}

TelemetryQuestion Telemetry::Question() {
  base::MutexLock lock(question_mu_);
  if (asked_) return {};
  std::string kind = problems_->Due();
  // A due crash is kept. Otherwise the usage question replaces an errors question while the
  // setting is unanswered and more than 2 days were seen: with "errors" due, 3 days give "usage"
  // and 2 days give "errors".
  if (kind != telemetry::kCrashKind) {
    std::optional<bool> choice = setup_.usage_choice ? setup_.usage_choice() : std::nullopt;
    if (!choice.has_value() && usage_->DaysSeen() > 2) kind = kUsageKind;
  }
  // Nothing due now: a later call in this run may still find something to ask.
  if (kind.empty()) return {};
  asked_ = true;
  TelemetryQuestion q{kind, ""};
  if (kind == kUsageKind) return q;
  // Kept for Answer, which accepts only this kind. The usage question returned above, since its
  // answer goes to the setting and not through here.
  shown_kind_ = kind;
  shown_ = problems_->Reports(kind);
  base::JsonWriter w("  ");
  w.Value(shown_);
  base::Result<std::string> details = w.Finish();
  if (details.ok()) q.details = std::move(*details);
  return q;
}

void Telemetry::Answer(std::string_view kind, bool yes) {
  // Also turns away an empty kind, which would otherwise match the empty `shown_kind_` when no
  // question is open.
  if (kind != telemetry::kCrashKind && kind != telemetry::kErrorsKind) return;
  std::vector<hubreports::ProblemReport> shown;
  {
    base::MutexLock lock(question_mu_);
    // Only what the user read can be agreed to: without a question of this kind the answer
    // queues nothing and forgets nothing.
    if (shown_kind_ != kind) return;
    // Taken out under the lock, so of two answers to one question the second finds no kind and
    // returns.
    shown = std::move(shown_);
    shown_.clear();
    shown_kind_.clear();
  }
  problems_->Answer(kind, yes, shown);
  if (!yes) return;
  base::MutexLock lock(posts_mu_);
  // Sent on its own thread so that the caller does not wait for the network.
  posts_.emplace_back([this] { problems_->Send(setup_.post); });
}

void Telemetry::MarkVaultState() {
  if (!setup_.vault_states) return;
  std::vector<OpenVaultState> vaults = setup_.vault_states();
  // Counts vaults that are still opening too; the marks below need an open one.
  if (vaults.size() > 1) usage_->Mark("several-vaults");
  for (const OpenVaultState& v : vaults) {
    if (!v.opened) continue;
    if (v.cloud_connected) usage_->Mark("sync");
    if (v.plain_files) usage_->Mark("plain-files");
  }
}

void Telemetry::Pass() {
  usage_->Seen();
  MarkVaultState();
  usage_->Send(setup_.post);
  problems_->Send(setup_.post);
}

void Telemetry::StartLoop(std::chrono::milliseconds first, std::chrono::milliseconds period) {
  // The pause runs from the end of a pass: with 60 s, one hour and a pass of 5 s, the second
  // starts at 3665 s. A stop is noticed only while sleeping, so a pass under way is finished
  // first.
  loop_ = std::jthread([this, first, period](std::stop_token stop) {
    if (!Sleep(stop, first)) return;
    do {
      Pass();
    } while (Sleep(stop, period));
  });
}

// ---- The process's telemetry ----

namespace {

std::atomic<Telemetry*> g_telemetry{nullptr};

// Passes feature marks on to the usage store, which it does not own and which must outlive it.
class StoreMarks : public UsageMarks {
 public:
  explicit StoreMarks(telemetry::Usage& usage) : usage_(usage) {}
  void Mark(std::string_view feature) override { usage_.Mark(feature); }

 private:
  telemetry::Usage& usage_;
};

std::string HomeFolder() {
  // A HOME that is set but empty counts as unset and falls through to the user database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "";
}

}  // namespace

TelemetrySetup ProcessTelemetrySetup(VaultService& svc, std::string folder) {
  TelemetrySetup s;
  s.folder = std::move(folder);
  s.home = HomeFolder();
  // Asked anew at each call, so vaults opened after start-up are included.
  s.vault_folders = [&svc] {
    std::vector<std::string> roots;
    for (const RuntimePtr& rt : svc.AllRuntimes()) roots.push_back(rt->root);
    return roots;
  };
  s.vault_states = [&svc] {
    std::vector<OpenVaultState> states;
    for (const RuntimePtr& rt : svc.AllRuntimes()) {
      OpenVaultState st;
      if (auto coord = rt->Coordinator()) {
        st.opened = true;
        st.cloud_connected = svc.ops().CloudConnected(*coord);
        st.plain_files = coord->plain_files().PlainFiles();
      }
      // Added even without a coordinator, so that the vault still counts towards the number of
      // vaults.
      states.push_back(st);
    }
    return states;
  };
  // Reads the settings each time, so an answer given during the run is seen by the next question.
  s.usage_choice = [] { return LoadAppConfig().usage_reports; };
  s.post = hubreports::HTTPPoster(hubaccount::Hub(kDefaultHub));
  return s;
}

std::string TelemetryDir() {
  base::Result<std::string> dir = SettingsDir();
  return dir.ok() ? *dir : "";
}

void StartTelemetry(VaultService& svc) {
  static std::once_flag once;
  std::call_once(once, [&svc] {
    std::string folder = TelemetryDir();
    // Returning here still uses up the once flag: later calls do nothing and ProcessTelemetry
    // stays null for this run.
    if (folder.empty()) return;
    // It lives as long as the process: marks and records come from every task until the end.
    auto* t = new Telemetry(ProcessTelemetrySetup(svc, folder));
    // The stores must exist by now, because the last run's record is handed to them during this
    // call, before the file is truncated for this run.
    TakeCrashOutput(folder, [t](const std::string& path) { t->problems().TakeCrashFile(path); });
    g_telemetry.store(t);
    SetUsageStore(new StoreMarks(t->usage()));
    t->StartLoop(kFirstPassDelay, kPassPeriod);
  });
}

Telemetry* ProcessTelemetry() { return g_telemetry.load(); }

void RecordProblem(std::string_view kind, std::string_view source, std::string_view message,
                   std::string_view stack) {
  if (Telemetry* t = ProcessTelemetry()) t->problems().Record(kind, source, message, stack);
}

void RecordPanic(std::string_view what, std::string_view stack) {
  RecordProblem("error", "go", std::string("panic: ").append(what), stack);
}

}  // namespace tavry
