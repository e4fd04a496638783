// A note's snapshot slot: read and verified, written from the change log, and the cut state
// cached beside it.
#include "vsync/docstore/note_snapshots.h"

#include <fmt/format.h>

#include <set>

#include "base/crypto.h"
#include "base/mutex.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

}  // namespace

base::Result<SnapshotPayload> NoteSnapshots::ReadSnapshotPayload(const NoteID& note) {
  auto chunk = core_.blobs.GetSnapshot(note);
  if (!chunk.ok()) return ErrNoSnapshot;
  ++reads_;
  auto opened = core_.Keys().Open(*chunk, SlotKey(note));
  if (!opened.ok()) return base::Error::Wrap("opening snapshot: ", opened.error());
  if (opened->kind != 3) {
    return base::Error::WrapText(
        fmt::format("{}: chunk kind {}", ErrMalformedSnapshot.Text(), opened->kind),
        ErrMalformedSnapshot);
  }
  TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope env, DecodeEnvelope(opened->payload));
  ChunkKey signed_key{note, base::Sha256Parts({env.change})};
  if (auto ok = VerifyEnvelope(core_.verifier, env.signature, signed_key, env.attribution);
      !ok.ok()) {
    return base::Error::Wrap("snapshot signature: ", ok.error());
  }
  return SnapshotPayload{std::vector<uint8_t>(env.change.begin(), env.change.end()),
                         signed_key.hash};
}

base::Result<SnapshotRead> NoteSnapshots::ReadSnapshotCut(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(SnapshotPayload payload, ReadSnapshotPayload(note));
  SnapshotRead out;
  TAVRY_ASSIGN_OR_RETURN(out.record, DecodeSnapshot(payload.record, false));
  out.hash = payload.hash;
  return out;
}

void NoteSnapshots::NoteCutHash(const NoteID& note, bool cut, const Hash32& hash) {
  base::MutexLock lock(mu_);
  cut_notes_[note] = cut;
  if (!cut) {
    cut_hash_.erase(note);
  } else if (!IsZero(hash)) {
    cut_hash_[note] = hash;
  }
}

void NoteSnapshots::ForgetCut(const NoteID& note) {
  base::MutexLock lock(mu_);
  cut_notes_.erase(note);
  cut_hash_.erase(note);
}

void NoteSnapshots::KnowCuts(const std::map<NoteID, std::pair<bool, Hash32>>& cuts) {
  base::MutexLock lock(mu_);
  for (const auto& [note, c] : cuts) {
    if (cut_notes_.count(note)) continue;
    cut_notes_[note] = c.first;
    if (c.first && !IsZero(c.second)) cut_hash_[note] = c.second;
  }
}

bool NoteSnapshots::SnapshotIsCut(const NoteID& note) {
  {
    base::MutexLock lock(mu_);
    if (auto it = cut_notes_.find(note); it != cut_notes_.end()) return it->second;
  }
  auto read = ReadSnapshotCut(note);
  bool cut = read.ok() && read->record.cut;
  NoteCutHash(note, cut, read.ok() ? read->hash : Hash32{});
  return cut;
}

CutState NoteSnapshots::CutStateOf(const NoteID& note) {
  base::MutexLock lock(mu_);
  CutState s;
  if (auto it = cut_notes_.find(note); it != cut_notes_.end()) {
    s.known = true;
    s.cut = it->second;
  }
  if (auto it = cut_hash_.find(note); it != cut_hash_.end()) s.hash = it->second;
  return s;
}

base::Result<std::vector<uint8_t>> NoteSnapshots::SealSnapshot(base::ByteSpan record,
                                                               const NoteID& note) {
  std::optional<Attribution> who = core_.signer ? core_.signer->AttributionFor(note) : std::nullopt;
  if (!who) return ErrNoIdentity;
  who->prov = {};
  ChunkKey signed_key{note, base::Sha256Parts({record})};
  Signature sig = core_.signer->Sign(EnvelopeMessage(signed_key, *who), note);
  return core_.Keys().Seal(3, EncodeEnvelope(sig, record, *who), SlotKey(note));
}

base::Result<void> NoteSnapshots::PutSnapshotRecord(const NoteID& note, base::ByteSpan record) {
  base::ReaderLock keys_lock(core_.keys_mu);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSnapshot(record, note));
  TAVRY_RETURN_IF_ERROR(core_.blobs.PutSnapshot(note, sealed));
  docs_.ForgetGraph(note);
  ForgetCut(note);
  return {};
}

base::Result<void> NoteSnapshots::WriteSnapshot(std::optional<crdt::Doc>* replayed,
                                                const NoteID& note) {
  uint64_t gen = core_.blobs.SnapshotGen(note);
  bool cut = SnapshotIsCut(note);
  LoadedState state{crdt::Doc::New(), {}, {}};
  if (cut) {
    TAVRY_ASSIGN_OR_RETURN(state, core_.store.LoadStateWithout(crdt::NewActorId(), {}, note));
  } else {
    TAVRY_ASSIGN_OR_RETURN(state, core_.store.LoadFull(note));
  }
  // A snapshot must cover everything its document holds; a load that had to leave chunks out is
  // not written over the snapshot that may still cover them.
  if (!state.damage.empty()) {
    return base::Error::WrapText(
        ErrPartialHistory.Text() + ": some stored changes could not be read", ErrPartialHistory);
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Bytes saved, state.doc.Save());
  std::vector<crdt::ChangeMeta> metas = cut ? state.metas : state.doc.ChangeMetadata();
  if (!cut) {
    if (auto current = ReadSnapshotCut(note); current.ok() && !current->record.metas.empty()) {
      std::set<crdt::ChangeHash> have;
      for (const auto& m : metas) have.insert(m.hash);
      for (const auto& m : current->record.metas) {
        if (!have.count(m.hash)) {
          return base::Error::WrapText(
              ErrPartialHistory.Text() +
                  ": the log no longer holds what this note's snapshot covers",
              ErrPartialHistory);
        }
      }
    }
  }
  std::vector<uint8_t> record = EncodeSnapshotClock(metas, saved, cut, std::nullopt);
  base::ReaderLock keys_lock(core_.keys_mu);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSnapshot(record, note));
  TAVRY_ASSIGN_OR_RETURN(bool stored, core_.blobs.PutSnapshotIf(note, gen, sealed));
  if (replayed != nullptr && !cut) *replayed = std::move(state.doc);
  if (!stored) return {};
  docs_.graph().RecordCovered(note, metas);
  if (!cut) NoteCutHash(note, false, {});
  return {};
}

int64_t NoteSnapshots::UncoveredBytes(const NoteGraph& graph, const NoteID& note) {
  std::map<Hash32, int64_t> sizes = core_.blobs.ChunkSizes(note);
  int64_t sum = 0;
  for (const auto& [h, d] : graph.deps) {
    if (graph.covered.count(h)) continue;
    if (auto it = sizes.find(h); it != sizes.end()) sum += it->second;
  }
  return sum;
}

base::Result<bool> NoteSnapshots::MaybeSnapshot(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, docs_.GraphWithCovered(note));
  int64_t uncovered = 0;
  for (const auto& [h, d] : g.deps) uncovered += g.covered.count(h) ? 0 : 1;
  if (uncovered < kSnapshotChangeThreshold && UncoveredBytes(g, note) < kSnapshotByteThreshold) {
    return false;
  }
  auto done = Snapshot(note);
  if (done.ok()) return true;
  if (base::Is(done.error(), ErrPartialHistory)) return false;
  return done.error();
}

}  // namespace tavry::vsync
