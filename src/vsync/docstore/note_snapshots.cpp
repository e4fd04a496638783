// A note's snapshot slot: read and verified, written from the change log, and the cut state
// cached beside it.
#include "vsync/docstore/note_snapshots.h"

#include <fmt/format.h>

#include <set>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

// Seals and opens use this key. Signatures are made over another one, which carries the SHA-256 of
// the record.
ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

}  // namespace

base::Result<DecodedEnvelope> NoteSnapshots::OpenSlot(const NoteID& note,
                                                      std::vector<uint8_t>& payload) {
  auto chunk = core_.blobs.GetSnapshot(note);
  if (!chunk.ok()) return ErrNoSnapshot;
  // Counted once a chunk was fetched and before it is opened: an empty slot does not count, a
  // chunk that fails to open does.
  ++reads_;
  auto opened = core_.Keys().Open(*chunk, SlotKey(note));
  if (!opened.ok()) return base::Error::Wrap("opening snapshot: ", opened.error());
  if (opened->kind != 3) {
    return base::Error::WrapText(
        fmt::format("{}: chunk kind {}", ErrMalformedSnapshot.Text(), opened->kind),
        ErrMalformedSnapshot);
  }
  // Moved to the caller's buffer before decoding, because the envelope's views point into it;
  // decoded from `opened`, they would dangle on return.
  payload = std::move(opened->payload);
  return DecodeEnvelope(payload);
}

base::Result<SnapshotPayload> NoteSnapshots::ReadSnapshotPayload(const NoteID& note) {
  std::vector<uint8_t> payload;
  TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope env, OpenSlot(note, payload));
  // The slot key says nothing of the content, so the hash is computed from the record as read. A
  // record with one byte changed gives another key, and the signature no longer fits.
  ChunkKey signed_key{note, base::Sha256Parts({env.change})};
  // The record is copied out, since `env` only views `payload`, which ends with this call.
  SnapshotPayload out{std::vector<uint8_t>(env.change.begin(), env.change.end()), signed_key.hash};
  // A change of an unknown device is judged by the authority as it arrives; a stored snapshot
  // is believed as it reads, so a signer without a key is never let through unchecked.
  const Verifier* verifier = core_.verifier;
  // A signer without a current key is tried in turn: a recorded key settles it either way; failing
  // that, a membership document goes to the authority; whatever is left is held and refused. With
  // no verifier at all, the snapshot goes straight to VerifyEnvelope.
  if (verifier != nullptr && !verifier->SigningKey(env.attribution.device)) {
    // Revoked or left out since: it signed this while its key was good, as it was judged then,
    // and a base it made may be all that holds the note's history here.
    if (auto recorded = verifier->RecordedKey(env.attribution.device)) {
      if (!VerifyChangeSignature(*recorded, env.signature, signed_key, env.attribution)) {
        return base::Error::Wrap("snapshot signature: ", ErrBadSignature);
      }
      return out;
    }
    if (IsMembershipDoc(note)) {
      const Authorizer* authz = docs_.ingest().authorizer();
      // The membership's keys are learnt from its own documents, so until the authority that
      // judged this one on arrival is here, it reads as it stands and is judged again after.
      if (authz == nullptr) {
        // Held although the read succeeds, so ReleaseKnownSigners keeps retrying it until it reads
        // without the provisional mark.
        Hold(note, env.attribution.device);
        out.provisional = true;
        return out;
      }
      if (BelievedAsArrived(*authz, env, note, signed_key.hash)) return out;
    }
    Hold(note, env.attribution.device);
    return base::Error::WrapText(
        fmt::format("snapshot signature: {}: device {}", ErrSnapshotSignerUnknown.Text(),
                    ShortHex(env.attribution.device)),
        ErrSnapshotSignerUnknown);
  }
  if (auto ok = VerifyEnvelope(verifier, env.signature, signed_key, env.attribution); !ok.ok()) {
    return base::Error::Wrap("snapshot signature: ", ok.error());
  }
  return out;
}

