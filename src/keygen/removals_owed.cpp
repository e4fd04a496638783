/*
 * Keeps the list in its file alone, with no copy in memory: each change reads the whole list,
 * edits it and writes it back under one lock. Load and the changes read through the same filter,
 * so an entry skipped as malformed also disappears from the file at the next write.
 */
#include "keygen/removals_owed.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/log.h"
#include "keygen/state_file.h"

namespace tavry::keygen {
namespace {

// A vault has far fewer removals waiting than this; a longer file is not one this list wrote.
constexpr size_t kMaxFileBytes = 1 << 20;

bool IsMemberID(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::vector<OwedRemoval> RemovalsOwed::Load() const {
  base::MutexLock lock(mu_);
  return LoadLocked();
}

void RemovalsOwed::Record(const OwedRemoval& removal) {
  base::MutexLock lock(mu_);
  std::vector<OwedRemoval> owed = LoadLocked();
  // Erasing first moves a member removed again to the end, with the later time and generation.
  std::erase_if(owed, [&](const OwedRemoval& o) { return o.member == removal.member; });
  owed.push_back(removal);
  SaveLocked(owed);
}

void RemovalsOwed::ClearUpTo(uint16_t taken_up) {
  base::MutexLock lock(mu_);
  std::vector<OwedRemoval> owed = LoadLocked();
  // Strictly below: an entry at generation 4 survives ClearUpTo(4), the key the member still
  // knows, and goes at ClearUpTo(5).
  if (std::erase_if(owed, [&](const OwedRemoval& o) { return o.gen < taken_up; }) > 0) {
    SaveLocked(owed);
  }
}

std::vector<OwedRemoval> RemovalsOwed::LoadLocked() const {
  // Reading one byte past the limit tells an overlong file from one of exactly the limit, so a
  // cut-off text is never parsed.
  base::Result<std::string> text = base::ReadFileHead(path_, kMaxFileBytes + 1);
  if (!text.ok() || text->size() > kMaxFileBytes) return {};
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_array()) return {};
  std::vector<OwedRemoval> owed;
  for (const nlohmann::json& entry : doc) {
    if (!entry.is_object()) continue;
    auto member = entry.find("member");
    auto at = entry.find("at");
    auto gen = entry.find("gen");
    // The range is checked on the wide value before narrowing; 65536 cast to uint16_t would become
    // 0.
    if (member == entry.end() || !member->is_string() || at == entry.end() ||
        !at->is_number_integer() || gen == entry.end() || !gen->is_number_unsigned() ||
        gen->get<uint64_t>() > 65535) {
      continue;
    }
    OwedRemoval o{.member = member->get<std::string>(),
                  .at = at->get<int64_t>(),
                  .gen = uint16_t(gen->get<uint64_t>())};
    if (IsMemberID(o.member)) owed.push_back(std::move(o));
  }
  return owed;
}

void RemovalsOwed::SaveLocked(const std::vector<OwedRemoval>& owed) {
  nlohmann::json doc = nlohmann::json::array();
  for (const OwedRemoval& o : owed) {
    doc.push_back({{"member", o.member}, {"at", o.at}, {"gen", o.gen}});
  }
  if (auto wrote = ReplaceOrRemove(path_, owed.empty() ? "" : doc.dump(), 0600); !wrote.ok()) {
    base::Logf("[identity] writing down the rotation owed after a removal: {}",
               wrote.error().Text());
  }
}

}  // namespace tavry::keygen
