// Problem and usage reports in the running program: the problem store and the usage store opened
// once in the settings folder, the hourly pass that marks the vault-wide features and posts what
// the user agreed to, and the one question per run by which the user decides what may be sent.
//
//   StartTelemetry(svc);                        // start-up, before the first window
//   RecordProblem("error", "go", err.Text(), "");
//   TelemetryQuestion q = ProcessTelemetry()->Question();
//
// Nothing leaves the machine before the user's yes for that kind: usage reports only while the
// setting is true, problem reports only as the question showed them (the details are the very
// reports that are queued on yes).
//
// Thread safety: every method may be called from any thread; the stores guard themselves, and the
// question lock guards only the question given in this run.
#ifndef TAVRY_TAVRY_REPORTS_TELEMETRY_H_
#define TAVRY_TAVRY_REPORTS_TELEMETRY_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_writer.h"
#include "base/mutex.h"
#include "hubreports/poster.h"
#include "hubreports/reports.h"
#include "telemetry/calendar.h"
#include "telemetry/problems.h"
#include "telemetry/scrubber.h"
#include "telemetry/usage.h"

namespace tavry {

class VaultService;

inline constexpr std::string_view kUsageKind = "usage";
inline constexpr std::chrono::seconds kFirstPassDelay{60};
inline constexpr std::chrono::hours kPassPeriod{1};

// The answer of the question method: the kind to ask about ("crash", "errors", "usage", or empty
// for nothing) and, for the problem kinds, the reports that would be sent, as a JSON list indented
// by two blanks.
struct TelemetryQuestion {
  std::string kind;
  std::string details;
  friend bool operator==(const TelemetryQuestion&, const TelemetryQuestion&) = default;
};
void WriteJson(base::JsonWriter& w, const TelemetryQuestion& q);

// What the hourly pass learns of one open vault.
struct OpenVaultState {
  bool opened = false;  // its coordinator is open (a vault still opening tells nothing more)
  bool cloud_connected = false;
  bool plain_files = false;
};

struct TelemetrySetup {
  std::string folder;  // the settings folder: "problems.json", "usage.json", "crash.log"
  std::string home;    // may be empty
  telemetry::VaultFolders vault_folders;
  std::function<std::vector<OpenVaultState>()> vault_states;  // may be empty: no vault
  // The settings' "usageReports": none while the user never answered.
  std::function<std::optional<bool>()> usage_choice;
  hubreports::Poster post;
  telemetry::Clock clock;  // none: the system clock
};

class Telemetry {
 public:
  // Opens both stores in the folder; usage reports are on when the choice is true. Marks the
  // program seen.
  explicit Telemetry(TelemetrySetup setup);
  // Stops the loop and waits for posts started by answers.
  ~Telemetry();
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  telemetry::Usage& usage() { return *usage_; }
  telemetry::Problems& problems() { return *problems_; }

  void SetBuildVersion(std::string_view version);
  // Turns usage reports on or off in the store; on counts the current week at once.
  void SetUsageReports(bool on);

  // The question to put now: at most one per run, crash before usage before errors.
  TelemetryQuestion Question();
  // The user's answer: "usage" is the caller's (the setting); for "crash" and "errors" the
  // reports the question showed are queued on yes, and posted at once besides the hourly pass.
  void Answer(std::string_view kind, bool yes);

  // One hourly pass: seen, the vault-wide marks, the finished weeks, the outbox.
  void Pass();
  // Runs Pass after `first`, then `period` after the end of each pass, until destruction.
  void StartLoop(std::chrono::milliseconds first, std::chrono::milliseconds period);

 private:
  void MarkVaultState();

  const TelemetrySetup setup_;
  const std::unique_ptr<telemetry::Usage> usage_;
  const std::unique_ptr<telemetry::Problems> problems_;

  base::Mutex question_mu_;
  bool asked_ ABSL_GUARDED_BY(question_mu_) = false;
  std::string shown_kind_ ABSL_GUARDED_BY(question_mu_);
  std::vector<hubreports::ProblemReport> shown_ ABSL_GUARDED_BY(question_mu_);

  base::Mutex posts_mu_;
  std::vector<std::jthread> posts_ ABSL_GUARDED_BY(posts_mu_);  // one per agreeing answer

  std::jthread loop_;  // last: it runs over everything above
};

// ---- The process's telemetry ----

// The folder of the settings file; empty when it cannot be found.
std::string TelemetryDir();

// The process's setup: the user's home folder, the open vaults of `svc`, the settings' choice and
// the hub of TAVRY_HUB_URL or the built-in one. `svc` must outlive what is made from it.
TelemetrySetup ProcessTelemetrySetup(VaultService& svc, std::string folder);

// Once per process: opens the stores in TelemetryDir (nothing when it is empty), takes the last
// run's crash file and points this run's crash output at it, and starts the hourly loop.
void StartTelemetry(VaultService& svc);

// The process's telemetry; null until StartTelemetry opened it. Never destroyed.
Telemetry* ProcessTelemetry();

// Records a problem when telemetry has started; else nothing.
void RecordProblem(std::string_view kind, std::string_view source, std::string_view message,
                   std::string_view stack);
// A caught panic, recorded as an error of the process: "panic: <what>".
void RecordPanic(std::string_view what, std::string_view stack);

}  // namespace tavry

#endif  // TAVRY_TAVRY_REPORTS_TELEMETRY_H_
