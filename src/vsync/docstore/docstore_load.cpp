#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

// A load applies the stored changes this many stored bytes at a time. A change's ops decoded take
// a hundred times and more what it stores (its text compressed), so a long note's changes all
// decoded at once held gigabytes; a small bound keeps each batch to a change or two of pasted text
// while thousands of keystroke edits still go in a few hundred at a time, no slower.
constexpr size_t kApplyBatchBytes = size_t{64} << 10;

// Positions in `kept`, each after the kept changes it names; a change caught in a cycle is left
// out.
std::vector<size_t> DependencyOrder(const std::vector<std::pair<size_t, crdt::ChangeMeta>>& kept) {
  std::map<crdt::ChangeHash, size_t> at;
  for (size_t i = 0; i < kept.size(); ++i) at.emplace(kept[i].second.hash, i);
  std::vector<size_t> waiting(kept.size(), 0);
  std::vector<std::vector<size_t>> children(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    for (const auto& d : kept[i].second.deps) {
      if (auto it = at.find(d); it != at.end() && it->second != i) {
        ++waiting[i];
        children[it->second].push_back(i);
      }
    }
  }
  std::vector<size_t> ready;
  for (size_t i = kept.size(); i-- > 0;) {
    if (waiting[i] == 0) ready.push_back(i);
  }
  std::vector<size_t> out;
  out.reserve(kept.size());
  while (!ready.empty()) {
    size_t i = ready.back();
    ready.pop_back();
    for (size_t c : children[i]) {
      if (--waiting[c] == 0) ready.push_back(c);
    }
    out.push_back(i);
  }
  return out;
}

// The metas of the kept changes the document now holds, each after the kept changes it names.
std::vector<crdt::ChangeMeta> CausalOrder(std::vector<std::pair<size_t, crdt::ChangeMeta>>& kept,
                                          const std::vector<size_t>& order, const crdt::Doc& doc) {
  std::vector<crdt::ChangeMeta> out;
  out.reserve(order.size());
  for (size_t i : order) {
    if (doc.HasChangeHash(kept[i].second.hash)) out.push_back(std::move(kept[i].second));
  }
  return out;
}

}  // namespace

base::Result<crdt::Doc> DocStore::Load(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState s, LoadState(crdt::NewActorId(), note));
  return std::move(s.doc);
}

base::Result<crdt::Doc> DocStore::LoadLogOnly(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState s, LoadFull(note));
  return std::move(s.doc);
}

base::Result<LoadedState> DocStore::LoadState(const crdt::ActorId& actor, const NoteID& note) {
  if (!IsReserved(note)) return LoadStateWithout(actor, {}, note);
  uint64_t rev = Revision(note);
  {
    base::MutexLock lock(reserved_mu_);
    if (auto it = reserved_.find(note); it != reserved_.end() && it->second.rev == rev) {
      return LoadedState{it->second.doc->ForkWithActorId(actor), it->second.meta, {}};
    }
  }
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, LoadStateWithout(actor, {}, note));
  // Chunks under a key not here yet open once it arrives, which changes no revision: a load
  // without them is not kept, so the next read takes them in.
  if (!state.damage.foreign.empty()) return state;
  auto copy = std::make_shared<crdt::Doc>(state.doc.ForkWithActorId(crdt::NewActorId()));
  base::MutexLock lock(reserved_mu_);
  // A load that began before a commit may end after a later load: it never replaces the newer
  // copy, which a reader that took the newer revision would otherwise be given.
  if (auto it = reserved_.find(note); it == reserved_.end() || it->second.rev <= rev) {
    reserved_[note] = {rev, std::move(copy), state.metas};
  }
  return state;
}

base::Result<std::shared_ptr<const crdt::Doc>> DocStore::Peek(const NoteID& note) {
  if (IsReserved(note)) {
    uint64_t rev = Revision(note);
    {
      base::MutexLock lock(reserved_mu_);
      if (auto it = reserved_.find(note); it != reserved_.end() && it->second.rev == rev) {
        return std::shared_ptr<const crdt::Doc>(it->second.doc);
      }
    }
    TAVRY_ASSIGN_OR_RETURN(LoadedState state, LoadState(crdt::NewActorId(), note));
    // The shared copy only when it is at least as new as the revision taken above: a caller keys
    // what it reads by the revision it took first, and an older load may have landed there
    // meanwhile.
    base::MutexLock lock(reserved_mu_);
    if (auto it = reserved_.find(note); it != reserved_.end() && it->second.rev >= rev) {
      return std::shared_ptr<const crdt::Doc>(it->second.doc);
    }
    return std::shared_ptr<const crdt::Doc>(std::make_shared<crdt::Doc>(std::move(state.doc)));
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, Load(note));
  return std::shared_ptr<const crdt::Doc>(std::make_shared<crdt::Doc>(std::move(doc)));
}

