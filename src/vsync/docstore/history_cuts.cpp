// Taking up a history cut made on another device: the cut's base becomes the note's snapshot, the
// history behind it is let go into the salvage folder, and what this device wrote that the cut
// leaves out is kept until the vault puts it back on top.
#include "vsync/docstore/history_cuts.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/pending_cut.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

ChunkKey SlotKey(const NoteID& note) { return {note, Hash32{}}; }

// The key the record of a pending cut is sealed under: never one of the note's chunk keys.
ChunkKey PendingKey(const NoteID& note, const Hash32& cut) {
  return {note, base::Sha256Parts({base::Bytes("tavry/pending-cut/v1"), cut})};
}

std::set<Hash32> HashesOf(const std::vector<crdt::ChangeMeta>& metas) {
  std::set<Hash32> out;
  for (const auto& m : metas) out.insert(ToHash32(m.hash));
  return out;
}

// Every change of `arriving` is one of `local`'s or a dependency of one.
bool Covers(const SnapshotRecord& local, const SnapshotRecord& arriving) {
  std::set<Hash32> known;
  for (const auto& m : local.metas) {
    known.insert(ToHash32(m.hash));
    for (const auto& d : m.deps) known.insert(ToHash32(d));
  }
  return std::all_of(arriving.metas.begin(), arriving.metas.end(),
                     [&](const crdt::ChangeMeta& m) { return known.count(ToHash32(m.hash)) > 0; });
}

// Every change of `g` reached from `start` through dependencies inside `g`.
std::set<Hash32> Reached(const NoteGraph& g, std::vector<Hash32> start) {
  std::set<Hash32> out;
  while (!start.empty()) {
    Hash32 h = start.back();
    start.pop_back();
    auto it = g.deps.find(h);
    if (it == g.deps.end() || !out.insert(h).second) continue;
    start.insert(start.end(), it->second->begin(), it->second->end());
  }
  return out;
}

// Adds to `set` every change of `g` built on one in it, until nothing more is.
void CloseOver(const NoteGraph& g, std::set<Hash32>& set) {
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [h, deps] : g.deps) {
      if (set.count(h)) continue;
      if (std::any_of(deps->begin(), deps->end(), [&](const Hash32& d) { return set.count(d); })) {
        grew = set.insert(h).second;
      }
    }
  }
}

// The changes of `g` outside `out` that no other change outside it builds on.
Heads HeadsWithout(const NoteGraph& g, const std::set<Hash32>& out) {
  std::set<Hash32> built_on;
  for (const auto& [h, deps] : g.deps) {
    if (!out.count(h)) built_on.insert(deps->begin(), deps->end());
  }
  Heads heads;
  for (const auto& [h, deps] : g.deps) {
    if (!out.count(h) && !built_on.count(h)) heads.push_back(h);
  }
  return heads;
}

}  // namespace

base::Result<std::vector<ChunkKey>> HistoryCuts::BehindCut(
    const std::vector<crdt::ChangeMeta>& clock, const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, core_.store.GraphFor(note));
  const std::set<Hash32> inside = HashesOf(clock);
  const std::set<Hash32> after = g.DescendantsOf(inside);
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  std::vector<ChunkKey> out;
  for (const ChunkKey& k : listed) {
    if (IsZero(k.hash) || inside.count(k.hash) || after.count(k.hash)) continue;
    if (g.deps.count(k.hash)) out.push_back(k);
  }
  return out;
}

base::Result<int> HistoryCuts::LetGoBehind(const std::vector<crdt::ChangeMeta>& clock,
                                           const std::string& into, const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> behind, BehindCut(clock, note));
  return LetGoKeys(behind, into, note);
}

base::Result<int> HistoryCuts::LetGoKeys(const std::vector<ChunkKey>& behind,
                                         const std::string& into, const NoteID& note) {
  if (behind.empty()) return 0;
  std::vector<Hash32> hashes;
  for (const ChunkKey& k : behind) hashes.push_back(k.hash);
  // Recorded first: a change let go is never replayed again, whether or not it moved yet.
  TAVRY_RETURN_IF_ERROR(docs_.let_go().LetGo(hashes, true, note));
  if (cut_step_for_testing) cut_step_for_testing("let go");
  TAVRY_RETURN_IF_ERROR(core_.blobs.SetAsideChunks(behind, into));
  docs_.ForgetGraph(note);
  core_.store.Touched(note);
  return int(behind.size());
}

