// The usage store: which of the known features were used in each ISO week, kept in "usage.json"
// in the settings folder while usage reports are on, with the finished weeks waiting to be posted;
// and, whether reports are on or off, on how many distinct days the program ran (up to three),
// which decides when the user is first asked.
//
//   auto usage = Usage::Open(settings, config.usage_reports == true, "linux");
//   usage->Seen();            // at start and every hour
//   usage->Mark("search");    // from any task
//   usage->Send(poster);      // hourly: one report per finished week
//   usage->Flush();           // at shut-down
//
// A week produces a report only when the program ran in it with reports on; the report is made at
// the first Seen, Mark or Send of a later week, with its features sorted, and is dropped unsent
// once it is older than the week that holds the day 28 days back. Turning reports off forgets the
// week and every pending report; the days seen are never forgotten.
//
// The file (0600, atomic replace) is written only when something changed, by Mark at most once a
// minute. A failed write leaves the changes to the next one. A file that cannot be read or decoded
// is set aside (state_file.h) and the store starts empty.
//
// Thread safety: every method may be called from any thread; Send holds no lock while posting.
#ifndef TAVRY_TELEMETRY_USAGE_H_
#define TAVRY_TELEMETRY_USAGE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hubreports/poster.h"
#include "hubreports/reports.h"
#include "telemetry/calendar.h"

namespace tavry::telemetry {

inline constexpr int kMaxDaysSeen = 3;
inline constexpr int64_t kMarkSaveEveryMs = 60'000;
inline constexpr int64_t kPendingKeepMs = int64_t{28} * 24 * 60 * 60 * 1000;

// The content of "usage.json"; every key is left out when empty, zero or false.
struct UsageState {
  std::string week;                   // the ISO week being counted
  std::string version;                // the cleaned build version used in it
  std::vector<std::string> features;  // marked in it, each once, in the order first marked
  bool active = false;                // the program ran in it with reports on
  std::vector<hubreports::UsageReport> pending;  // finished weeks, oldest first
  int days = 0;                                  // distinct days seen, at most 3
  std::string last_day;                          // "2006-01-02", local
  friend bool operator==(const UsageState&, const UsageState&) = default;
};

// The file's text, two-space indented.
std::string EncodeUsageState(const UsageState& st);
// Fails naming the first key of the wrong type, or a value the store never writes (a week that is
// not one, an unknown or repeated feature, days outside 0 to 3, a pending report the hub would
// refuse).
base::Result<UsageState> DecodeUsageState(const base::jsonfields::Json& o);

class Usage {
 public:
  // Opens the store on "usage.json" in `folder`; with `on` false whatever an earlier run left of
  // weeks and reports is forgotten (and written at the next save). `clock` defaults to the system
  // clock.
  static std::unique_ptr<Usage> Open(const std::string& folder, bool on, std::string platform,
                                     Clock clock = {});

  Usage(const Usage&) = delete;
  Usage& operator=(const Usage&) = delete;

  // The cleaned build version of this run; not saved until the week next rolls or is marked.
  void SetVersion(std::string_view v);
  bool On() const;
  // Off forgets the week and the pending reports; the file is written when that changed it.
  void SetOn(bool on);
  // The program runs now: a new local day is counted (also while off), and while on the current
  // week is kept active.
  void Seen();
  int DaysSeen() const;
  // A known feature was used now; an unknown name, or any name while off, changes nothing.
  void Mark(std::string_view feature);
  // Writes what is not yet written.
  void Flush();
  // Posts each finished week to the hub while on: a week the hub took or refused leaves, any
  // other failure keeps it for the next Send.
  void Send(const hubreports::Poster& post);

  UsageState State() const;

 private:
  Usage(std::string path, bool on, std::string platform, Clock clock);

  void RollLocked(int64_t now);
  void ForgetLocked();
  void SaveLocked(int64_t now);

  const std::string path_;
  const std::string platform_;
  const Clock now_;

  mutable std::mutex mu_;  // guards every field below
  bool on_;
  std::string version_;  // empty until set
  UsageState st_;
  bool dirty_ = false;
  int64_t saved_ = 0;  // when the file was last written
};

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_USAGE_H_
