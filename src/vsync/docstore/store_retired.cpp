// Chunks under home generations a rotation retired: found through the pack index's headers,
// sealed again under the current generation, the quarantine with them, and the store switched to
// the ring without the retiring master only once the bucket holds every resealed copy.
#include <algorithm>

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/store_ring.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

// No key ring is consulted: the header is read from the sealed bytes. A failed read and bytes
// without a header both give nullopt.
std::optional<ChunkHead> StoreRing::LocalHead(const ChunkKey& key) {
  auto chunk = core_.blobs.Get(key);
  if (!chunk.ok()) return std::nullopt;
  return ReadChunkHead(*chunk);
}

std::map<ChunkKey, ChunkHead> StoreRing::LocalHeads(const std::vector<ChunkKey>& keys,
                                                    const NoteID& note) {
  std::map<ChunkKey, ChunkHead> out;
  auto packed = core_.blobs.Heads(note, keys);
  for (size_t i = 0; i < keys.size(); ++i) {
    // The answers in `packed` stand at the same positions as `keys`. When the lookup as a whole
    // fails, every key takes the single read below, and a key that yields no header either way is
    // missing from the result.
    if (packed.ok() && packed->ok[i]) {
      out.emplace(keys[i], packed->heads[i]);
    } else if (std::optional<ChunkHead> head = LocalHead(keys[i])) {
      out.emplace(keys[i], *head);
    }
  }
  return out;
}

std::vector<StoreRing::Slot> StoreRing::SlotsOf(const NoteID& note) {
  std::vector<Slot> out;
  // Pairs each slot's header with the method that seals that slot again, so ResealGensOf can treat
  // the three alike.
  auto add = [&](const base::Result<std::vector<uint8_t>>& chunk, auto reseal) {
    if (!chunk.ok()) return;
    if (std::optional<ChunkHead> head = ReadChunkHead(*chunk)) out.push_back({*head, reseal});
  };
  add(core_.blobs.GetSnapshot(note), &StoreRing::ResealSnapshot);
  add(core_.blobs.GetProjection(note), &StoreRing::ResealProjection);
  add(core_.blobs.GetVectors(note), &StoreRing::ResealVectors);
  return out;
}

base::Result<std::map<NoteID, int>> StoreRing::CountUnder(const Keyring& ring,
                                                          const GenTest& test) {
  std::map<NoteID, int> out;
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, core_.blobs.ListNotes());
  for (const NoteID& note : notes) {
    // `test` sees a bare generation number and not its scope, so notes outside the home scope have
    // to be dropped here.
    if (!InHomeScope(ring, note)) continue;
    auto keys = core_.blobs.List(note);
    std::vector<ChunkKey> listed = keys.ok() ? *std::move(keys) : std::vector<ChunkKey>{};
    // SlotsOf counts the snapshot below; left in this list it would count twice. Two chunks and
    // the snapshot passing `test` give 3.
    std::erase_if(listed, [](const ChunkKey& k) { return IsSnapshot(k); });
    int n = 0;
    for (const auto& [key, head] : LocalHeads(listed, note)) n += test(head.scope_gen) ? 1 : 0;
    for (const Slot& slot : SlotsOf(note)) n += test(slot.head.scope_gen) ? 1 : 0;
    if (n > 0) out.emplace(note, n);
  }
  return out;
}

base::Result<std::map<NoteID, int>> StoreRing::UnderGenerations(const std::set<uint16_t>& gens) {
  const auto* ring = dynamic_cast<const Keyring*>(core_.keys.load());
  if (gens.empty() || ring == nullptr) return std::map<NoteID, int>{};
  return CountUnder(*ring, [&](uint16_t g) { return gens.count(g) > 0; });
}

base::Result<StoreRing::Resealed> StoreRing::ResealRetired() {
  Resealed out;
  const auto* ring = dynamic_cast<const Keyring*>(core_.keys.load());
  if (ring == nullptr) return out;
  // Rings outlive the store, so the test stays on the ring the pass began with.
  const GenTest retired = [ring](uint16_t g) { return ring->RetiredHomeGen(g); };
  TAVRY_ASSIGN_OR_RETURN(const auto counted, CountUnder(*ring, retired));
  // Only the notes are taken from this count; the total returned adds up what ResealGensOf
  // actually resealed.
  for (const auto& [note, n] : counted) out.notes.push_back(note);
  for (const NoteID& note : out.notes) {
    base::Result<int> done = ResealGensOf(retired, note);
    if (!done.ok()) return done.error();
    out.count += *done;
  }
  return out;
}