void HistoryCuts::LetGoBehindCut(const SnapshotRecord& cut, const NoteID& note,
                                 const std::vector<ChunkKey>* behind) {
  if (!core_.salvage_dir) return;
  const std::string into = core_.salvage_dir(note);
  if (auto gone = behind ? LetGoKeys(*behind, into, note) : LetGoBehind(cut.metas, into, note);
      !gone.ok()) {
    base::Logf("vsync: letting go of note {}'s past behind a cut: {}", ShortHex(note),
               gone.error().Text());
  }
}

std::optional<CutRestore> HistoryCuts::OwnWritingBehindCut(const SnapshotRecord& cut,
                                                           const NoteID& note) {
  std::optional<Attribution> self =
      core_.signer ? core_.signer->AttributionFor(note) : std::nullopt;
  if (!self) return std::nullopt;
  auto full = core_.store.GraphFor(note);
  if (!full.ok()) return std::nullopt;
  NoteGraph g;
  g.deps = full->deps;
  // The cut's changes and what was built on them stay in the note after the cut: none of that
  // is left behind, whoever wrote it (counted, a change kept would be put back a second time).
  // What the cut's changes stand on is behind it.
  const std::set<Hash32> cut_changes = HashesOf(cut.metas);
  std::vector<Hash32> start(cut_changes.begin(), cut_changes.end());
  for (const auto& m : cut.metas) {
    for (const auto& d : m.deps) start.push_back(ToHash32(d));
  }
  std::set<Hash32> drop = g.DescendantsOf(cut_changes);
  drop.insert(cut_changes.begin(), cut_changes.end());
  for (const Hash32& h : drop) g.deps.erase(h);
  const std::set<Hash32> behind = Reached(g, std::move(start));

  std::set<Hash32> own;
  std::map<Hash32, crdt::Bytes> own_bytes;
  ChangeSealing sealing = core_.sealing();
  for (const auto& [h, deps] : g.deps) {
    if (behind.count(h)) continue;
    const ChunkKey key{note, h};
    std::optional<crdt::Bytes> change;
    if (auto bytes = core_.blobs.Get(key); bytes.ok()) {
      base::ReaderLock keys_lock(core_.keys_mu);
      if (auto opened = OpenChange(sealing, *bytes, key);
          opened.ok() && opened->kind == kKindChange) {
        change = std::move(opened->payload);
      }
    }
    std::optional<Attribution> who = core_.authors.Get(key);
    if (!who || who->device != self->device) continue;
    bool counts = !cut.clock || !change;
    if (!counts) {
      auto origin = crdt::ChangeOrigin(*change);
      const auto& actor = origin.ok() ? origin->first.Bytes() : std::vector<uint8_t>{};
      std::string prefix(actor.begin(), actor.begin() + std::min<size_t>(actor.size(), 8));
      prefix.resize(8, '\0');
      auto seen = cut.clock->find(prefix);
      // A change whose first op the cut's document already holds is inside the cut.
      counts = !origin.ok() || seen == cut.clock->end() || seen->second < origin->second;
    }
    if (!counts) continue;
    own.insert(h);
    if (change) own_bytes.emplace(h, *std::move(change));
  }
  if (own.empty()) return std::nullopt;
  CloseOver(g, own);

  std::set<Hash32> in_snapshot;
  if (auto snap = docs_.snapshots().ReadSnapshotCut(note); snap.ok())
    in_snapshot = HashesOf(snap->record.metas);
  if (std::none_of(own.begin(), own.end(), [&](const Hash32& h) { return in_snapshot.count(h); })) {
    return RestoreByOneLoad(own, std::move(own_bytes), note);
  }
  auto had_state = core_.store.LoadStateWithout(crdt::NewActorId(), {}, note);
  if (!had_state.ok()) return std::nullopt;
  auto had = had_state->doc.Save();
  if (!had.ok()) return std::nullopt;
  CutRestore restore{*std::move(had), {}};
  // The snapshot holds some of that writing: no load can leave it out, so the note is rebuilt
  // at the heads of the rest.
  Heads heads = HeadsWithout(g, own);
  if (heads.empty()) return restore;
  auto at = docs_.versions().LoadAtHeads(heads, note);
  if (!at.ok()) return std::nullopt;
  auto saved = at->Save();
  if (!saved.ok()) return std::nullopt;
  restore.base = *std::move(saved);
  return restore;
}

