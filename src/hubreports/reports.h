// The two reports the program sends to the account hub, as they travel: a week of feature use, and
// the problems of one build version. The hub takes only reports that pass Validate; the program's
// own reports pass by construction (cleaned versions, ISO weeks, known features, capped counts and
// texts cut on character boundaries), so posting does not validate again.
//
//   UsageReport r{"2026-W51", "1.4.0", "linux", {"notes", "search"}};
//   if (auto ok = r.Validate(); !ok) Is(ok.error(), ErrNotReport);   // names the broken rule
//
// Thread safety: plain values.
#ifndef TAVRY_HUBREPORTS_REPORTS_H_
#define TAVRY_HUBREPORTS_REPORTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::hubreports {

// The features a usage report may name, in the order the report's documentation lists them.
inline constexpr std::array<std::string_view, 18> kFeatures = {
    "notes",     "whiteboards", "pdf-import", "web-capture", "search",      "dictation",
    "assistant", "sync",        "sharing",    "history",     "graph",       "templates",
    "tasks",     "properties",  "agents",     "scanner",     "plain-files", "several-vaults"};

inline constexpr std::array<std::string_view, 6> kPlatforms = {"linux",   "windows", "darwin",
                                                               "android", "ios",     "web"};

inline constexpr size_t kMaxVersionBytes = 64;
inline constexpr size_t kMaxProblems = 50;
inline constexpr size_t kMaxMessageBytes = 1024;
inline constexpr size_t kMaxStackBytes = 16384;
inline constexpr int64_t kMaxCount = 1'000'000;

// The base of every validation failure. A failure's text is this text, a line break, and what is
// wrong ("week", "feature notes", ...).
inline const base::Error ErrNotReport = base::Error::New("entitle: not a report the hub takes");

bool IsFeature(std::string_view name);
bool IsPlatform(std::string_view name);

// One installation's week. Every key is always written; no features is `[]`.
struct UsageReport {
  std::string week;  // ISO week, "2026-W05"
  std::string version;
  std::string platform;
  std::vector<std::string> features;  // each once, sorted by bytes

  base::Result<void> Validate() const;
  friend bool operator==(const UsageReport&, const UsageReport&) = default;
};

// One distinct problem. "stack" is left out when empty.
struct Problem {
  std::string kind;    // "crash" or "error"
  std::string source;  // "go" (the process) or "frontend" (the page)
  std::string message;
  std::string stack;
  int64_t count = 0;
  friend bool operator==(const Problem&, const Problem&) = default;
};

// The problems of one build version, in the order first recorded.
struct ProblemReport {
  std::string version;
  std::string platform;
  std::vector<Problem> problems;

  base::Result<void> Validate() const;
  friend bool operator==(const ProblemReport&, const ProblemReport&) = default;
};

// The version (1 to 64 bytes of ASCII letters, digits, ".", "+", "_", "-"; failure "version") and
// the platform (one of kPlatforms; failure "platform").
base::Result<void> ValidBuild(std::string_view version, std::string_view platform);

void WriteJson(base::JsonWriter& w, const UsageReport& r);
void WriteJson(base::JsonWriter& w, const Problem& p);
void WriteJson(base::JsonWriter& w, const ProblemReport& r);

// The report as one JSON object holds it, as stored files keep it. Missing keys read as empty; a
// key of the wrong JSON type fails naming it. The result is not validated.
base::Result<UsageReport> ReadUsageReport(const base::jsonfields::Json& o);
base::Result<ProblemReport> ReadProblemReport(const base::jsonfields::Json& o);

}  // namespace tavry::hubreports

#endif  // TAVRY_HUBREPORTS_REPORTS_H_
