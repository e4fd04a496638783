// The asset ledger of an open vault: which attachments every note named in any version this
// device could read, brought up to date note by note when a note's heads move, and written back
// into each note's own document before its old history is thinned away here.
#include <chrono>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "notedoc/assets.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/ref_text.h"
#include "reconcile/projection/projection.h"
#include "statefile/statefile.h"

namespace tavry::reconcile {

namespace {

// Reading and writing the ledger both pass this label, and the ledger test spells it out too, so
// it has to change in all of them together.
constexpr std::string_view kLedgerLabel = "state/assetledger.json";
// Versions a full reading finds in no loaded history are loaded one by one, at most this often
// in one reading: past it a note of many branches would cost a load per branch.
constexpr int kSeparateLoads = 32;
// A run of refreshes writes the file this often: a crash loses at most this much reading, and a
// whole file per note would make the first reading of a large vault quadratic.
constexpr auto kSaveEvery = std::chrono::seconds(2);

// The board is searched along with the body, so an attachment named only on a board still counts
// as named by the note.
std::vector<std::string> DigestsOf(std::string_view body,
                                   const std::optional<notedoc::Board>& board) {
  return notedoc::AssetDigestsIn(RefText(body, board ? &*board : nullptr));
}

std::vector<std::string> DigestsOf(const ContentOf& content) {
  return DigestsOf(content.body, content.board);
}

// Spaces out the writes of a run of refreshes.
class SaveClock {
 public:
  // Returning true starts the next interval. For a run begun at 0 s, calls at 0.5, 2.1, 3.0 and
  // 4.2 s give false, true, false, true.
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kSaveEvery) return false;
    last_ = now;
    return true;
  }

 private:
  // Starting at construction rather than at zero keeps the first call of a run from being due at
  // once.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Whether an entry can serve as the base for a shorter reading. Callers dereference
// HeadsFromHex(e.heads) without a check on the strength of this, so the parse test must stay.
bool Sure(const LedgerEntry& e) {
  if (e.unsure || e.heads.empty()) return false;
  return HeadsFromHex(e.heads).has_value();
}

}  // namespace

std::string AssetReleases::LedgerFile() const { return cx_.StateDir() + "/assetledger.json"; }

// The caller holds life_.mu. The first call loads the file; the empty ledger is put in place
// before reading, so a failed read leaves an empty one that later calls return without trying the
// file again.
AssetLedger& AssetReleases::LedgerLocked() {
  if (life_.ledger) return *life_.ledger;
  life_.ledger.emplace();
  auto bytes = cx_.seal->Read(LedgerFile(), kLedgerLabel);
  if (!bytes.ok()) {
    // Without the device key the file may still be good, only closed to this process. The flag
    // keeps SaveLedgerLocked from replacing it with a ledger that started empty.
    if (base::Is(bytes.error(), statefile::ErrNoDeviceKey)) life_.unreadable = true;
    return *life_.ledger;
  }
  if (auto parsed = ParseLedger(*bytes)) {
    *life_.ledger = *std::move(parsed);
  } else {
    base::Logf("[assets] the asset ledger does not parse; reading every note again: {}",
               "not a ledger object");
  }
  return *life_.ledger;
}

// The caller holds life_.mu. A write failure is logged and not returned, since the ledger in
// memory stays usable.
void AssetReleases::SaveLedgerLocked() {
  if (!life_.ledger || life_.unreadable || !cx_.seal) return;
  life_.unsaved = false;
  const std::string json = LedgerJson(*life_.ledger);
  auto written = base::MakeDirs(cx_.StateDir(), 0700);
  if (written.ok()) written = cx_.seal->Write(LedgerFile(), kLedgerLabel, json, 0600);
  if (!written.ok()) base::Logf("[assets] writing the asset ledger: {}", written.error().Text());
}

// Deleted notes in the graveyard count as owned, like those in the index. For notes that are not
// owned, an unreadable version or a failed read does not mark the ledger unsure.
bool AssetReleases::OwnsNote(const vsync::NoteID& note) {
  if (cx_.index.PathForID(note) || cx_.graveyard.Get(note)) return true;
  // Only the home scope is founded here until scopes are shared.
  return cx_.ring->ScopeOf(note) == cx_.ring->HomeScope();
}

