// The problem store: the crashes and errors of the process and of the page, kept in
// "problems.json" in the settings folder until the user has been asked whether they may be sent,
// and the outbox of the reports the user agreed to.
//
//   auto problems = Problems::Open(settings, "linux", home, settings, open_vault_folders);
//   problems->TakeCrashFile(settings + "/crash.log");
//   problems->Record("error", "go", err.Text(), stack);
//   if (problems->Due() == kCrashKind) {
//     std::vector<hubreports::ProblemReport> shown = problems->Reports(kCrashKind);
//     ... the user reads `shown` and answers ...
//     problems->Answer(kCrashKind, yes, shown);
//   }
//   problems->Send(poster);   // hourly
//
// Every text is scrubbed before it is kept. Limits: 20 records per 60 s window (the 21st is
// dropped, also a repeat), 50 distinct errors, counts capped at 1,000,000; errors are due 30 days
// after the first was recorded; an agreed report is posted for at most 14 days.
//
// The file is written whole (atomic replace, 0600) by one saver thread: a record returns as soon
// as the state in memory holds it, and records that come while a write runs go out in the next
// one. A crash and an answer are written before the call returns. A file that cannot be read or
// decoded is set aside (state_file.h) and the store starts empty.
//
// Thread safety: every method may be called from any thread. The vault-folder function is called
// from Record's caller, never from the saver, and must be safe to call from any thread.
#ifndef TAVRY_TELEMETRY_PROBLEMS_H_
#define TAVRY_TELEMETRY_PROBLEMS_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hubreports/outbox.h"
#include "hubreports/poster.h"
#include "hubreports/reports.h"
#include "telemetry/calendar.h"
#include "telemetry/scrubber.h"

namespace tavry::telemetry {

// The kinds of report, and so of question.
inline constexpr std::string_view kCrashKind = "crash";
inline constexpr std::string_view kErrorsKind = "errors";

inline constexpr int kBurstLimit = 20;
inline constexpr int64_t kBurstWindowMs = 60'000;
inline constexpr size_t kMaxHeldErrors = 50;
inline constexpr int64_t kErrorsDueMs = int64_t{30} * 24 * 60 * 60 * 1000;

// One recorded problem.
struct ProblemEntry {
  std::string fingerprint;  // "fp"
  std::string version;      // the build version when first recorded
  hubreports::Problem problem;
  friend bool operator==(const ProblemEntry&, const ProblemEntry&) = default;
};
void WriteJson(base::JsonWriter& w, const ProblemEntry& e);

// The content of "problems.json"; every key is left out when empty or zero.
struct ProblemsState {
  std::optional<ProblemEntry> crash;
  std::vector<ProblemEntry> errors;  // in the order first recorded
  int64_t since = 0;                 // ms of the first held error; 0 with none
  std::vector<hubreports::Outgoing> outbox;
  std::string version;  // the last build version set
  friend bool operator==(const ProblemsState&, const ProblemsState&) = default;
};

// The file's text, two-space indented.
std::string EncodeProblemsState(const ProblemsState& st);
// Fails naming the first key of the wrong type, or an entry no report could carry (a crash held
// as an error, a count out of range, a message or stack over its limit or not UTF-8, more than 50
// errors).
base::Result<ProblemsState> DecodeProblemsState(const base::jsonfields::Json& o);

class Problems {
 public:
  // Opens the store on "problems.json" in `folder`. `home`, `config` and `vaults` feed the
  // scrubber; `clock` defaults to the system clock. The version starts as the stored one, else
  // "unknown".
  static std::unique_ptr<Problems> Open(const std::string& folder, std::string platform,
                                        std::string home, std::string config, VaultFolders vaults,
                                        Clock clock = {});
  // Writes what is not yet written.
  ~Problems();

  Problems(const Problems&) = delete;
  Problems& operator=(const Problems&) = delete;

  // Stamps CleanVersion(v) on later records, and stores it for the next run when it changed.
  void SetVersion(std::string_view v);

  // Records one problem: `kind` "crash" or "error", `source` "go" or "frontend"; anything else,
  // or a message that scrubs to nothing, records nothing.
  void Record(std::string_view kind, std::string_view source, std::string_view message,
              std::string_view stack);

  // "crash" while a crash is held; else "errors" once errors are held 30 days; else empty.
  std::string Due() const;

  // The held problems of the kind as reports, one per build version in the order the versions were
  // first met; none for an unknown kind.
  std::vector<hubreports::ProblemReport> Reports(std::string_view kind) const;

  // The user's answer about the reports `shown` for the kind (what Reports gave when the question
  // was put): on yes exactly those are queued. Yes or no, the held problems they show are
  // forgotten; one first recorded after the question stays for a later question.
  void Answer(std::string_view kind, bool yes, const std::vector<hubreports::ProblemReport>& shown);

  // Posts the outbox: reports agreed to more than 14 days ago are dropped unsent; a report the hub
  // took or refused leaves; any other failure keeps it for the next Send. Holds no lock of the
  // state while posting; a Send waits for one still posting (the hourly pass and an answer's post
  // can meet).
  void Send(const hubreports::Poster& post);

  // Takes the crash the last run left in the crash file: the file is emptied (it stays for this
  // run's crash output) and a fatal message in it is recorded as a crash of the process. A file
  // that cannot be read is left as it is.
  void TakeCrashFile(const std::string& path);

  // The stored state as it is now; for tests and the question's details.
  ProblemsState State() const;

 private:
  Problems(std::string path, std::string platform, Scrubber scrub, Clock clock);

  bool TakeBurstLocked(int64_t now);
  void RecordErrorLocked(ProblemEntry entry, int64_t now);
  void RecordCrashLocked(ProblemEntry entry);
  void ForgetShownLocked(std::string_view kind, const std::vector<hubreports::ProblemReport>& shown,
                         int64_t now);

  // Asks the saver for a write; returns at once.
  void SaveLaterLocked();
  // Writes the state as it is now, after any write already running; returns once it is written.
  void SaveNow();
  void SaverLoop(std::stop_token stop);

  const std::string path_;
  const std::string platform_;
  const Scrubber scrub_;
  const Clock now_;

  // Held through a whole Send, before write_mu_ and mu_: rounds side by side would post a report
  // twice, and the earlier one would put back what the later one dropped as expired.
  std::mutex round_mu_;
  // Held before mu_ when both are: one write at a time, each of the newest state.
  std::mutex write_mu_;

  mutable std::mutex mu_;  // guards every field below
  std::condition_variable_any save_wanted_;
  std::string version_;
  ProblemsState st_;
  int64_t generation_ = 0;          // grows with every change of st_
  int64_t written_generation_ = 0;  // the generation last handed to the file
  int64_t window_ = 0;              // start of the burst window
  int in_burst_ = 0;

  std::jthread saver_;  // last: it runs over everything above
};

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_PROBLEMS_H_