base::Result<LoadedState> DocStore::LoadStateWithout(const crdt::ActorId& actor,
                                                     const std::set<Hash32>& leave_out,
                                                     const NoteID& note) {
  ++loads_;
  std::optional<crdt::Doc> start;
  SnapshotRecord snap;
  bool held = false;
  if (auto read = snapshots_.ReadSnapshotCut(note); !read.ok()) {
    if (base::Is(read.error(), ErrSnapshotSignerUnknown)) {
      TAVRY_RETURN_IF_ERROR(LoadBesideHeldSnapshot(read.error(), note));
      held = true;
    } else if (!base::Is(read.error(), ErrNoSnapshot)) {
      NoteSnapshotFailure(read.error(), note);
    }
  } else if (auto doc = crdt::Doc::LoadWithActorId(read->record.document, actor, kOwnLoad);
             !doc.ok()) {
    NoteSnapshotFailure(base::Error::Wrap("loading snapshot: ", doc.error()), note);
  } else {
    held = read->provisional;
    start = std::move(*doc);
    snap = std::move(read->record);
    if (snap.cut) snapshots_.NoteCutHash(note, true, read->hash);
  }
  std::set<Hash32> skip(leave_out.begin(), leave_out.end());
  std::set<Hash32> covered;
  for (const auto& m : snap.metas) covered.insert(ToHash32(m.hash));
  skip.insert(covered.begin(), covered.end());
  bool cut = start && !covered.empty() && snap.cut;
  if (!start) start = crdt::Doc::NewWithActorId(actor);
  TAVRY_ASSIGN_OR_RETURN(LoadedState out,
                         ApplyStored(*std::move(start), std::move(snap.metas), skip, note, cut));
  // Counted as left out: such a load is not kept, and no snapshot of it replaces the held one
  // (nor of a provisional read, which is verified once the membership speaks).
  if (held) out.damage.foreign.push_back(ChunkKey{note, Hash32{}});
  return out;
}

base::Result<void> DocStore::LoadBesideHeldSnapshot(const base::Error& err, const NoteID& note) {
  // What the snapshot claims is not believed; it only says whether the stored changes hold
  // everything it would bring. A claim of less than it holds loses nothing here either: the
  // note then reads as its stored changes make it, as it would without any snapshot.
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
  std::set<Hash32> stored;
  for (const ChunkKey& k : listed) {
    if (!IsZero(k.hash)) stored.insert(k.hash);
  }
  size_t missing = 0;
  auto claimed = snapshots_.ClaimedCover(note);
  if (!claimed.ok()) return base::Error::Wrap(err.Text() + ": ", claimed.error());
  for (const crdt::ChangeMeta& m : *claimed) missing += stored.count(ToHash32(m.hash)) ? 0 : 1;
  if (auto graph = GraphFor(note); graph.ok()) {
    for (const auto& [h, list] : graph->deps) {
      if (!stored.count(h)) continue;
      for (const Hash32& d : *list) missing += stored.count(d) ? 0 : 1;
    }
  }
  if (missing > 0) {
    return base::Error::WrapText(
        fmt::format("{}: it covers {} change(s) not stored here", err.Text(), missing),
        ErrSnapshotSignerUnknown);
  }
  return base::Ok();
}

base::Result<LoadedState> DocStore::LoadFull(const NoteID& note) {
  return ApplyStored(crdt::Doc::New(), {}, {}, note, false);
}