std::optional<CutRestore> HistoryCuts::RestoreByOneLoad(const std::set<Hash32>& own,
                                                        std::map<Hash32, crdt::Bytes> bytes,
                                                        const NoteID& note) {
  auto without = core_.store.LoadStateWithout(crdt::NewActorId(), own, note);
  if (!without.ok()) return std::nullopt;
  auto base = without->doc.Save();
  if (!base.ok()) return std::nullopt;
  // What the note had is that state with the own writing on top: put back in memory rather than
  // loaded again. The closure over it may hold other devices' changes, read here.
  std::vector<crdt::Bytes> changes;
  {
    ChangeSealing sealing = core_.sealing();
    for (const Hash32& h : own) {
      if (auto it = bytes.find(h); it != bytes.end()) {
        changes.push_back(std::move(it->second));
        continue;
      }
      auto chunk = core_.blobs.Get({note, h});
      if (!chunk.ok()) return std::nullopt;
      base::ReaderLock keys_lock(core_.keys_mu);
      auto opened = OpenChange(sealing, *chunk, {note, h});
      if (!opened.ok() || opened->kind != kKindChange) return std::nullopt;
      changes.push_back(std::move(opened->payload));
    }
  }
  if (!without->doc.ApplyChangesOrdered(changes, {.own_document = true}).ok()) return std::nullopt;
  auto had = without->doc.Save();
  if (!had.ok()) return std::nullopt;
  return CutRestore{*std::move(had), *std::move(base)};
}

bool HistoryCuts::BuildsOnCut(const SnapshotRecord& arriving, const SnapshotRecord& current,
                              const NoteID& note) {
  std::set<Hash32> known = HashesOf(current.metas);
  const bool same = HashesOf(arriving.metas) == known;
  // What the note holds since its cut. History behind the cut does not count: a cut made apart
  // from the same past would otherwise pass for a later one, and two devices taking up the same
  // two cuts in turn would each keep the last.
  if (auto g = core_.store.GraphFor(note); g.ok()) {
    std::set<Hash32> after = g->DescendantsOf(known);
    known.insert(after.begin(), after.end());
  }
  // A cut made over what the note holds since its cut supersedes it.
  auto on_known = [&](const crdt::ChangeMeta& m) {
    if (known.count(ToHash32(m.hash))) return true;
    return !m.deps.empty() && std::all_of(m.deps.begin(), m.deps.end(), [&](const auto& d) {
      return known.count(ToHash32(d)) > 0;
    });
  };
  return !same && !arriving.metas.empty() &&
         std::all_of(arriving.metas.begin(), arriving.metas.end(), on_known);
}

bool HistoryCuts::LaterCut(const SnapshotRecord& arriving, const Hash32& arriving_hash,
                           const SnapshotRecord& current, const NoteID& note) {
  if (BuildsOnCut(arriving, current, note)) return true;
  // Cuts made apart: the lower record hash wins on every device alike. The times in a record are
  // the sender's word and decide nothing.
  CutState now = docs_.snapshots().CutStateOf(note);
  return IsZero(now.hash) || arriving_hash < now.hash;
}

bool HistoryCuts::MadeHere(const Hash32& cut, const NoteID& note) {
  std::optional<Attribution> self =
      core_.signer ? core_.signer->AttributionFor(note) : std::nullopt;
  auto opened = docs_.history().OpenChunk({note, cut});
  if (!self || !opened.ok() || opened->kind != kKindSnapshot) return false;
  auto env = DecodeEnvelope(opened->payload);
  return env.ok() && env->attribution.device == self->device;
}

