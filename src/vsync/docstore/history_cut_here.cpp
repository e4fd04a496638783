// Cutting a note's history on this device: the note's present state becomes a base flagged as a
// cut, stored as a chunk and in the snapshot slot, and everything it stored before goes into the
// set-aside folder and is let go.
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/mutex.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/remint.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/history_cuts.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kCutMessage = "history cut here";

using DocHeads = std::vector<crdt::ChangeHash>;

bool Among(const crdt::ChangeHash& h, const DocHeads& list) {
  return std::find(list.begin(), list.end(), h) != list.end();
}

// A base stands for the changes of `doc`: each hangs from the heads the cut was made at.
std::vector<crdt::ChangeMeta> FreshClock(const crdt::Doc& fresh, const DocHeads& cut_heads) {
  std::vector<crdt::ChangeMeta> clock = fresh.ChangeMetadata();
  for (crdt::ChangeMeta& m : clock) {
    m.message = kCutMessage;
    m.deps = cut_heads;
  }
  return clock;
}

// The base keeps the note's whole history: it stands for the cut-heads themselves; a head the
// check added hangs from the heads it was written on.
std::vector<crdt::ChangeMeta> KeptClock(const crdt::Doc& doc, const DocHeads& before,
                                        const DocHeads& cut_heads) {
  std::map<crdt::ChangeHash, int64_t> times;
  for (const crdt::ChangeMeta& m : doc.ChangeMetadata()) times[m.hash] = m.time;
  std::vector<crdt::ChangeMeta> clock;
  for (const crdt::ChangeHash& h : cut_heads) {
    auto t = times.find(h);
    clock.push_back({h, t == times.end() ? 0 : t->second, std::string(kCutMessage),
                     Among(h, before) ? DocHeads{} : before});
  }
  return clock;
}

// The note's present state without its history, marked deleted when the note is; none for a
// note that is not reminted.
base::Result<std::optional<crdt::Doc>> RemintNote(const crdt::Doc& doc) {
  // A whiteboard kept as document elements keeps its history inside the base.
  if (notedoc::HasCanvas(doc)) return std::optional<crdt::Doc>();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc fresh, notedoc::Remint(crdt::NewActorId(), doc));
  if (int64_t deleted = notedoc::DeletedAt(doc); deleted > 0) notedoc::Tombstone(fresh, deleted);
  return std::optional<crdt::Doc>(std::move(fresh));
}

}  // namespace

base::Result<std::vector<uint8_t>> HistoryCuts::SignBase(base::ByteSpan record, const Hash32& hash,
                                                         const NoteID& note) {
  std::optional<Attribution> who = core_.signer ? core_.signer->AttributionFor(note) : std::nullopt;
  if (!who) return ErrNoIdentity;
  who->prov = {};
  Signature sig = core_.signer->Sign(EnvelopeMessage({note, hash}, *who), note);
  return EncodeEnvelope(sig, record, *who);
}

base::Result<HistoryCuts::SealedCut> HistoryCuts::SealCut(base::ByteSpan record, const Hash32& hash,
                                                          const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(const std::vector<uint8_t> envelope, SignBase(record, hash, note));
  SealedCut out;
  TAVRY_ASSIGN_OR_RETURN(out.chunk, core_.Keys().Seal(kKindSnapshot, envelope, {note, hash}));
  TAVRY_ASSIGN_OR_RETURN(out.slot, core_.Keys().Seal(kKindSnapshot, envelope, {note, Hash32{}}));
  return out;
}