base::Result<DocStore::Chunks> DocStore::ReadChangesKeyed(const std::set<Hash32>& skip,
                                                          const NoteID& note, LoadDamage& damage) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
  std::vector<ChunkKey> keys;
  for (const ChunkKey& k : listed) {
    if (!IsZero(k.hash) && !skip.count(k.hash)) keys.push_back(k);
  }
  TAVRY_ASSIGN_OR_RETURN(auto batch, blobs_.GetMany(note, keys));
  Chunks out;
  ChangeSealing s = Sealing();
  base::ReaderLock keys_lock(keys_mu_);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::vector<uint8_t> bytes = i < batch.size() ? std::move(batch[i]) : std::vector<uint8_t>{};
    if (bytes.empty()) {
      auto got = blobs_.Get(keys[i]);
      if (!got.ok()) {
        if (!base::Is(got.error(), ErrChunkNotFound)) damage.unreadable.push_back(keys[i]);
        continue;
      }
      bytes = std::move(*got);
    }
    auto opened = OpenChange(s, bytes, keys[i]);
    if (!opened.ok()) {
      bool foreign = base::Is(opened.error(), ErrNoKeyForNote) ||
                     base::Is(opened.error(), ErrUnrecognizedChunk);
      (foreign ? damage.foreign : damage.unreadable).push_back(keys[i]);
      continue;
    }
    if (opened->kind != 1 && opened->kind != 2) continue;
    out.changes.push_back(std::move(opened->payload));
    out.keys.push_back(keys[i]);
  }
  return out;
}

void DocStore::SetAside(std::vector<ChunkKey> keys, std::string_view why, const NoteID& note) {
  if (keys.empty() || !salvage_dir_) return;
  std::string dir = salvage_dir_(note) + "/" + std::string(why);
  if (keep_in_place_) {
    base::MutexLock lock(mu_);
    for (const ChunkKey& k : keys) set_aside_.push_back({k, dir, true});
    return;
  }
  if (auto moved = blobs_.SetAsideChunks(keys, dir); !moved.ok()) {
    base::Logf("vsync: {}: could not set aside {} record(s) ({}): {}", DescribeNote(note),
               keys.size(), why, moved.error().Text());
    return;
  }
  graph_.Forget(note);
  authors_.Forget(note);
  Touched(note);
  base::Logf("vsync: {}: {} record(s) set aside into {}; the document is read from the rest",
             DescribeNote(note), keys.size(), dir);
  base::MutexLock lock(mu_);
  for (const ChunkKey& k : keys) set_aside_.push_back({k, dir});
}