base::Result<std::set<vsync::Hash32>> AssetReleases::HeldChanges(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> versions,
                         cx_.docs->versions().ReconstructibleVersions(note));
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::ChunkKey> keys, cx_.docs->ChunkKeysOf(note));
  // A thinned note's snapshot stands for its old changes, yet no version before the snapshot can
  // be rebuilt from it: counted as readable, they would leave the note unsure for good.
  std::set<vsync::Hash32> stored;
  for (const vsync::ChunkKey& k : keys) stored.insert(k.hash);
  std::set<vsync::Hash32> out;
  for (const vsync::Version& v : versions) {
    if (stored.contains(v.hash)) out.insert(v.hash);
  }
  return out;
}

// Moves an entry to the new heads without loading the document. With old head x and one edit y,
// the changes after x are {y}, which is the head, so the projection shows all that is new. With
// edits y then z, y is no head and may have named something since removed, so a full reading is
// needed. An empty result means exactly that, not an error.
std::optional<LedgerEntry> AssetReleases::ReadNoteAssetsQuickly(const LedgerEntry& prev,
                                                                const vsync::Heads& heads,
                                                                const vsync::NoteID& note) {
  if (!Sure(prev)) return std::nullopt;
  const vsync::Heads from = *HeadsFromHex(prev.heads);
  auto after = cx_.docs->history().ChangesAfter(from, note);
  if (!after.ok()) return std::nullopt;
  for (const auto& [change, deps] : *after) {
    if (std::find(heads.begin(), heads.end(), change) == heads.end()) return std::nullopt;
  }
  auto projection = notes_.ReadProjection(note);
  // A projection written for other heads would say nothing about the text at these.
  if (!projection.ok() || !SameHeadSet(projection->record.heads, heads)) return std::nullopt;
  for (const std::string& digest : DigestsOf(projection->body, projection->board)) {
    // A digest not seen before needs a first time and a comparison with what the document records,
    // which only the full reading provides.
    if (!prev.assets.contains(digest)) return std::nullopt;
  }
  LedgerEntry out = prev;
  out.heads = HeadsHex(heads);
  return out;
}

// Reads what the note names now and in the versions since the previous entry. The digests come
// from three places in turn: the times recorded in the document, the current content, and each
// older version that can be read.
base::Result<AssetReleases::NoteAssetsRead> AssetReleases::ReadNoteAssets(
    const LedgerEntry* prev, const vsync::NoteID& note) {
  NoteAssetsRead out;
  TAVRY_ASSIGN_OR_RETURN(out.heads, cx_.docs->HeadsOf(note));
  if (prev) {
    if (auto quick = ReadNoteAssetsQuickly(*prev, out.heads, note)) {
      out.entry = *std::move(quick);
      // A quick result leaves recorded and through unset; callers must test quick before treating
      // an empty recorded as "nothing recorded".
      out.quick = true;
      return out;
    }
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(note));
  out.recorded = notedoc::NoteAssets(doc);
  out.through = notedoc::NoteAssetsThrough(doc);
  out.entry.heads = HeadsHex(out.heads);
  vsync::Heads from;
  // An unsure entry is no base to build on: from stays empty and the reading starts from the
  // beginning of the history.
  if (prev && !prev->unsure) {
    if (auto parsed = HeadsFromHex(prev->heads)) {
      out.entry.assets = prev->assets;
      from = *std::move(parsed);
    }
  }
  const int64_t now = base::NowUnixMillis();
  // AddEarliest keeps the earlier positive time, so a digest recorded at 5000 and found again now
  // at 9000 stays at 5000.
  for (const auto& [digest, at] : out.recorded) AddEarliest(out.entry.assets, digest, at);
  TAVRY_ASSIGN_OR_RETURN(ContentOf content, ContentOfDoc(doc));
  for (const std::string& digest : DigestsOf(content)) AddEarliest(out.entry.assets, digest, now);

  TAVRY_ASSIGN_OR_RETURN(auto after, cx_.docs->history().ChangesAfter(from, note));
  std::vector<vsync::Hash32> candidates;
  for (const auto& [change, deps] : after) {
    // The current heads are left out because the content of the loaded document has just been
    // read.
    if (std::find(out.heads.begin(), out.heads.end(), change) == out.heads.end()) {
      candidates.push_back(change);
    }
  }
  TAVRY_ASSIGN_OR_RETURN(std::set<vsync::Hash32> held, HeldChanges(note));
  std::vector<vsync::Hash32> unread;
  if (!candidates.empty()) {
    // A failure here is not returned: the held versions then fall to the separate loads below.
    auto full = cx_.docs->history().LoadHistory(note);
    int loads = 0;
    for (const vsync::Hash32& change : candidates) {
      // Stays an error when the version is not held or the separate loads are used up, which sends
      // the change to unread. With 33 held versions missing from the replayed history, 32 are
      // loaded and the last one makes an owned note unsure.
      base::Result<ContentOf> then = base::ErrNotExist;
      if (held.contains(change)) {
        const crdt::ChangeHash hash = vsync::ToChangeHash(change);
        if (full.ok() && full->HasChangeHash(hash)) {
          then = ContentAt(*full, {hash});
        } else if (loads < kSeparateLoads) {
          ++loads;
          auto alone = cx_.docs->versions().LoadAtHeads({change}, note);
          then = alone.ok() ? ContentOfDoc(*alone) : base::Result<ContentOf>(alone.error());
        }
      }
      if (!then.ok()) {
        unread.push_back(change);
        continue;
      }
      for (const std::string& digest : DigestsOf(*then)) {
        AddEarliest(out.entry.assets, digest, now);
      }
    }
  }
  if (!unread.empty() && OwnsNote(note)) out.entry.unsure = AnyUnaccounted(unread, held, out, note);
  return out;
}