base::Result<HistoryCuts::CutResult> HistoryCuts::CutHistory(
    const NoteID& note, const std::string& into,
    const std::function<base::Result<void>(crdt::Doc&)>& check) {
  if (IsReserved(note)) {
    return base::Error::WrapText(fmt::format("{}: {} is a document whose history is its authority",
                                             ErrNotMine.Text(), NoteHex(note)),
                                 ErrNotMine);
  }
  std::unique_lock cutting(cutting_);
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, docs_.LoadState(crdt::NewActorId(), note));
  crdt::Doc& doc = state.doc;
  const DocHeads before = doc.Heads();
  if (check) TAVRY_RETURN_IF_ERROR(check(doc));
  if (doc.Heads().empty()) {
    return base::Error::New(fmt::format("vsync: note {} has no history to cut", NoteHex(note)));
  }
  const DocHeads cut_heads = doc.Heads();
  SnapshotClock ops;
  for (const auto& [actor, counter] : doc.OpClock()) ops[actor] = counter;
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::Doc> fresh, RemintNote(doc));
  crdt::Doc& saving = fresh ? *fresh : doc;
  const DocHeads new_heads = saving.Heads();
  const std::vector<crdt::ChangeMeta> clock =
      fresh ? FreshClock(*fresh, cut_heads) : KeptClock(doc, before, cut_heads);
  TAVRY_ASSIGN_OR_RETURN(crdt::Bytes saved, saving.Save());
  const std::vector<uint8_t> record =
      EncodeSnapshotClock(clock, saved, true, ops.empty() ? std::nullopt : std::optional(ops));
  const Hash32 hash = base::Sha256Parts({record});
  TAVRY_ASSIGN_OR_RETURN(std::vector<Hash32> let_go, LetGoList(new_heads, note));
  std::vector<std::pair<ChunkKey, std::vector<uint8_t>>> kept;
  for (const crdt::ChangeHash& h : new_heads) {
    const ChunkKey k{note, ToHash32(h)};
    if (std::find(let_go.begin(), let_go.end(), k.hash) != let_go.end()) continue;
    if (auto bytes = core_.blobs.Get(k); bytes.ok()) kept.emplace_back(k, *std::move(bytes));
  }
  // Sealed for both places before anything changes: a device without an identity cuts nothing.
  // The ring stays until the base is stored.
  base::ReaderLock keys_lock(core_.keys_mu);
  TAVRY_ASSIGN_OR_RETURN(SealedCut sealed, SealCut(record, hash, note));
  if (auto aside = docs_.whole_notes().SetAsideNote(note, into); !aside.ok()) {
    // Whatever moved is taken back; a note whose chunks did not move stands as it was.
    auto left = core_.blobs.List(note);
    if (left.ok() && left->empty()) return TakeBack(aside.error(), into, note);
    return aside.error();
  }
  if (auto stored = StoreCut(kept, sealed, hash, note); !stored.ok()) {
    (void)core_.blobs.DeleteNote(note);
    return TakeBack(stored.error(), into, note);
  }
  docs_.snapshots().NoteCutHash(note, true, hash);
  docs_.ForgetGraph(note);
  core_.store.Touched(note);
  TAVRY_RETURN_IF_ERROR(docs_.let_go().LetGo(let_go, true, note));
  return CutResult{ToHashes(new_heads), hash};
}

base::Error HistoryCuts::TakeBack(const base::Error& failed, const std::string& from,
                                  const NoteID& note) {
  auto back = docs_.whole_notes().ReadmitNote(note, from);
  if (back.ok()) return failed;
  return base::Error::WrapText(failed.Text() + "; taking the note back: " + back.error().Text(),
                               failed);
}

base::Result<std::vector<Hash32>> HistoryCuts::LetGoList(const std::vector<crdt::ChangeHash>& keep,
                                                         const NoteID& note) {
  std::vector<Hash32> out = docs_.thinning().HistoryHoles(note);
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  for (const ChunkKey& k : listed) {
    if (!IsZero(k.hash) && !Among(ToChangeHash(k.hash), keep)) out.push_back(k.hash);
  }
  return out;
}

base::Result<void> HistoryCuts::StoreCut(
    const std::vector<std::pair<ChunkKey, std::vector<uint8_t>>>& kept, const SealedCut& sealed,
    const Hash32& hash, const NoteID& note) {
  for (const auto& [key, bytes] : kept) TAVRY_RETURN_IF_ERROR(core_.blobs.Put(key, bytes));
  TAVRY_RETURN_IF_ERROR(core_.blobs.Put({note, hash}, sealed.chunk));
  TAVRY_RETURN_IF_ERROR(core_.blobs.SyncPack(note));
  return core_.blobs.PutSnapshot(note, sealed.slot);
}

base::Result<int> HistoryCuts::LetGoBehindOwnCut(const std::string& into, const NoteID& note) {
  if (!docs_.snapshots().SnapshotIsCut(note)) return 0;
  TAVRY_ASSIGN_OR_RETURN(SnapshotRead snap, docs_.snapshots().ReadSnapshotCut(note));
  return LetGoBehind(snap.record.metas, into, note);
}

int HistoryCuts::HistoryBehindCut(const NoteID& note) {
  if (!docs_.snapshots().SnapshotIsCut(note)) return 0;
  auto snap = docs_.snapshots().ReadSnapshotCut(note);
  if (!snap.ok()) return 0;
  auto behind = BehindCut(snap->record.metas, note);
  return behind.ok() ? int(behind->size()) : 0;
}

std::optional<Hash32> HistoryCuts::CutBase(const NoteID& note) {
  if (!docs_.snapshots().SnapshotIsCut(note)) return std::nullopt;
  const Hash32 hash = docs_.snapshots().CutStateOf(note).hash;
  if (IsZero(hash)) return std::nullopt;
  return hash;
}

int64_t HistoryCuts::SnapshotWeight(const NoteID& note) {
  auto slot = core_.blobs.GetSnapshot(note);
  return slot.ok() ? int64_t(slot->size()) : 0;
}

}  // namespace tavry::vsync
