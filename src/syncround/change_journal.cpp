/*
 * Keeps an in-memory log of note changes next to the latest session end per device, and answers
 * from the two what a returning device missed. RecordChanged and Watching set the start of the
 * covered span, SessionEnded stores the end, and ChangedSince reports entries only when that span
 * reaches back to the end. Save and Load carry the same three pieces of state through a JSON file,
 * Load merging into whatever is already in memory. A start of 0 means the journal has not begun.
 */
#include "syncround/change_journal.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"

namespace tavry::syncround {
namespace {

// Far above what 30 minutes of commits write; a larger file is not read.
constexpr size_t kMaxFileBytes = 32 << 20;
constexpr int64_t kEndSlackMs = 2000;

std::string StateDir(const std::string& hidden_dir) { return hidden_dir + "/state"; }
std::string FilePath(const std::string& hidden_dir) {
  return StateDir(hidden_dir) + "/sessions.json";
}

// Anything but exactly 16 decoded bytes gives nullopt, so Load skips an id such as "abc" and keeps
// the entries around it.
std::optional<std::array<uint8_t, 16>> Id16(const std::string& hex) {
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(hex);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  std::array<uint8_t, 16> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

ChangeJournal::ChangeJournal(std::string hidden_dir) : hidden_dir_(std::move(hidden_dir)) {}

void ChangeJournal::RecordChanged(const std::vector<vsync::NoteID>& notes, int64_t now) {
  if (notes.empty()) return;
  base::MutexLock guard(mu_);
  if (since_ == 0) since_ = now;
  for (const vsync::NoteID& note : notes) changes_.push_back({note, now});
  const int64_t cut = now - kJournalWindowMs;
  auto old = std::find_if(changes_.begin(), changes_.end(),
                          [cut](const ChangeAt& c) { return c.at >= cut; });
  if (old != changes_.begin()) {
    changes_.erase(changes_.begin(), old);
    // Coverage is complete only from the cut once entries are dropped; leaving the older start
    // would let ChangedSince vouch for time whose changes are gone.
    since_ = cut;
  }
}

void ChangeJournal::Watching(int64_t now) {
  base::MutexLock guard(mu_);
  if (since_ == 0) since_ = now;
}

void ChangeJournal::SessionEnded(const vsync::DeviceID& device, int64_t now) {
  base::MutexLock guard(mu_);
  ended_[device] = now;
}

std::pair<std::vector<vsync::NoteID>, bool> ChangeJournal::ChangedSince(
    const vsync::DeviceID& device, int64_t now) const {
  if (device == vsync::DeviceID{}) return {{}, false};
  base::MutexLock guard(mu_);
  auto ended = ended_.find(device);
  if (ended == ended_.end() || since_ == 0 || ended->second < since_ ||
      now - ended->second > kJournalWindowMs) {
    return {{}, false};
  }
  // With an end at 10000 the start is 8000, so a change at 9000 is reported and one at 7000 is
  // not.
  const int64_t start = ended->second - kEndSlackMs;
  std::vector<vsync::NoteID> out;
  std::set<vsync::NoteID> named;
  for (const ChangeAt& c : changes_) {
    // The time test must come first: inserting a note on its too-old entry would hide a later
    // entry of the same note that does count.
    if (c.at >= start && named.insert(c.note).second) out.push_back(c.note);
  }
  return {out, true};
}

std::vector<vsync::NoteID> ChangeJournal::Recent() const {
  base::MutexLock guard(mu_);
  std::vector<vsync::NoteID> out;
  std::set<vsync::NoteID> named;
  for (const ChangeAt& c : changes_) {
    if (named.insert(c.note).second) out.push_back(c.note);
  }
  return out;
}

void ChangeJournal::Save() const {
  base::JsonWriter w;
  {
    base::MutexLock guard(mu_);
    // Returning here leaves a file from an earlier run as it was.
    if (ended_.empty() || since_ == 0) return;
    w.BeginObject().Field("since", since_).Key("changes");
    if (changes_.empty()) {
      w.Null();
    } else {
      w.BeginArray();
      for (const ChangeAt& c : changes_) {
        w.BeginObject().Field("note", base::Hex(c.note)).Field("at", c.at).EndObject();
      }
      w.EndArray();
    }
    w.Key("ended").BeginObject();
    for (const auto& [device, at] : ended_) w.Field(base::Hex(device), at);
    w.EndObject().EndObject();
  }
  base::Result<std::string> text = w.Finish();
  if (!text.ok() || !base::MakeDirs(StateDir(hidden_dir_), 0755).ok()) return;
  (void)atomicfile::WriteFile(FilePath(hidden_dir_), *text, 0600);
}

void ChangeJournal::Load(int64_t now) {
  base::Result<std::string> text = base::ReadFileHead(FilePath(hidden_dir_), kMaxFileBytes);
  if (!text.ok()) return;
  // With exceptions off, malformed text parses to a discarded value, which the object check below
  // turns away.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return;
  auto since = doc.find("since");
  if (since == doc.end() || !since->is_number_integer() || since->get<int64_t>() == 0) return;
  const int64_t cut = now - kJournalWindowMs;
  std::vector<ChangeAt> changes;
  if (auto list = doc.find("changes"); list != doc.end() && list->is_array()) {
    for (const nlohmann::json& c : *list) {
      if (!c.is_object() || !c.contains("note") || !c["note"].is_string() || !c.contains("at") ||
          !c["at"].is_number_integer()) {
        continue;
      }
      auto note = Id16(c["note"].get<std::string>());
      const int64_t at = c["at"].get<int64_t>();
      if (note && at >= cut) changes.push_back({*note, at});
    }
  }
  std::map<vsync::DeviceID, int64_t> ended;
  if (auto map = doc.find("ended"); map != doc.end() && map->is_object()) {
    for (const auto& [key, at] : map->items()) {
      auto device = Id16(key);
      if (device && at.is_number_integer()) ended[*device] = at.get<int64_t>();
    }
  }
  // Parsing filled only locals, so the lock covers just the merge.
  base::MutexLock guard(mu_);
  // The earlier start wins: 5000 in memory and 1000 in the file give 1000.
  if (since_ == 0 || since->get<int64_t>() < since_) since_ = since->get<int64_t>();
  changes_.insert(changes_.end(), changes.begin(), changes.end());
  // try_emplace keeps an end already recorded in this run, where SessionEnded overwrites.
  for (const auto& [device, at] : ended) ended_.try_emplace(device, at);
}

}  // namespace tavry::syncround