// True when some unread version may have named attachments that nothing accounts for. A version
// that is not held matters only in a thinned note, and there it is accounted for if the document's
// own statement reaches it.
bool AssetReleases::AnyUnaccounted(const std::vector<vsync::Hash32>& unread,
                                   const std::set<vsync::Hash32>& held, const NoteAssetsRead& read,
                                   const vsync::NoteID& note) {
  const bool thinned = cx_.docs->versions().Thinned(note);
  std::optional<vsync::NoteGraph> graph;
  for (const vsync::Hash32& change : unread) {
    // A version the store can rebuild should have been read.
    if (held.contains(change)) return true;
    if (!thinned) continue;
    // The thinned note never stated up to which heads its record is complete, so nothing vouches
    // for the versions that went.
    if (!read.through) return true;
    // Built at most once, and only when a version really has to be checked against the statement.
    if (!graph) {
      auto g = cx_.docs->GraphWithCovered(note);
      if (!g.ok()) return true;
      graph = *std::move(g);
    }
    if (!graph->CoversWith(vsync::ToHashes(*read.through), {}, change).found) return true;
  }
  return false;
}

// Brings one note's entry up to date and returns the reading, or nothing when it failed. The lock
// is released while the note is read, so the entry may change in between; the second half allows
// for that.
std::optional<AssetReleases::NoteAssetsRead> AssetReleases::RefreshNote(const vsync::NoteID& note,
                                                                        LedgerSave save) {
  const std::string key = vsync::NoteHex(note);
  std::optional<LedgerEntry> prev;
  {
    std::lock_guard guard(life_.mu);
    AssetLedger& ledger = LedgerLocked();
    if (auto it = ledger.notes.find(key); it != ledger.notes.end()) prev = it->second;
  }
  if (prev && Sure(*prev)) {
    auto heads = cx_.docs->HeadsOf(note);
    // Heads that have not moved mean nothing new to read, and the ledger is neither changed nor
    // marked for saving.
    if (heads.ok() && SameHeadSet(*heads, *HeadsFromHex(prev->heads))) {
      NoteAssetsRead same;
      same.entry = *std::move(prev);
      same.heads = *std::move(heads);
      same.quick = true;
      return same;
    }
  }
  auto read = ReadNoteAssets(prev ? &*prev : nullptr, note);
  std::lock_guard guard(life_.mu);
  AssetLedger& ledger = LedgerLocked();
  if (!read.ok()) {
    if (!OwnsNote(note)) return std::nullopt;
    // What was known is kept, but marked unsure, so that holder counts show the doubt and the next
    // refresh cannot take the short way through Sure.
    LedgerEntry kept = prev.value_or(LedgerEntry{});
    kept.unsure = true;
    ledger.notes[key] = std::move(kept);
  } else {
    // Another refresh of the note (the push's, say) may have written while this one read: the
    // times it found stay where they are earlier, or a first time would move later.
    auto it = ledger.notes.find(key);
    if (it != ledger.notes.end() && (!prev || it->second != *prev)) {
      for (const auto& [digest, at] : it->second.assets) {
        AddEarliest(read->entry.assets, digest, at);
      }
    }
    ledger.notes[key] = read->entry;
  }
  SaveLedgerLocked(save);
  if (!read.ok()) return std::nullopt;
  return *std::move(read);
}