std::optional<CutRestore> HistoryCuts::WritingOfDisplacedCut(const Hash32& displaced,
                                                             const NoteID& note) {
  // The writing this device cut into its own base is in no change of its own; the note as it
  // stands holds it. No base the two cuts share is kept here, so none is given: what the note
  // holds that the winning cut lacks is what goes back.
  if (!MadeHere(displaced, note)) return std::nullopt;
  auto state = core_.store.LoadStateWithout(crdt::NewActorId(), {}, note);
  if (!state.ok()) return std::nullopt;
  auto had = state->doc.Save();
  if (!had.ok()) return std::nullopt;
  return CutRestore{*std::move(had), {}};
}

base::Result<std::vector<uint8_t>> HistoryCuts::SealSlot(base::ByteSpan payload,
                                                         base::ByteSpan chunk,
                                                         const ChunkKey& key) {
  const NoteID& note = key.note;
  const auto* ring = dynamic_cast<const Keyring*>(&core_.Keys());
  // The slot stays under the generations the sender sealed with, unless only a retiring master
  // opens those: a slot left there would not open once the rotation finishes.
  std::optional<Keyring::OpeningGens> gens;
  if (ring != nullptr && !chunk.empty() && !UnderRetiredGen(*ring, chunk, note)) {
    gens = ring->OpeningKeyGens(chunk, key);
  }
  if (!gens) return core_.Keys().Seal(kKindSnapshot, payload, SlotKey(note));
  return ring->SealUnder(kKindSnapshot, payload, gens->scope_gen, gens->note_gen, SlotKey(note),
                         gens->key);
}

base::Result<void> HistoryCuts::AdoptBase(const ChunkKey& key, base::ByteSpan payload,
                                          base::ByteSpan chunk) {
  const NoteID& note = key.note;
  std::vector<uint8_t> record;
  std::optional<SnapshotRecord> cut;
  if (auto env = DecodeEnvelope(payload); env.ok()) {
    record.assign(env->change.begin(), env->change.end());
    if (auto rec = DecodeSnapshotClock(record); rec.ok() && rec->cut) cut = *std::move(rec);
  } else {
    record.assign(payload.begin(), payload.end());
  }
  const Hash32 hash = base::Sha256Parts({record});
  std::unique_lock<std::mutex> taking(taking_up_cut_, std::defer_lock);
  std::optional<CutRestore> restore;
  auto current = docs_.snapshots().ReadSnapshotCut(note);
  if (cut) {
    taking.lock();
    // Taken up already: as it came, or with the local snapshot rewritten under it.
    if (current.ok() && current->record.cut &&
        (current->hash == hash || docs_.snapshots().CutStateOf(note).hash == hash)) {
      ForgetArrival(hash, note);
      return base::Ok();
    }
    restore = OwnWritingBehindCut(*cut, note);
  }
  bool under = false;
  if (current.ok()) {
    if (!cut) return base::Ok();
    under = !current->record.cut && !cut->metas.empty() && Covers(current->record, *cut);
    if (current->record.cut) {
      // The cut state is cached from the record just read.
      docs_.snapshots().NoteCutHash(note, true, current->hash);
      if (!LaterCut(*cut, hash, current->record, note)) {
        ForgetArrival(hash, note);
        return base::Ok();
      }
      // Made apart from this device's own cut, which it displaces: all the note holds of this
      // device's, behind the winning cut or not, is in the note as it stands.
      if (!BuildsOnCut(*cut, current->record, note)) {
        if (auto mine = WritingOfDisplacedCut(current->hash, note)) restore = std::move(mine);
      }
    }
  }
  if (cut) {
    // A cut taken up before whose writing is not put back yet keeps it owed: this one finds
    // that writing behind it already.
    std::optional<PendingCut> before = ReadPendingCut(note);
    if (before && before->restore && !restore) restore = before->restore;
    // What this device had is kept before anything of the note changes, so that a run ended
    // here puts it back after the next start.
    TAVRY_RETURN_IF_ERROR(KeepPendingCut({hash, true, restore}, note));
    if (cut_step_for_testing) cut_step_for_testing("kept");
    if (under) {
      // The local snapshot already holds all the cut covers: it becomes the cut, and keeps
      // what this device wrote since.
      auto taken = TakeUpUnder(*cut, hash, restore, note);
      if (!taken.ok()) {
        if (before && before->worked_out) {
          (void)KeepPendingCut(*before, note);
        } else {
          DropPendingCut(note);
        }
      }
      return taken;
    }
  }
  // Found while the note's graph is cached: which stored changes are behind the cut does not
  // depend on the snapshot slot about to change.
  base::Result<std::vector<ChunkKey>> behind =
      cut && core_.salvage_dir ? BehindCut(cut->metas, note) : std::vector<ChunkKey>{};
  {
    base::ReaderLock keys_lock(core_.keys_mu);
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealSlot(payload, chunk, key));
    TAVRY_RETURN_IF_ERROR(core_.blobs.PutSnapshot(note, sealed));
  }
  if (cut_step_for_testing) cut_step_for_testing("slot");
  docs_.snapshots().NoteCutHash(note, cut.has_value(), hash);
  docs_.ForgetGraph(note);
  if (!cut) return base::Ok();
  LetGoBehindCut(*cut, note, behind.ok() ? &*behind : nullptr);
  base::MutexLock lock(took_up_mu_);
  took_up_[note] = std::move(restore);
  return base::Ok();
}

