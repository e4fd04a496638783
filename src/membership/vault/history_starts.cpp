/*
 * Turns the base records of membership documents into chunk keys and frontiers. Home bases are
 * looked up in a cached table, or in a freshly loaded document until the first Fill, while a
 * shared scope's start is read from its document on each call. Both ways go through BaseChunk, so
 * they accept the same records.
 */
#include "membership/vault/history_starts.h"

#include <algorithm>

#include "base/crypto.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// The recorded base as the stored chunk it names; nothing unless it is 32 bytes of hex.
std::optional<vsync::ChunkKey> BaseChunk(const vsync::NoteID& note, const notedoc::ScopeBase& b) {
  // The length is checked before decoding because the copy below has no bound of its own: more
  // than 64 digits would run past the 32-byte hash.
  if (b.base.size() != 64) return std::nullopt;
  std::optional<std::vector<uint8_t>> hash = base::FromHex(b.base);
  if (!hash) return std::nullopt;
  vsync::ChunkKey key{.note = note};
  std::copy(hash->begin(), hash->end(), key.hash.begin());
  return key;
}

}  // namespace

std::vector<vsync::HomeBase> HomeBasesIn(const HomeBaseTable& table, const vsync::NoteID& note) {
  const std::string hex = vsync::NoteHex(note);
  std::vector<vsync::HomeBase> out;
  for (const auto& [gen, bases] : table) {
    auto it = bases.find(hex);
    if (it == bases.end()) continue;
    if (std::optional<vsync::ChunkKey> key = BaseChunk(note, it->second)) {
      out.push_back({*key, vsync::ParseFrontier(it->second.frontier)});
    }
  }
  return out;
}

void HomeBaseCache::Fill(HomeBaseTable table) {
  auto filled = std::make_shared<const HomeBaseTable>(std::move(table));
  base::MutexLock lock(mu_);
  table_ = std::move(filled);
}

std::vector<vsync::HomeBase> HomeBaseCache::For(const vsync::NoteID& note) const {
  std::shared_ptr<const HomeBaseTable> table;
  {
    // The copied pointer keeps this table alive if Fill swaps in another during the lookup.
    base::MutexLock lock(mu_);
    table = table_;
  }
  if (table != nullptr) return HomeBasesIn(*table, note);
  // Failed loads count as well. The loaded document is not kept, so each call loads again until
  // Fill.
  loads_.fetch_add(1, std::memory_order_relaxed);
  base::Result<std::shared_ptr<const crdt::Doc>> home = load_();
  if (!home.ok()) return {};
  return HomeBasesIn(notedoc::HomeBases(**home), note);
}

std::optional<ScopeStart> ScopeStartFor(vsync::DocStore& docs, const vsync::ScopeID& scope,
                                        const vsync::NoteID& note) {
  base::Result<std::shared_ptr<const crdt::Doc>> doc = docs.Peek(vsync::ManifestID(scope));
  if (!doc.ok()) return std::nullopt;
  const notedoc::NoteBaseMap bases = notedoc::NoteBases(**doc);
  auto it = bases.find(vsync::NoteHex(note));
  if (it == bases.end()) return std::nullopt;
  std::optional<vsync::ChunkKey> key = BaseChunk(note, it->second);
  if (!key) return std::nullopt;
  return ScopeStart{*key, vsync::ParseFrontier(it->second.frontier)};
}

}  // namespace tavry::membership