// With any save but kNow the change is only noted, and the caller has to finish with
// SaveLedgerChanged, as RefreshNotes and RecordCommittedAssets do.
void AssetReleases::SaveLedgerLocked(LedgerSave save) {
  if (save == LedgerSave::kNow) {
    SaveLedgerLocked();
  } else {
    life_.unsaved = true;
  }
}

void AssetReleases::SaveLedgerChanged() {
  std::lock_guard guard(life_.mu);
  if (life_.unsaved) SaveLedgerLocked();
}

void AssetReleases::RefreshNotes(const std::vector<vsync::NoteID>& notes) {
  SaveClock clock;
  for (const vsync::NoteID& note : notes) {
    // Leaves the loop rather than the method, so the entries read so far are still written below.
    if (cx_.Closing()) break;
    (void)RefreshNote(note, LedgerSave::kLater);
    if (clock.Due()) SaveLedgerChanged();
  }
  SaveLedgerChanged();
}

// Tells through listed whether the store could be read. Without it a failed listing would look
// like an empty vault, and RefreshLedger would drop entries that are still needed.
std::vector<vsync::NoteID> AssetReleases::LedgerNotes(bool& listed) {
  std::vector<vsync::NoteID> out;
  auto stored = cx_.docs->Notes();
  listed = stored.ok();
  if (!listed) return out;
  for (const vsync::NoteID& note : *stored) {
    if (vsync::IsReserved(note) || cx_.purged.Contains(note) || cx_.docs->assets().AssetAt(note))
      continue;
    out.push_back(note);
  }
  return out;
}

void AssetReleases::RefreshLedger() {
  bool listed = false;
  const std::vector<vsync::NoteID> notes = LedgerNotes(listed);
  RefreshNotes(notes);
  if (!listed || cx_.Closing()) return;
  std::set<std::string> followed;
  for (const vsync::NoteID& note : notes) followed.insert(vsync::NoteHex(note));
  std::lock_guard guard(life_.mu);
  AssetLedger& ledger = LedgerLocked();
  const size_t before = ledger.notes.size();
  // An entry whose note is no longer followed goes, unless a nonzero owed value is kept under its
  // key. The refresh above has already saved its own changes, so a write follows only if something
  // was erased.
  std::erase_if(ledger.notes, [&](const auto& kv) {
    auto owed = ledger.owed.find(kv.first);
    return !followed.contains(kv.first) && (owed == ledger.owed.end() || owed->second == 0);
  });
  if (ledger.notes.size() != before) SaveLedgerLocked();
}

// The excluded strings are note ids in hex. If B alone names an attachment, excluding B removes
// that attachment from the counts altogether.
Holders AssetReleases::AssetHolders(const std::set<std::string>& excluded) {
  std::lock_guard guard(life_.mu);
  return CountHolders(LedgerLocked(), excluded);
}

std::optional<LedgerEntry> AssetReleases::LedgerEntryOf(const vsync::NoteID& note) {
  std::lock_guard guard(life_.mu);
  AssetLedger& ledger = LedgerLocked();
  auto it = ledger.notes.find(vsync::NoteHex(note));
  if (it == ledger.notes.end()) return std::nullopt;
  return it->second;
}