base::Result<LoadedState> DocStore::ApplyStored(crdt::Doc doc,
                                                std::vector<crdt::ChangeMeta> covered,
                                                const std::set<Hash32>& skip, const NoteID& note,
                                                bool cut) {
  LoadDamage damage;
  std::optional<CommitMark> mark = MarkBeforeLoad(note);
  TAVRY_ASSIGN_OR_RETURN(Chunks chunks, ReadChangesKeyed(skip, note, damage));
  crdt::ApplyOptions options{.own_document = true};
  for (const auto& m : covered) options.present.insert(m.hash);
  // Keep the changes that are what their keys name, and of those the ones whose dependencies
  // are all here: one missing or damaged change must not keep the rest of the note unreadable.
  std::vector<std::pair<size_t, crdt::ChangeMeta>> kept;
  std::set<crdt::ChangeHash> avail;
  for (size_t i = 0; i < chunks.changes.size(); ++i) {
    const ChunkKey& key = chunks.keys[i];
    if (ChangeKeyHash(chunks.changes[i]) != key.hash) {
      base::Logf("vsync: {}: chunk {} holds bytes that are not the change its key names",
                 DescribeNote(note), ShortHex(key.hash));
      damage.not_theirs.push_back(key);
      continue;
    }
    auto meta = crdt::ParseChangeHeader(chunks.changes[i]);
    if (!meta.ok()) {
      base::Logf("vsync: {}: chunk {} will not parse: {}", DescribeNote(note), ShortHex(key.hash),
                 meta.error().Text());
      return meta.error();
    }
    avail.insert(meta->hash = ToChangeHash(key.hash));
    kept.emplace_back(i, *std::move(meta));
  }
  if (cut) {
    // Stored changes older than the cut are no part of the note any more: only those that build
    // on the cut's changes are applied. Taken from the headers just read, so a chunk elsewhere in
    // the note that does not open cannot let old history back in.
    std::set<crdt::ChangeHash> inside;
    for (const auto& m : covered) inside.insert(m.hash);
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [i, meta] : kept) {
        if (inside.count(meta.hash) || meta.deps.empty()) continue;
        if (std::all_of(meta.deps.begin(), meta.deps.end(),
                        [&](const crdt::ChangeHash& d) { return inside.count(d) > 0; })) {
          grew = inside.insert(meta.hash).second || grew;
        }
      }
    }
    std::erase_if(kept, [&](const auto& entry) {
      if (inside.count(entry.second.hash)) return false;
      avail.erase(entry.second.hash);
      return true;
    });
  }
  auto held = [&](const crdt::ChangeHash& d) {
    return avail.count(d) || options.present.contains(d) || doc.HasChangeHash(d);
  };
  for (bool dropped = true; dropped;) {
    dropped = false;
    std::erase_if(kept, [&](const auto& entry) {
      if (std::all_of(entry.second.deps.begin(), entry.second.deps.end(), held)) return false;
      avail.erase(entry.second.hash);
      damage.orphaned.push_back(chunks.keys[entry.first]);
      return dropped = true;
    });
  }
  // Applied in batches of bounded bytes, dependencies first, each batch's bytes let go once it
  // is in. Changes that cannot all be ordered go in as one, so that the apply names the fault.
  const std::vector<size_t> order = DependencyOrder(kept);
  const size_t batch_bytes = order.size() == kept.size() ? kApplyBatchBytes : SIZE_MAX;
  std::vector<crdt::Bytes> apply;
  size_t held_bytes = 0;
  auto apply_held = [&]() -> base::Result<void> {
    if (apply.empty()) return base::Ok();
    TAVRY_RETURN_IF_ERROR(doc.ApplyChangesOrdered(apply, options));
    replays_ += int64_t(apply.size());
    apply.clear();
    held_bytes = 0;
    return base::Ok();
  };
  for (size_t n = 0; n < kept.size(); ++n) {
    const size_t i = kept[order.size() == kept.size() ? order[n] : n].first;
    if (held_bytes > 0 && held_bytes + chunks.changes[i].size() > batch_bytes) {
      TAVRY_RETURN_IF_ERROR(apply_held());
    }
    held_bytes += chunks.changes[i].size();
    apply.push_back(std::move(chunks.changes[i]));
  }
  TAVRY_RETURN_IF_ERROR(apply_held());
  SetAside(damage.not_theirs, "not-the-chunk", note);
  SetAside(damage.unreadable, "unreadable", note);
  if (!damage.empty()) {
    base::Logf(
        "vsync: {}: loaded without {} unreadable, {} foreign, {} misnamed and {} orphaned "
        "change(s)",
        DescribeNote(note), damage.unreadable.size(), damage.foreign.size(),
        damage.not_theirs.size(), damage.orphaned.size());
  }
  // The applied changes' metadata comes from their headers, dependencies first: asking a
  // document loaded from a snapshot for its change metadata would name every loaded change.
  std::vector<crdt::ChangeMeta> applied = CausalOrder(kept, order, doc);
  if (!covered.empty()) graph_.RecordCovered(note, covered);
  graph_.RecordMeta(note, applied);
  if (mark && damage.empty()) MarkLoaded(*std::move(mark), doc, note);
  LoadedState out{std::move(doc), std::move(covered), std::move(damage)};
  out.metas.insert(out.metas.end(), std::make_move_iterator(applied.begin()),
                   std::make_move_iterator(applied.end()));
  return out;
}

std::optional<DocStore::CommitMark> DocStore::MarkBeforeLoad(const NoteID& note) {
  auto hold = blobs_.HoldMark(note);
  if (!hold.ok()) return std::nullopt;
  std::optional<std::set<Hash32>> let_go = let_go_.LetGone(note);
  return CommitMark{{}, *hold, graph_.Serial(note), let_go ? let_go->size() : 0};
}

void DocStore::MarkLoaded(CommitMark mark, const crdt::Doc& doc, const NoteID& note) {
  mark.heads = ToHashes(doc.Heads());
  base::MutexLock lock(mu_);
  commit_marks_[note] = std::move(mark);
}

std::vector<SetAsideRecord> DocStore::SetAsideRecords() const {
  base::MutexLock lock(mu_);
  return set_aside_;
}

void DocStore::NoteSnapshotFailure(const base::Error& err, const NoteID& note) {
  base::Logf("vsync: ignoring snapshot for note {}: {} (falling back to the change log)",
             ShortHex(note), err.Text());
  if (base::Is(err, ErrNoKeyForNote)) {
    stale_.MarkStale(note);
    return;
  }
  // A snapshot may be the only base of a note whose history was cut: then the changes before it
  // exist nowhere else and deleting it would lose the note. Keep it unless the stored changes
  // form a whole history by themselves.
  bool keep = snapshots_.CutStateOf(note).cut;
  if (!keep) {
    auto g = GraphFor(note);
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
  snapshots_.NoteCutHash(note, false, {});
}

}  // namespace tavry::vsync