base::Result<int> StoreRing::ResealGensOf(const GenTest& test, const NoteID& note) {
  int count = 0;
  base::Result<void> failed = base::Ok();
  {
    base::WriterLock lock(core_.keys_mu);
    const ChunkSealer& ring = core_.Keys();
    auto rewritten = core_.blobs.RewriteChunks(
        note, [&](const ChunkKey& key, base::ByteSpan chunk) -> base::Result<std::vector<uint8_t>> {
          std::optional<ChunkHead> head = ReadChunkHead(chunk);
          // The rewrite needs bytes for each chunk, so one that is not concerned is handed back
          // unchanged.
          if (!head || !test(head->scope_gen))
            return std::vector<uint8_t>(chunk.begin(), chunk.end());
          // An open error is handed to the rewrite, where ResealNote would keep the chunk: left
          // under a retired generation, it could no longer be opened here once the retiring master
          // is gone.
          TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, ring.Open(chunk, key));
          TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                                 ring.Seal(opened.kind, opened.payload, key));
          ++count;
          return sealed;
        });
    if (!rewritten.ok()) {
      // The rewrite is one atomic replacement: nothing of it landed.
      count = 0;
      failed = rewritten.error();
    }
    // Slots are read afresh under the lock, and only after the chunk rewrite has succeeded.
    for (const Slot& slot : failed.ok() ? SlotsOf(note) : std::vector<Slot>{}) {
      if (!test(slot.head.scope_gen)) continue;
      if (failed = (this->*slot.reseal)(ring, ring, note); !failed.ok()) break;
      ++count;
    }
    // Runs after a slot error too: with four chunks resealed and the snapshot failing, count is 4,
    // so the note is touched and the marks forgotten before the error is returned.
    if (count > 0) core_.store.Touched(note);
  }
  // The bucket's marks were made against the copies only the retiring master opens.
  if (count > 0) docs_.marks().ForgetConverged();
  if (!failed.ok()) return failed.error();
  return count;
}

int StoreRing::ResealHeldLocked(const ChunkSealer& old, const ChunkSealer& next) {
  const auto* ring = dynamic_cast<const Keyring*>(&next);
  if (ring == nullptr) return 0;
  int replaced = 0;
  for (const HeldChunk& h : core_.quarantine.Snapshot()) {
    if (!UnderRetiredGen(*ring, h.chunk, h.key.note)) continue;
    auto opened = old.Open(h.chunk, h.key);
    if (!opened.ok()) continue;
    auto sealed = next.Seal(opened->kind, opened->payload, h.key);
    if (!sealed.ok()) continue;
    if (core_.quarantine.Replace(h.key, *std::move(sealed))) ++replaced;
  }
  return replaced;
}

base::Result<bool> StoreRing::FinishRotation(const ChunkSealer& next,
                                             const std::function<base::Result<void>()>& finish) {
  {
    base::WriterLock lock(core_.keys_mu);
    // The bucket must hold the resealed copies first: a device that never had the retiring
    // master could not open the ones it holds.
    if (ResealedOwed()) return false;
    const ChunkSealer& now = core_.Keys();
    // The current ring both opens and seals, since `next` lacks the retiring master; this has to
    // come before the switch. If `finish` then fails, the resealed chunks stay, and the ring kept
    // still opens them.
    ResealHeldLocked(now, now);
    // Runs before the switch, so that an error leaves the ring pointer and the serial as they
    // were.
    TAVRY_RETURN_IF_ERROR(finish());
    keys_ = &next;
    ++core_.ring_serial;
  }
  ++core_.quar_gen;
  return true;
}

void StoreRing::OweResealedPush(const std::vector<NoteID>& notes) {
  base::MutexLock lock(owed_mu_);
  owed_.insert(notes.begin(), notes.end());
}

std::vector<NoteID> StoreRing::TakeResealedArrivals() {
  std::set<NoteID> taken;
  {
    base::MutexLock lock(owed_mu_);
    // The swap empties the debt in one step, so a note owed later waits for the next call. Until
    // then ResealedOwed is false, even before the caller has done anything with the notes taken.
    taken.swap(owed_);
  }
  return {taken.begin(), taken.end()};
}

bool StoreRing::ResealedOwed() const {
  base::MutexLock lock(owed_mu_);
  return !owed_.empty();
}

}  // namespace tavry::vsync
