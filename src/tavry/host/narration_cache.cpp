/*
 * Keeps one set of narration lines per note, filed under a digest of the changes they tell of. A
 * changed title or edit gives another key, so Get misses, and the recorder's next Store replaces
 * the old lines.
 */
#include "tavry/host/narration_cache.h"

#include <utility>

#include "base/crypto.h"
#include "tavry/host/beside_runtime.h"

namespace tavry {
namespace {

// The closing zero byte marks where a part ends: "ab" then "c" hashes differently from "a" then
// "bc".
void AddPart(std::string& out, std::string_view prefix, std::string_view text) {
  out += prefix;
  out += text;
  out += '\0';
}

}  // namespace

std::string NarrationKey(const std::string& title, const std::vector<assist::Edit>& edits) {
  std::string bytes;
  AddPart(bytes, "", title);
  for (const assist::Edit& e : edits) {
    AddPart(bytes, "", e.who);
    AddPart(bytes, "", std::to_string(e.when));
    for (const std::string& line : e.added) AddPart(bytes, "+", line);
    for (const std::string& line : e.removed) AddPart(bytes, "-", line);
  }
  return base::Hex(base::Sha256Parts({base::Bytes(bytes)}));
}

std::optional<std::vector<assist::Narration>> NarrationCache::Get(const std::string& rel,
                                                                  const std::string& key) const {
  base::MutexLock lock(mu_);
  auto it = entries_.find(rel);
  if (it == entries_.end() || it->second.key != key || it->second.lines.empty()) {
    return std::nullopt;
  }
  return it->second.lines;
}

void NarrationCache::Store(const std::string& rel, const std::string& key,
                           std::vector<assist::Narration> lines) {
  base::MutexLock lock(mu_);
  // Only a new path is queued, so `order_` and `entries_` name the same notes, each once. A 33rd
  // path makes the queue 33 long, and the loop drops the front one from both.
  if (!entries_.contains(rel)) order_.push_back(rel);
  while (order_.size() > kNarrationPaths) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  entries_[rel] = {key, std::move(lines)};
}

std::shared_ptr<NarrationCache> NarrationsOf(const RuntimePtr& rt) {
  return BesideRuntime<NarrationCache>(rt);
}

AssistRecorder NarrationRecorder(std::shared_ptr<NarrationCache> cache, std::string rel,
                                 std::string key) {
  // Shared, so that copies of the recorder add to one list.
  auto lines = std::make_shared<std::vector<assist::Narration>>();
  return [cache = std::move(cache), rel = std::move(rel), key = std::move(key),
          lines](const assist::Result& r) {
    if (const auto* n = std::get_if<assist::Narration>(&r)) {
      lines->push_back(*n);
    } else if (const auto* s = std::get_if<assist::Summary>(&r)) {
      // Stores a copy; the list is not cleared, so a later summary would store the earlier lines
      // again.
      if (!s->refused && !lines->empty()) cache->Store(rel, key, *lines);
    }
  };
}

}  // namespace tavry
