// The record of one agent run: which notes its writes created, changed, moved or trashed (with
// the versions before its first write and after its last), how many comments and suggestions it
// made and what the cleaner stripped; and the file form of one connection's runs.
//
//   Run r;
//   r.Add(written);                       // one tool call's records, in order
//   if (r.Changed() >= limit) ...;        // notes written, created and trashed ones included
//   std::string file = EncodeRuns(list);  // a JSON array, one blank per level
//
// Thread safety: plain values.
#ifndef TAVRY_AGENTDOOR_RUN_H_
#define TAVRY_AGENTDOOR_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::agentdoor {

struct RunNote {
  std::string id;
  std::string path;    // after the run's latest write to it
  std::string from;    // before the run's first write that gave it a new path
  std::string before;  // the version before the run's first write that changed its text
  std::string after;   // the version after the latest write that gave one
  bool created = false;
  bool trashed = false;

  friend bool operator==(const RunNote&, const RunNote&) = default;
};

struct Run {
  std::string id;
  std::string conn;
  std::string client;
  std::string label;  // the label of the run's first recorded write
  int64_t started = 0;
  int64_t last = 0;
  std::vector<RunNote> notes;  // in the order first written
  int64_t suggestions = 0;
  int64_t comments = 0;
  app::Sanitized stripped;
  bool held = false;  // once set, never cleared
  int64_t reverted = 0;

  int64_t Changed() const { return static_cast<int64_t>(notes.size()); }
  int64_t TrashedCount() const;
  // Folds one call's records in: unchanged ones are skipped; a record naming a thread counts a
  // suggestion or comment; any other joins (or updates) the note's entry, keeping the first
  // write's created, and the first before and from any write gave.
  void Add(const std::vector<app::Written>& written);

  friend bool operator==(const Run&, const Run&) = default;
};

// A note of a run as the run file and the page write it.
void WriteJson(base::JsonWriter& w, const RunNote& n);
base::Result<std::string> EncodeRuns(const std::vector<Run>& runs);
// The runs in `text`; an error for anything but an array of run objects of the right kinds.
base::Result<std::vector<Run>> DecodeRuns(std::string_view text);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_RUN_H_