// An approval is remembered by record hash, so a replaced snapshot is asked about afresh. A
// refusal is not remembered and is asked again at the next read.
bool NoteSnapshots::BelievedAsArrived(const Authorizer& authz, const DecodedEnvelope& env,
                                      const NoteID& note, const Hash32& record_hash) {
  {
    base::MutexLock lock(mu_);
    if (auto it = believed_.find(note); it != believed_.end() && it->second == record_hash) {
      return true;
    }
  }
  // Asked with no lock held: the authority reads the membership documents through this store.
  std::optional<Verdict> v =
      authz.MayKeepStoredBase(SlotKey(note), env.attribution, env.signature, env.change);
  // Asked only when the first question got no answer; a refusal there stands. No answer to either
  // counts as a refusal.
  if (!v) {
    v = authz.MayAdoptUnpublishedBase(SlotKey(note), env.attribution, env.signature, env.change);
  }
  if (v != Verdict::kAllow) return false;
  base::MutexLock lock(mu_);
  believed_[note] = record_hash;
  return true;
}

void NoteSnapshots::Hold(const NoteID& note, const DeviceID& device) {
  {
    base::MutexLock lock(mu_);
    // A note already held returns here, so repeated reads do not repeat the log line. Once
    // released, a later hold logs again.
    if (!held_.insert(note).second) return;
  }
  base::Logf("vsync: {}: its snapshot is held until the key of device {} is known",
             DescribeNote(note), ShortHex(device));
}

std::vector<NoteID> NoteSnapshots::ReleaseKnownSigners() {
  std::vector<NoteID> held;
  {
    base::MutexLock lock(mu_);
    // Copied so that the reads below run without mu_, which ReadSnapshotPayload takes itself in
    // Hold and BelievedAsArrived.
    held.assign(held_.begin(), held_.end());
  }
  std::vector<NoteID> released;
  for (const NoteID& note : held) {
    auto read = ReadSnapshotPayload(note);
    // A note is released once its read is settled: it verified, or it failed for a reason other
    // than an unknown signer, such as a bad signature or a slot now empty. A provisional read
    // stays held.
    if (read.ok() ? !read->provisional : !base::Is(read.error(), ErrSnapshotSignerUnknown)) {
      released.push_back(note);
    }
  }
  {
    base::MutexLock lock(mu_);
    for (const NoteID& note : released) held_.erase(note);
  }
  if (!released.empty()) {
    base::Logf("vsync: {} held snapshot(s) are read again: their signers' keys are known",
               released.size());
  }
  return released;
}

// Goes through OpenSlot alone, so it answers for a held snapshot too, where ReadSnapshotCut would
// fail on the signer.
base::Result<std::vector<crdt::ChangeMeta>> NoteSnapshots::ClaimedCover(const NoteID& note) {
  std::vector<uint8_t> payload;
  TAVRY_ASSIGN_OR_RETURN(DecodedEnvelope env, OpenSlot(note, payload));
  TAVRY_ASSIGN_OR_RETURN(SnapshotRecord record, DecodeSnapshot(env.change, false));
  return std::move(record.metas);
}

base::Result<SnapshotRead> NoteSnapshots::ReadSnapshotCut(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(SnapshotPayload payload, ReadSnapshotPayload(note));
  SnapshotRead out;
  TAVRY_ASSIGN_OR_RETURN(out.record, DecodeSnapshot(payload.record, false));
  out.hash = payload.hash;
  out.provisional = payload.provisional;
  return out;
}

// A cut noted with a zero hash keeps the hash recorded before, if there is one; a note that is no
// cut loses it.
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
    // What this run has already learnt, including "not a cut", wins over the state kept from an
    // earlier one.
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
  // A held snapshot may well be a cut: nothing is known of it until its signer is.
  if (!read.ok() && base::Is(read.error(), ErrSnapshotSignerUnknown)) return false;
  bool cut = read.ok() && read->record.cut;
  // A note without a snapshot is remembered as not cut as well, until NoteCutHash or ForgetCut
  // changes that.
  NoteCutHash(note, cut, read.ok() ? read->hash : Hash32{});
  return cut;
}

