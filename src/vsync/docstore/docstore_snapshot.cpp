/*
 * Writes, reads and discards the single snapshot slot of a note, which holds a signed record
 * sealed by the current ring. Writing replays the note, refuses if anything is missing, and stores
 * the result only if the slot has not changed meanwhile. Whether a snapshot is a cut, and so
 * perhaps the only base of its history, is cached per note under cut_mu_. That flag decides how
 * the next snapshot is built and helps decide whether an unusable one may be deleted.
 */
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

}  // namespace

base::Result<DocStore::SnapshotPayload> DocStore::ReadSnapshotPayload(const NoteID& note) {
  auto chunk = blobs_.GetSnapshot(note);
  if (!chunk.ok()) return ErrNoSnapshot;
  ++snap_reads_;
  auto opened = keys()->Open(*chunk, SlotKey(note));
  if (!opened.ok()) return base::Error::Wrap("opening snapshot: ", opened.error());
  if (opened->kind != 3) {
    return base::Error::WrapText(
        fmt::format("{}: chunk kind {}", ErrMalformedSnapshot.Text(), opened->kind),
        ErrMalformedSnapshot);
  }
  TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope env, DecodeEnvelope(opened->payload));
  // The slot's key says nothing about the content, so the signed key is computed from the record
  // itself; a changed record gives another hash and fails the signature check.
  ChunkKey signed_key{note, base::Sha256Parts({env.change})};
  if (auto ok = VerifyEnvelope(verifier_, env.signature, signed_key, env.attribution); !ok.ok()) {
    return base::Error::Wrap("snapshot signature: ", ok.error());
  }
  return SnapshotPayload{std::vector<uint8_t>(env.change.begin(), env.change.end()),
                         signed_key.hash};
}

base::Result<DocStore::SnapshotRead> DocStore::ReadSnapshotCut(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(SnapshotPayload payload, ReadSnapshotPayload(note));
  SnapshotRead out;
  TAVRY_ASSIGN_OR_RETURN(out.record, DecodeSnapshot(payload.record, false));
  out.hash = payload.hash;
  return out;
}

// A cut noted without a hash keeps the hash recorded earlier, while a note that is not cut loses
// its hash.
void DocStore::NoteCutHash(const NoteID& note, bool cut, const Hash32& hash) {
  base::MutexLock lock(cut_mu_);
  cut_notes_[note] = cut;
  if (!cut) {
    cut_hash_.erase(note);
  } else if (!IsZero(hash)) {
    cut_hash_[note] = hash;
  }
}

bool DocStore::SnapshotIsCut(const NoteID& note) {
  {
    base::MutexLock lock(cut_mu_);
    if (auto it = cut_notes_.find(note); it != cut_notes_.end()) return it->second;
  }
  // The lock is released before this read because NoteCutHash takes it again.
  auto read = ReadSnapshotCut(note);
  bool cut = read.ok() && read->record.cut;
  NoteCutHash(note, cut, read.ok() ? read->hash : Hash32{});
  return cut;
}

// Reports only what is cached and reads no snapshot; `known` tells a note not looked at yet from
// one that is not cut.
DocStore::CutState DocStore::CutStateOf(const NoteID& note) {
  base::MutexLock lock(cut_mu_);
  CutState s;
  if (auto it = cut_notes_.find(note); it != cut_notes_.end()) {
    s.known = true;
    s.cut = it->second;
  }
  if (auto it = cut_hash_.find(note); it != cut_hash_.end()) s.hash = it->second;
  return s;
}

void DocStore::NoteSnapshotFailure(const base::Error& err, const NoteID& note) {
  base::Logf("vsync: ignoring snapshot for note {}: {} (falling back to the change log)",
             ShortHex(note), err.Text());
  // A missing key says nothing against the snapshot itself, so the slot stays and the note is
  // marked stale.
  if (base::Is(err, ErrNoKeyForNote)) {
    MarkStale(note);
    return;
  }
  // A snapshot may be the only base of a note whose history was cut: then the changes before it
  // exist nowhere else and deleting it would lose the note. Keep it unless the stored changes
  // form a whole history by themselves.
  bool keep = CutStateOf(note).cut;
  if (!keep) {
    auto g = GraphFor(note);
    // A graph that cannot be built counts as incomplete, so doubt keeps the snapshot.
    keep = !g.ok() || !g->Holes().empty();
  }
  if (keep) {
    base::Logf(
        "vsync: {}: the unusable snapshot is kept: the stored changes do not make a whole "
        "history without it",
        DescribeNote(note));
    return;
  }
  (void)blobs_.DeleteSnapshot(note);
  NoteCutHash(note, false, {});
}