void AssetReleases::RecordCommittedAssets() {
  std::set<vsync::NoteID> pending;
  {
    std::lock_guard guard(life_.mu);
    // Taken out in one step, so a commit arriving during the run lands in the fresh set and waits
    // for the next call.
    pending.swap(life_.pending);
  }
  SaveClock clock;
  for (const vsync::NoteID& note : pending) {
    if (cx_.Closing()) break;
    if (clock.Due()) SaveLedgerChanged();
    if (vsync::IsReserved(note) || cx_.purged.Contains(note)) continue;
    // The stored projection gives a cheap first look: a note that names nothing now, or nothing
    // the ledger lacks, is passed over without loading its document.
    auto frame = cx_.docs->slots().Projection(note);
    if (!frame.ok()) continue;
    auto content = ProjectionContent(
        std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
    if (!content.ok()) continue;
    const std::vector<std::string> digests = DigestsOf(*content);
    if (digests.empty()) continue;
    {
      std::lock_guard guard(life_.mu);
      AssetLedger& ledger = LedgerLocked();
      auto it = ledger.notes.find(vsync::NoteHex(note));
      const bool known = it != ledger.notes.end() && !it->second.unsure &&
                         std::all_of(digests.begin(), digests.end(), [&](const std::string& d) {
                           return it->second.assets.contains(d);
                         });
      if (known) continue;
    }
    if (!OwnsNote(note)) continue;
    auto read = RefreshNote(note, LedgerSave::kLater);
    // A quick reading found no new digest and does not know what the document records, so there is
    // nothing to compare.
    if (!read || read->quick) continue;
    std::map<std::string, int64_t> missing;
    for (const auto& [digest, at] : read->entry.assets) {
      if (!read->recorded.contains(digest)) missing.emplace(digest, at);
    }
    if (missing.empty()) continue;
    std::optional<vsync::Heads> through;
    // Passing heads states that the record is complete up to them, which AnyUnaccounted later
    // relies on. An unsure reading therefore records its digests without that statement. The heads
    // are those that were read, so an edit made meanwhile is not vouched for.
    if (!read->entry.unsure) through = read->heads;
    if (auto recorded = cx_.engine->attachments().RecordAssets(missing, through, note);
        !recorded.ok()) {
      base::Logf("[assets] recording what note {} names: {}", vsync::ShortHex(note),
                 recorded.error().Text());
    }
  }
  SaveLedgerChanged();
}

// Only queues the note; the reading and recording wait for RecordCommittedAssets. Several commits
// to one note before then cost a single pass.
void AssetReleases::AssetsCommitted(const vsync::NoteID& note) {
  std::lock_guard guard(life_.mu);
  life_.pending.insert(note);
}

// Must run while the old history is still here, since the digests named only in old versions are
// read from it. It reads the note even when the heads have not moved, and saves the ledger at
// once.
void AssetReleases::StateAssetsWhole(const vsync::NoteID& note) {
  if (!OwnsNote(note)) return;
  std::optional<LedgerEntry> prev = LedgerEntryOf(note);
  auto read = ReadNoteAssets(prev ? &*prev : nullptr, note);
  if (!read.ok()) return;
  {
    std::lock_guard guard(life_.mu);
    LedgerLocked().notes[vsync::NoteHex(note)] = read->entry;
    SaveLedgerLocked();
  }
  // The record below always states completeness up to the heads, which an unsure reading cannot
  // support.
  if (read->entry.unsure) return;
  std::map<std::string, int64_t> missing;
  for (const auto& [digest, at] : read->entry.assets) {
    // After a quick reading the document's record is unknown, so every digest is passed on, not
    // just the unrecorded ones.
    if (read->quick || !read->recorded.contains(digest)) missing.emplace(digest, at);
  }
  // Nothing is written when the document already records every digest and states exactly these
  // heads. With heads {h1, h2} and a statement for {h1} the sizes differ, so a record with no
  // digests is still written to bring the statement forward.
  if (missing.empty() && read->through && read->through->size() == read->heads.size() &&
      std::all_of(read->heads.begin(), read->heads.end(), [&](const vsync::Hash32& h) {
        return std::find(read->through->begin(), read->through->end(), vsync::ToChangeHash(h)) !=
               read->through->end();
      })) {
    return;
  }
  if (auto recorded = cx_.engine->attachments().RecordAssets(missing, read->heads, note);
      !recorded.ok()) {
    base::Logf("[assets] stating what note {} named before letting its past go: {}",
               vsync::ShortHex(note), recorded.error().Text());
  }
}

}  // namespace tavry::reconcile