// Answers from the cache and never reads the slot. `cut` means something only when `known` is set,
// and a known cut may still have a zero hash.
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
  // Cleared before signing, because the signature covers the attribution: the one signed and the
  // one encoded beside it must be the same.
  who->prov = {};
  ChunkKey signed_key{note, base::Sha256Parts({record})};
  Signature sig = core_.signer->Sign(EnvelopeMessage(signed_key, *who), note);
  return core_.Keys().Seal(3, EncodeEnvelope(sig, record, *who), SlotKey(note));
}

// Replaces the snapshot unconditionally, without the generation and coverage checks of
// WriteSnapshot, so the caller answers for what `record` covers.
base::Result<void> NoteSnapshots::PutSnapshotRecord(const NoteID& note, base::ByteSpan record) {
  base::ReaderLock keys_lock(core_.keys_mu);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSnapshot(record, note));
  TAVRY_RETURN_IF_ERROR(core_.blobs.PutSnapshot(note, sealed));
  // The cached graph and cut state describe the snapshot just replaced. A failed put returns
  // earlier and leaves them, as they still fit.
  docs_.ForgetGraph(note);
  ForgetCut(note);
  return {};
}

base::Result<void> NoteSnapshots::WriteSnapshot(std::optional<crdt::Doc>* replayed,
                                                const NoteID& note) {
  // Taken before anything is read, so that PutSnapshotIf can refuse the write if the slot changed
  // during the replay. Taken later, it would let an older replay overwrite a newer snapshot.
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
    auto current = ReadSnapshotCut(note);
    // A held snapshot may cover what the log does not: nothing is written over it.
    if (!current.ok() && base::Is(current.error(), ErrSnapshotSignerUnknown)) {
      return base::Error::WrapText(ErrPartialHistory.Text() + ": " + current.error().Text(),
                                   ErrPartialHistory);
    }
    // A note with no snapshot yet, or one that lists no changes, has nothing to lose and goes on
    // to the write.
    if (current.ok() && !current->record.metas.empty()) {
      std::set<crdt::ChangeHash> have;
      for (const auto& m : metas) have.insert(m.hash);
      // Each change the old snapshot covers must be in the replay. If it covers a, b and c and the
      // log gives a, c and d, then b would be lost, so the write is refused; a log of a, b, c and
      // d passes.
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
  // Taken only now, so the long replay does not hold up a key change, and kept until the chunk is
  // stored.
  base::ReaderLock keys_lock(core_.keys_mu);
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSnapshot(record, note));
  TAVRY_ASSIGN_OR_RETURN(bool stored, core_.blobs.PutSnapshotIf(note, gen, sealed));
  // Handed over even if the store below was refused: the replay of the log is good either way.
  if (replayed != nullptr && !cut) *replayed = std::move(state.doc);
  // Another snapshot got there first, which is no error. The covered changes and the cut state are
  // left alone, since they would describe a record that is not in the slot.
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
    // A change without a stored chunk adds nothing. With a covered, b of 300 bytes, c of 200 and d
    // without a chunk, the sum is 500.
    if (auto it = sizes.find(h); it != sizes.end()) sum += it->second;
  }
  return sum;
}

base::Result<bool> NoteSnapshots::MaybeSnapshot(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, docs_.GraphWithCovered(note));
  int64_t uncovered = 0;
  for (const auto& [h, d] : g.deps) uncovered += g.covered.count(h) ? 0 : 1;
  // Reaching either threshold is enough. The chunk sizes are looked up only when the count alone
  // falls short.
  if (uncovered < kSnapshotChangeThreshold && UncoveredBytes(g, note) < kSnapshotByteThreshold) {
    return false;
  }
  auto done = Snapshot(note);
  if (done.ok()) return true;
  // A log that cannot stand in for the snapshot is no failure for the caller: the old snapshot
  // stays and nothing was written.
  if (base::Is(done.error(), ErrPartialHistory)) return false;
  return done.error();
}

}  // namespace tavry::vsync