base::Result<std::vector<uint8_t>> DocStore::SealSnapshot(base::ByteSpan record,
                                                          const NoteID& note) {
  std::optional<Attribution> who = signer_ ? signer_->AttributionFor(note) : std::nullopt;
  if (!who) return ErrNoIdentity;
  // Cleared before the message is built, so the attribution that is signed and the one that is
  // encoded are the same.
  who->prov = {};
  ChunkKey signed_key{note, base::Sha256Parts({record})};
  Signature sig = signer_->Sign(EnvelopeMessage(signed_key, *who), note);
  return keys()->Seal(3, EncodeEnvelope(sig, record, *who), SlotKey(note));
}

base::Result<void> DocStore::PutSnapshotRecord(const NoteID& note, base::ByteSpan record) {
  // Held from sealing to storing. Otherwise ReEncrypt could reseal this note in between, and a
  // snapshot under the old ring would land after it.
  base::ReaderLock keys_lock(keys_mu_);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSnapshot(record, note));
  TAVRY_RETURN_IF_ERROR(blobs_.PutSnapshot(note, sealed));
  graph_.Forget(note);
  base::MutexLock lock(cut_mu_);
  // The record is not decoded here, so both entries are erased and the next SnapshotIsCut reads
  // the flag from the new snapshot.
  cut_notes_.erase(note);
  cut_hash_.erase(note);
  return {};
}

base::Result<void> DocStore::Snapshot(const NoteID& note) { return WriteSnapshot(nullptr, note); }

base::Result<void> DocStore::WriteSnapshot(std::optional<crdt::Doc>* replayed, const NoteID& note) {
  // Taken before the replay, so that a snapshot stored while it runs makes PutSnapshotIf decline
  // this one.
  uint64_t gen = blobs_.SnapshotGen(note);
  bool cut = SnapshotIsCut(note);
  LoadedState state{crdt::Doc::New(), {}, {}};
  if (cut) {
    TAVRY_ASSIGN_OR_RETURN(state, LoadStateWithout(crdt::NewActorId(), {}, note));
  } else {
    TAVRY_ASSIGN_OR_RETURN(state, LoadFull(note));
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
      // If the present snapshot covers changes a, b and c but the log replays only a and b, c is
      // not in `have` and the write is refused, since it would replace a snapshot that still
      // covers c.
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
  base::ReaderLock keys_lock(keys_mu_);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSnapshot(record, note));
  TAVRY_ASSIGN_OR_RETURN(bool stored, blobs_.PutSnapshotIf(note, gen, sealed));
  // The replayed document is handed over even if another snapshot took the slot first; for a cut
  // note `replayed` is left untouched.
  if (replayed != nullptr && !cut) *replayed = std::move(state.doc);
  // The record did not reach the slot, so its changes must not be entered in the graph as covered.
  if (!stored) return {};
  graph_.RecordCovered(note, metas);
  if (!cut) NoteCutHash(note, false, {});
  return {};
}

int64_t DocStore::UncoveredBytes(const NoteGraph& graph, const NoteID& note) {
  std::map<Hash32, int64_t> sizes = blobs_.ChunkSizes(note);
  int64_t sum = 0;
  for (const auto& [h, d] : graph.deps) {
    if (graph.covered.count(h)) continue;
    // A change with no listed size adds nothing to the sum.
    if (auto it = sizes.find(h); it != sizes.end()) sum += it->second;
  }
  return sum;
}

base::Result<bool> DocStore::MaybeSnapshot(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, GraphWithCovered(note));
  int64_t uncovered = 0;
  for (const auto& [h, d] : g.deps) uncovered += g.covered.count(h) ? 0 : 1;
  // Reaching either threshold is enough: a few large changes can call for a snapshot by bytes
  // while their number is still low.
  if (uncovered < kSnapshotChangeThreshold && UncoveredBytes(g, note) < kSnapshotByteThreshold) {
    return false;
  }
  auto done = Snapshot(note);
  if (done.ok()) return true;
  // A history with gaps means no snapshot for now rather than an error, so callers see false.
  if (base::Is(done.error(), ErrPartialHistory)) return false;
  return done.error();
}

}  // namespace tavry::vsync
