// Held changes that vouch for a refused one: a device the authority allows built on it, so it
// took that change in, and refusing it here would leave this copy apart from the others for good.
#include <deque>
#include <map>
#include <set>

#include "vsync/docstore/chunk_ingest.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

bool ChunkIngest::HeldWorkBuildsOn(const ChunkKey& key) const {
  if (authz_ == nullptr || core_.verifier == nullptr || core_.quarantine.size() == 0) return false;
  std::map<Hash32, const HeldChunk*> held;
  std::map<Hash32, std::vector<Hash32>> built_on_by;
  const std::vector<HeldChunk> snapshot = core_.quarantine.Snapshot();
  for (const HeldChunk& h : snapshot) {
    if (h.key.note != key.note || !h.change) continue;
    base::Result<Heads> deps = ChangeDeps(*h.change);
    if (!deps.ok()) continue;
    held.emplace(h.key.hash, &h);
    for (const Hash32& d : *deps) built_on_by[d].push_back(h.key.hash);
  }
  // Walks forward from the change through the held ones built on it; each is visited once.
  std::set<Hash32> seen{key.hash};
  std::deque<Hash32> next{key.hash};
  const ChunkSealer* ring = core_.keys.load();
  while (!next.empty()) {
    const Hash32 at = next.front();
    next.pop_front();
    for (const Hash32& child : built_on_by[at]) {
      if (!seen.insert(child).second) continue;
      next.push_back(child);
      if (VouchesFor(*held.at(child), *ring)) return true;
    }
  }
  return false;
}

bool ChunkIngest::VouchesFor(const HeldChunk& h, const ChunkSealer& ring) const {
  base::Result<OpenedChunk> opened = ring.Open(h.chunk, h.key);
  if (!opened.ok() || (opened->kind != kKindChange && opened->kind != kKindChangeOld)) {
    return false;
  }
  base::Result<DecodedEnvelope> env = DecodeEnvelope(opened->payload);
  if (!env.ok() || ChangeKeyHash(env->change) != h.key.hash) return false;
  std::optional<PubKey> pub = core_.verifier->SigningKey(env->attribution.device);
  if (!pub || !SignedAsAttributed(*core_.verifier, *pub, env->signature, h.key, env->attribution)) {
    return false;
  }
  return authz_->MayWrite(h.key, env->attribution) == Verdict::kAllow;
}

}  // namespace tavry::vsync
