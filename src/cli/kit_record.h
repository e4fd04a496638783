// The record of one host's setup, kept so that `agent remove` can undo each step: the folder
// "kit" in the token folder holds "<host>.json" (folder 0700, file 0600).
//
//   KitRecord r{.host = "codex", .token = path, .at = now_ms};
//   r.steps.push_back({.file = config, .before = old, .after_hash = HashOf(text)});
//   TAVRY_RETURN_IF_ERROR(SaveRecord(r, env));
#ifndef TAVRY_CLI_KIT_RECORD_H_
#define TAVRY_CLI_KIT_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/env.h"

namespace tavry::base {
class JsonWriter;
}

namespace tavry::cli {

// One step: exactly one of `created`, `file` and `ran` is set.
struct KitStep {
  std::string created = {};                // a folder setup made, everything in it written by setup
  std::string file = {};                   // a file setup made or changed
  std::optional<std::string> before = {};  // the file's content before; absent when setup made it
  std::string after_hash = {};             // HashOf what setup wrote
  std::vector<std::string> ran = {};       // a host command that ran and succeeded
  std::vector<std::string> undo = {};      // the host command that reverses `ran`; empty when none

  friend bool operator==(const KitStep&, const KitStep&) = default;
};

struct KitRecord {
  std::string host = {};
  std::string token = {};  // the token file's path, never the token
  int64_t at = 0;          // when setup ran, milliseconds since the Unix epoch
  std::vector<KitStep> steps = {};

  friend bool operator==(const KitRecord&, const KitRecord&) = default;
};

// A step as the record writes it.
void WriteJson(base::JsonWriter& w, const KitStep& step);

// A record over this many bytes is not read: it holds a few settings files at most.
inline constexpr size_t kMaxRecordBytes = 64u << 20;

// SHA-256 in 64 lower-case hexadecimal digits.
std::string HashOf(std::string_view text);

// "<token folder>/kit/<host>.json".
std::string RecordPath(const Env& env, std::string_view host);

// Two blanks a level, no closing line feed; steps null when there are none; in a step, a member
// is left out when empty, "before" only when absent.
std::string RecordJson(const KitRecord& record);

// The host's record; nothing when there is none, or it cannot be read or is not a record.
std::optional<KitRecord> LoadRecord(std::string_view host, const Env& env);

// Writes the record atomically, its folder made 0700.
base::Result<void> SaveRecord(const KitRecord& record, const Env& env);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_KIT_RECORD_H_