TakenUpCuts HistoryCuts::TakeUpCuts() {
  base::MutexLock lock(took_up_mu_);
  TakenUpCuts out;
  out.swap(took_up_);
  return out;
}

void HistoryCuts::RestoredAfterCut(const std::optional<CutRestore>& restore, const NoteID& note) {
  std::lock_guard taking(taking_up_cut_);
  // A later cut may have recorded what it owes meanwhile: only the record put back goes.
  if (auto p = ReadPendingCut(note); !p || !p->worked_out || p->restore == restore) {
    DropPendingCut(note);
  }
}

void HistoryCuts::ArrivingCut(base::ByteSpan record, const NoteID& note) {
  auto rec = DecodeSnapshot(record, false);
  if (!rec.ok() || !rec->cut || core_.fs.Stat(PendingCutPath(note)).ok()) return;
  if (auto kept = KeepPendingCut({base::Sha256Parts({record}), false, std::nullopt}, note);
      !kept.ok()) {
    base::Logf("vsync: keeping the arrival of note {}'s cut: {}", ShortHex(note),
               kept.error().Text());
  }
  if (cut_step_for_testing) cut_step_for_testing("arriving");
}

void HistoryCuts::ResumeCuts() {
  auto names = core_.fs.ReadDir(core_.blobs.root() + "/cuts");
  if (!names.ok()) return;
  for (const DirEntry& e : *names) {
    std::optional<NoteID> note = ParseNoteIDHex(e.name);
    if (!note) continue;
    std::optional<PendingCut> p = ReadPendingCut(*note);
    if (!p) {
      DropPendingCut(*note);
      continue;
    }
    auto current = docs_.snapshots().ReadSnapshotCut(*note);
    if (current.ok() && current->record.cut && p->worked_out &&
        (current->hash == p->hash || RewrittenUnder(current->record, p->hash, *note))) {
      docs_.snapshots().NoteCutHash(*note, true, p->hash);
      LetGoBehindCut(current->record, *note);
      base::MutexLock lock(took_up_mu_);
      took_up_[*note] = p->restore;
      continue;
    }
    // The base arrived but was not taken up: it is taken up now, from scratch.
    const ChunkKey base_key{*note, p->hash};
    auto opened = docs_.history().OpenChunk(base_key);
    if (!opened.ok() || opened->kind != kKindSnapshot) {
      DropPendingCut(*note);
      continue;
    }
    if (auto adopted = AdoptBase(base_key, opened->payload); !adopted.ok()) {
      base::Logf("vsync: adopting the base of note {}: {}", ShortHex(*note),
                 adopted.error().Text());
    }
    core_.store.Touched(*note);
  }
}

