// The vault's summaries: recently changed notes and its counts and sizes.
#ifndef TAVRY_VAULT_RECENT_TYPES_H_
#define TAVRY_VAULT_RECENT_TYPES_H_

#include <cstdint>
#include <string>

#include "base/json_writer.h"

namespace tavry::vault {

struct RecentChange {
  std::string name;
  std::string rel_path;
  int64_t modified = 0;  // whole seconds since the Unix epoch
  friend bool operator==(const RecentChange&, const RecentChange&) = default;
};
void WriteJson(base::JsonWriter& w, const RecentChange& r);

struct NoteRef {
  std::string name;
  std::string rel_path;
  friend bool operator==(const NoteRef&, const NoteRef&) = default;
};
void WriteJson(base::JsonWriter& w, const NoteRef& r);

struct Stats {
  int64_t notes = 0;
  int64_t note_bytes = 0;
  int64_t folders = 0;
  int64_t assets = 0;
  int64_t asset_bytes = 0;
  int64_t last_edited = 0;  // milliseconds since the Unix epoch; 0 with no notes
  friend bool operator==(const Stats&, const Stats&) = default;
};
void WriteJson(base::JsonWriter& w, const Stats& s);

// The number of files below `dir` and their total size; entries that cannot be read are passed
// over. Never fails.
std::pair<int64_t, int64_t> DirSize(const std::string& dir);

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_RECENT_TYPES_H_
