/*
 * Keeps, in memory and in a JSON file, the names of the agents that changed each note. Add records
 * a name under the lock and arms one delayed Flush, which copies the names into JSON under that
 * lock and writes the file after releasing it. Names from the file and from changes both pass
 * through Recorded, so the same limits hold for each.
 */
#include "membership/agents/agent_edits.h"

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/json_depth.h"
#include "base/log.h"
#include "base/utf8.h"
#include "nlohmann/json.hpp"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

using Json = nlohmann::json;

// The name as the record keeps it: valid UTF-8, at most kMaxClientBytes.
std::string Recorded(std::string_view client) {
  // The repair comes before the cut, so the 256-byte limit holds for the text as kept, whatever
  // length the repair gave it.
  const std::string valid = base::ToValidUTF8(client);
  return std::string(base::CutAtRune(valid, kMaxClientBytes));
}

}  // namespace

AgentEdits::AgentEdits(const std::string& root, Options options)
    : path_(root + "/.tavry/agent-edits.json"), options_(std::move(options)) {
  Load();
}

void AgentEdits::Load() {
  auto text = base::ReadFile(path_);
  // The record is an object of lists: anything nested deeper is not it.
  if (!text.ok() || !base::JsonDepthWithin(*text, 2)) return;
  const Json j = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return;
  // Filled aside and moved in at the end: a value of the wrong type drops the whole file, while a
  // key that is no note id loses only its own entry.
  absl::flat_hash_map<vsync::NoteID, std::set<std::string>> read;
  for (const auto& [key, names] : j.items()) {
    if (!names.is_array()) return;
    for (const Json& name : names) {
      if (!name.is_string()) return;
    }
    const std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(key);
    if (!note) continue;
    std::set<std::string>& set = read[*note];
    for (const Json& name : names) {
      if (set.size() == kMaxClientsPerNote) break;
      const std::string kept = Recorded(name.get<std::string>());
      if (!kept.empty()) set.insert(kept);
    }
  }
  base::MutexLock lock(mu_);
  by_ = std::move(read);
}

void AgentEdits::Add(const vsync::Provenance& prov, const vsync::NoteID& note) {
  if (prov.client.empty()) return;
  bool arm = false;
  {
    base::MutexLock lock(mu_);
    auto known = by_.find(note);
    // A name the note lists already is the common case: one lookup, no copy.
    if (known != by_.end() && known->second.count(prov.client)) return;
    // A name that Recorded alters, such as one over 256 bytes, misses the lookup above and has to
    // be looked up again in its kept form.
    const std::string name = Recorded(prov.client);
    std::set<std::string>& names = known != by_.end() ? known->second : by_[note];
    if (name.empty() || names.count(name)) return;
    if (names.size() >= kMaxClientsPerNote) {
      if (flooded_.insert(note).second) {
        base::Logf("[scopes] {} names more than {} agents; further names are not recorded",
                   vsync::DescribeNote(note), kMaxClientsPerNote);
      }
      return;
    }
    names.insert(name);
    dirty_ = true;
    // Set under the lock, so two threads adding at once cannot both start a timer.
    if (!armed_ && !stopped_) arm = armed_ = true;
  }
  if (arm) timers_.Start(options_.delay, [this] { Flush(); });
}

void AgentEdits::Flush() {
  // Held from the copy to the end of the write, and taken before mu_, so flushes write in the
  // order they copied.
  base::MutexLock write(write_mu_);
  Json j = Json::object();
  {
    base::MutexLock lock(mu_);
    armed_ = false;
    if (!dirty_) return;
    for (const auto& [note, names] : by_) {
      // Add can leave an empty set behind when a name comes out empty; such notes stay out of the
      // file.
      if (!names.empty()) j[vsync::NoteHex(note)] = names;
    }
    // Cleared with the copy and not after the write, so a name added while the file is being
    // written marks the record changed again.
    dirty_ = false;
  }
  const std::string text = j.dump();
  const WriteFn& write_fn = options_.write;
  base::Result<void> wrote =
      write_fn ? write_fn(path_, text, 0600) : atomicfile::WriteFile(path_, text, 0600);
  base::MutexLock lock(mu_);
  if (wrote.ok()) {
    failing_ = false;
    return;
  }
  dirty_ = true;
  if (!failing_) base::Logf("[scopes] writing the agent edits record: {}", wrote.error().Text());
  failing_ = true;
}

std::vector<std::string> AgentEdits::Clients(const vsync::NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = by_.find(note);
  if (it == by_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void AgentEdits::Stop() {
  base::MutexLock lock(mu_);
  // Flush does not look at this mark, so a last write by hand still works after Stop.
  stopped_ = true;
}

}  // namespace tavry::membership