bool HistoryCuts::RewrittenUnder(const SnapshotRecord& slot, const Hash32& cut,
                                 const NoteID& note) {
  auto opened = docs_.history().OpenChunk({note, cut});
  if (!opened.ok() || opened->kind != kKindSnapshot) return false;
  auto env = DecodeEnvelope(opened->payload);
  if (!env.ok()) return false;
  auto record = DecodeSnapshot(env->change, false);
  return record.ok() && record->cut && Covers(slot, *record);
}

std::string HistoryCuts::PendingCutPath(const NoteID& note) const {
  return core_.blobs.root() + "/cuts/" + NoteHex(note);
}

base::Result<void> HistoryCuts::KeepPendingCut(const PendingCut& p, const NoteID& note) {
  PendingCutBody body{p.worked_out, p.restore.has_value(), {}, {}};
  if (p.restore) {
    body.had = p.restore->had;
    body.base = p.restore->base;
  }
  std::vector<uint8_t> sealed;
  {
    base::ReaderLock keys_lock(core_.keys_mu);
    // The note's text as it stood: kept under the vault's keys like the note itself.
    TAVRY_ASSIGN_OR_RETURN(
        sealed, core_.Keys().Seal(kKindSnapshot, EncodePendingCut(body), PendingKey(note, p.hash)));
  }
  std::string data(p.hash.begin(), p.hash.end());
  data.append(sealed.begin(), sealed.end());
  return core_.fs.ReplaceFile(PendingCutPath(note), data, 0600);
}

std::optional<HistoryCuts::PendingCut> HistoryCuts::ReadPendingCut(const NoteID& note) {
  auto data = core_.fs.ReadFile(PendingCutPath(note));
  if (!data.ok() || data->size() < 32) return std::nullopt;
  PendingCut p;
  std::copy(data->begin(), data->begin() + 32, p.hash.begin());
  base::ByteSpan sealed = base::Bytes(*data).subspan(32);
  base::ReaderLock keys_lock(core_.keys_mu);
  auto opened = core_.Keys().Open(sealed, PendingKey(note, p.hash));
  if (!opened.ok() || opened->kind != kKindSnapshot) return std::nullopt;
  std::optional<PendingCutBody> body = DecodePendingCut(opened->payload);
  if (!body) return std::nullopt;
  p.worked_out = body->worked_out;
  if (body->has_restore) p.restore = CutRestore{std::move(body->had), std::move(body->base)};
  return p;
}

void HistoryCuts::ResealPendingCuts(const ChunkSealer& open, const ChunkSealer& seal) {
  auto names = core_.fs.ReadDir(core_.blobs.root() + "/cuts");
  if (!names.ok()) return;
  for (const DirEntry& e : *names) {
    std::optional<NoteID> note = ParseNoteIDHex(e.name);
    auto data =
        note ? core_.fs.ReadFile(PendingCutPath(*note)) : base::Result<std::string>(std::string());
    if (!data.ok() || data->size() < 32) continue;
    Hash32 hash;
    std::copy(data->begin(), data->begin() + 32, hash.begin());
    const ChunkKey key = PendingKey(*note, hash);
    auto opened = open.Open(base::Bytes(*data).subspan(32), key);
    auto sealed = opened.ok() ? seal.Seal(opened->kind, opened->payload, key)
                              : base::Result<std::vector<uint8_t>>(opened.error());
    if (!sealed.ok()) {
      base::Logf("vsync: the record of note {}'s cut stays under the keys before: {}",
                 ShortHex(*note), sealed.error().Text());
      continue;
    }
    data->resize(32);
    data->append(sealed->begin(), sealed->end());
    if (auto put = core_.fs.ReplaceFile(PendingCutPath(*note), *data, 0600); !put.ok()) {
      base::Logf("vsync: resealing the record of note {}'s cut: {}", ShortHex(*note),
                 put.error().Text());
    }
  }
}

void HistoryCuts::ForgetArrival(const Hash32& hash, const NoteID& note) {
  if (auto p = ReadPendingCut(note); p && !p->worked_out && p->hash == hash) DropPendingCut(note);
}

void HistoryCuts::DropPendingCut(const NoteID& note) {
  if (core_.fs.Stat(PendingCutPath(note)).ok()) (void)core_.fs.Remove(PendingCutPath(note));
}

}  // namespace tavry::vsync
