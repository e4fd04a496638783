/*
 * Keeps the list of owed generations with the file as its one copy: every public call takes the
 * mutex and reads the file afresh, and Record and Clear then write the whole list back only if it
 * changed. Nothing is cached, so a second object on the same path sees what the first one wrote.
 */
#include "keygen/rotations_owed.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/log.h"
#include "keygen/state_file.h"

namespace tavry::keygen {
namespace {

// One entry per generation at most: a longer file is not one this list wrote.
constexpr size_t kMaxFileBytes = 65536 * 8;

}  // namespace

std::vector<uint16_t> RotationsOwed::Load() const {
  base::MutexLock lock(mu_);
  return LoadLocked();
}

void RotationsOwed::Record(uint16_t gen) {
  base::MutexLock lock(mu_);
  std::vector<uint16_t> owed = LoadLocked();
  if (std::find(owed.begin(), owed.end(), gen) != owed.end()) return;
  owed.push_back(gen);
  SaveLocked(owed);
}

void RotationsOwed::Clear(uint16_t gen) {
  base::MutexLock lock(mu_);
  std::vector<uint16_t> owed = LoadLocked();
  if (std::erase(owed, gen) > 0) SaveLocked(owed);
}

std::vector<uint16_t> RotationsOwed::LoadLocked() const {
  // Asking for one byte over the limit tells a file of exactly 524,288 bytes, which is taken, from
  // a longer one.
  base::Result<std::string> text = base::ReadFileHead(path_, kMaxFileBytes + 1);
  if (!text.ok() || text->size() > kMaxFileBytes) return {};
  // Parsing without exceptions turns malformed text into a discarded value, which is no array.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_array()) return {};
  std::vector<uint16_t> owed;
  // One bad entry voids the whole list: [3,65536] reads as empty, not as [3].
  for (const nlohmann::json& entry : doc) {
    // A generation is a number from 0 to 65,535: anything else names no bucket.
    if (!entry.is_number_unsigned() || entry.get<uint64_t>() > 65535) return {};
    const auto gen = uint16_t(entry.get<uint64_t>());
    if (std::find(owed.begin(), owed.end(), gen) == owed.end()) owed.push_back(gen);
  }
  return owed;
}

void RotationsOwed::SaveLocked(const std::vector<uint16_t>& owed) {
  // Empty text makes ReplaceOrRemove delete the file rather than write "[]".
  const std::string text = owed.empty() ? "" : nlohmann::json(owed).dump();
  if (auto wrote = ReplaceOrRemove(path_, text, 0644); !wrote.ok()) {
    base::Logf("[identity] writing down the rotation owed to generation {}'s bucket: {}",
               fmt::format("[{}]", fmt::join(owed, " ")), wrote.error().Text());
  }
}

}  // namespace tavry::keygen
