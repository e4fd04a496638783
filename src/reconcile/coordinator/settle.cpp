// Settling an opened vault: the note records derived from the stored documents (reusing every
// saved record whose store stamp is unchanged, so a cleanly closed vault loads no document), the
// index placed from them and two notes claiming one path told apart, then the folder walked so
// that files changed, added, moved or deleted while the vault was closed are brought in step,
// and the state files written.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "base/beneath_fs.h"
#include "base/clock.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/plain_files_choice.h"
#include "vsync/ids/note_ids.h"
#include "wikilink/link.h"

namespace tavry::reconcile {

std::string PathFromRecord(const FolderState& folders, const NoteRecord& rec) {
  std::string name = rec.recorded_path;
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = base::BasePath(name);
  if (name.empty() || name == "." || name == "/") return "";
  if (rec.has_folder && !rec.folder.empty()) {
    if (auto dir = folders.PathOf(rec.folder)) return *dir + "/" + name;
  }
  return name;
}

namespace {

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Person documents and share-link envelopes are never offered for snapshots.
bool NeverSnapshotted(const vsync::NoteID& note) {
  static constexpr uint8_t kEnvelope[8] = {0xF0, 0x1D, 0xE4, 0x01, 'E', 'N', 'V', 'L'};
  return vsync::IsPersonDoc(note) || std::equal(kEnvelope, kEnvelope + 8, note.begin());
}

}  // namespace

void Coordinator::SeedLinks(const RecordMap& records) {
  for (const auto& [note, rec] : records) {
    auto rel = cx_->index.PathForID(note);
    if (rec.deleted || !rel) continue;
    std::vector<vsync::NoteID> targets;
    std::vector<LinkSegments> dangling;
    for (const LinkSegments& segments : rec.links) {
      if (segments.empty()) continue;
      wikilink::Link link;
      link.segments = segments;
      if (auto target = cx_->index.ResolveLink(*rel, link)) {
        targets.push_back(*target);
      } else {
        dangling.push_back(segments);
      }
    }
    cx_->engine->links().graph().SetLinks(note, targets, std::move(dangling));
  }
}

base::Result<RecordMap> Coordinator::RefreshedRecords(int* loads,
                                                      std::vector<vsync::NoteID>* unloadable) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes, cx_->docs->Notes());
  const std::array<uint8_t, 8> epoch = cx_->ring->StateEpoch();
  RecordMap present = cx_->states.All();
  RecordMap fresh;
  fresh.reserve(notes.size());
  auto progress_at = std::chrono::steady_clock::now();
  for (size_t i = 0; i < notes.size(); ++i) {
    const vsync::NoteID& note = notes[i];
    if (i % 64 == 0 && std::chrono::steady_clock::now() - progress_at > std::chrono::seconds(3)) {
      base::Logf("[sync] documents: {} of {} ({} load(s) so far)", i, notes.size(), *loads);
      progress_at = std::chrono::steady_clock::now();
    }
    if (vsync::IsMeta(note) || vsync::IsReserved(note)) continue;
    const vsync::StoreStamp stamp = cx_->blobs->Stamp(note, epoch);
    auto kept = present.find(note);
    NoteRecord rec;
    std::optional<Projection> projection;
    if (kept != present.end() && kept->second.stamp.Same(stamp)) {
      rec = std::move(kept->second);
    } else {
      auto doc = cx_->docs->Load(note);
      ++*loads;
      if (!doc.ok()) {
        // Unreadable for now: the note keeps what was last known of it, its place included.
        if (kept != present.end()) fresh.emplace(note, std::move(kept->second));
        if (unloadable != nullptr) unloadable->push_back(note);
        continue;
      }
      if (auto built = ProjectionFor(*doc, "", {}); built.ok()) {
        projection = *std::move(built);
        rec = projection->record;
        rec.stamp = stamp;
      } else {
        rec = RecordFor(*doc, "", stamp);
      }
    }
    rec.path = PathFromRecord(cx_->folders, rec);
    if (projection) {
      projection->record.path = rec.path;
      if (auto written = cx_->engine->projections().Write(*projection, "", note); !written.ok()) {
        base::Logf("[sync] writing the projection of {}: {}", vsync::ShortHex(note),
                   written.error().Text());
      }
    }
    fresh.emplace(note, std::move(rec));
  }
  return fresh;
}

std::optional<absl::flat_hash_map<vsync::NoteID, std::string>> Coordinator::LoadIndexSnapshot() {
  auto records = LoadStateFile(cx_->root, cx_->seal.get());
  if (!records.ok()) return std::nullopt;
  absl::flat_hash_map<vsync::NoteID, std::string> paths;
  for (const auto& [note, rec] : *records) {
    if (!rec.deleted && !rec.path.empty()) paths[note] = rec.path;
  }
  return paths;
}

base::Result<Coordinator::Claims> Coordinator::RebuildFromDocuments() {
  const auto start = std::chrono::steady_clock::now();
  const int64_t stats = cx_->blobs->StatCalls();
  int loads = 0;
  std::vector<vsync::NoteID> unloadable;
  TAVRY_ASSIGN_OR_RETURN(RecordMap records, RefreshedRecords(&loads, &unloadable));
  // Notes in byte order of their ids, so that two claiming one path resolve the same way on
  // every open.
  std::vector<const std::pair<const vsync::NoteID, NoteRecord>*> order;
  order.reserve(records.size());
  for (const auto& entry : records) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
  const std::set<vsync::NoteID> unopened(unloadable.begin(), unloadable.end());
  Claims placed;
  std::vector<TrashedNote> trashed;
  for (const auto* entry : order) {
    const auto& [note, rec] = *entry;
    if (rec.path.empty() || unopened.contains(note)) continue;
    if (rec.deleted) {
      trashed.push_back({note, rec.path, rec.title, rec.deleted_at});
      continue;
    }
    placed[rec.path].push_back(note);
  }
  if (!unloadable.empty()) {
    base::Logf(
        "[sync] documents read: {} placed, {} not loadable (kept aside until whole), 0 somebody "
        "else's",
        records.size() - unloadable.size(), unloadable.size());
    // Their files are the only copies this device can read: left untouched until they open.
    std::map<std::string, vsync::NoteID> quarantined;
    if (auto paths = LoadIndexSnapshot()) {
      for (const vsync::NoteID& note : unloadable) {
        if (auto it = paths->find(note); it != paths->end()) quarantined[it->second] = note;
      }
    }
    base::Logf(
        "[sync] {} document(s) could not be opened; {} matched to a known path and left "
        "untouched",
        unloadable.size(), quarantined.size());
    cx_->engine->absorbing().SetQuarantined(std::move(quarantined));
  }
  // What the note-state file seeded gives way to what the documents say now.
  cx_->index.KeepOnly(placed);
  for (const auto& [path, notes] : placed) {
    cx_->index.Set(notes.front(), path);
    // The other claimants wait for the duplicate pass without a place of their own.
    for (size_t i = 1; i < notes.size(); ++i) {
      if (cx_->index.PathForID(notes[i]) != path) cx_->index.Remove(notes[i]);
    }
  }
  cx_->graveyard.Reset(std::move(trashed));
  SeedLinks(records);
  SeedTasks(records);
  cx_->states.Replace(std::move(records));
  if (const int64_t ms = MillisSince(start); ms > 1000 || loads > 0) {
    base::Logf("[sync] documents: {}ms ({} load(s), {} stat(s))", ms, loads,
               cx_->blobs->StatCalls() - stats);
  }
  return placed;
}

base::Result<void> Coordinator::TrashDuplicate(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_->docs->Load(note));
  const int64_t now = base::NowUnixMillis();
  notedoc::Tombstone(doc, now);
  doc.Commit("note.remove", now);
  TAVRY_RETURN_IF_ERROR(cx_->docs->Commit(doc, note));
  TAVRY_RETURN_IF_ERROR(cx_->docs->Flush(note));
  NoteRecord rec = RecordFor(doc, "", {});
  rec.path = PathFromRecord(cx_->folders, rec);
  cx_->graveyard.Set({note, rec.path, rec.title, rec.deleted_at});
  cx_->states.Set(note, std::move(rec));
  return base::Ok();
}

base::Result<void> Coordinator::RepathNote(const std::string& rel, const vsync::NoteID& note) {
  TAVRY_RETURN_IF_ERROR(cx_->engine->ensure_folders(rel, false));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_->docs->Load(note));
  const std::string dir = base::DirPath(rel);
  const std::string folder = IsRootDir(dir) ? "" : cx_->folders.IdAt(dir);
  TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::Place(doc, folder, rel));
  if (changed) {
    doc.Commit("note.move", base::NowUnixMillis());
    TAVRY_RETURN_IF_ERROR(cx_->docs->Commit(doc, note));
    TAVRY_RETURN_IF_ERROR(cx_->docs->Flush(note));
  }
  cx_->index.Set(note, rel);
  cx_->states.Set(note, RecordFor(doc, rel, {}));
  return cx_->engine->writing().Materialize(note);
}

std::string Coordinator::FreePathFor(const std::string& rel) const {
  const size_t slash = rel.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
  const std::string name = rel.substr(folder.size());
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{}{} ({}){}", folder, stem, n, ext);
    if (!cx_->index.IDForPath(candidate)) return candidate;
  }
}

std::vector<std::string> Coordinator::ResolveDuplicatePaths(const Claims& claims) {
  std::vector<std::pair<std::string, std::vector<vsync::NoteID>>> dups;
  for (const auto& [rel, ids] : claims) {
    if (ids.size() > 1) dups.emplace_back(rel, ids);  // ids are in byte order
  }
  std::sort(dups.begin(), dups.end());
  auto text_of = [this](const vsync::NoteID& note) -> base::Result<std::string> {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_->docs->Load(note));
    return notedoc::FileText(doc);
  };
  std::vector<std::string> reports;
  std::vector<std::pair<vsync::NoteID, vsync::NoteID>> copies;
  for (const auto& [rel, ids] : dups) {
    auto first = text_of(ids[0]);
    if (!first.ok()) continue;
    cx_->index.Set(ids[0], rel);
    for (size_t i = 1; i < ids.size(); ++i) {
      auto text = text_of(ids[i]);
      if (!text.ok()) continue;
      if (*text == *first) {
        if (TrashDuplicate(ids[i]).ok()) {
          copies.emplace_back(ids[i], ids[0]);
          reports.push_back(rel + ": a duplicate copy with identical text was moved to the trash");
        }
        continue;
      }
      const std::string free = FreePathFor(rel);
      if (RepathNote(free, ids[i]).ok()) {
        reports.push_back(rel + ": a second note with different text was kept as " + free);
      }
    }
  }
  FollowCopies(copies);
  return reports;
}

void Coordinator::SeedTasks(const RecordMap& records) {
  for (const auto& [note, rec] : records) {
    cx_->tasks.Set(rec.tasks.empty() ? nullptr : std::make_shared<const TaskList>(rec.tasks), note);
  }
}

void Coordinator::FollowCopies(const std::vector<std::pair<vsync::NoteID, vsync::NoteID>>& copies) {
  if (copies.empty()) return;
  cx_->copies.Add(copies);
  // A pin is held by id, and the copy's id leads nowhere once it is in the trash.
  auto updated = localsettings::Update(cx_->root, cx_->seal.get(), [&](localsettings::Settings& s) {
    for (localsettings::Ref& ref : s.pinned) {
      const std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(ref.id);
      if (!note) continue;
      if (auto kept = cx_->copies.KeptFor(*note)) ref.id = vsync::NoteHex(*kept);
    }
  });
  if (!updated.ok()) {
    base::Logf("[sync] pins of trashed duplicate copies: {}", updated.error().Text());
  }
}

// A document that moved on past its file's last write (a change committed and not yet written
// when the program stopped) is written out; the write takes in any outside edit of the file
// first.
base::Result<void> Coordinator::WriteOutAhead() {
  base::ErrorList errors;
  for (const vsync::NoteID& note : cx_->index.IDs()) {
    auto rel = cx_->index.PathForID(note);
    if (!rel) continue;
    const auto [entry, written_here] = cx_->expect.Get(*rel);
    if (!written_here || !base::LstatBeneath(cx_->root, *rel).ok()) continue;
    auto heads = cx_->docs->GraphHeads(note);
    if (!heads) {
      auto read = cx_->docs->HeadsOf(note);
      if (!read.ok()) continue;
      heads = *read;
    }
    std::vector<vsync::Hash32> a = *heads, b = entry.heads;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a == b) continue;
    if (auto written = cx_->engine->writing().Materialize(note); !written.ok())
      errors.Add(*rel, written.error());
  }
  return errors.Joined();
}

void Coordinator::OfferReservedSnapshots() {
  auto notes = cx_->docs->Notes();
  if (!notes.ok()) return;
  for (const vsync::NoteID& note : *notes) OfferReservedSnapshot(note);
}

void Coordinator::OfferReservedSnapshot(const vsync::NoteID& note) {
  if (vsync::IsReserved(note) && !NeverSnapshotted(note) && cx_->engine != nullptr) {
    cx_->engine->SnapshotSoon(note);
  }
}

void Coordinator::SettleSteps(StageTimer& timer) {
  timer.Mark("scopes");
  const int64_t derived_at = cx_->blobs->WriteMark();
  auto claims = RebuildFromDocuments();
  timer.Mark("documents");
  if (!claims.ok()) {
    base::Logf("[sync] reading the document store: {}", claims.error().Text());
    cx_->engine->SetHoldCreates(false);
    return;
  }
  timer.Mark("index");
  for (const std::string& line : ResolveDuplicatePaths(*claims)) {
    base::Logf("[sync] duplicate path resolved: {}", line);
  }
  timer.Mark("tasks+duplicates");
  trash().LoadPurged();
  timer.Mark("purges");
  // Before the walk, which would take a moved folder's files for new notes in a new folder.
  const std::vector<std::string> deleted = folders().SettleFoldersMovedWhileClosed();
  timer.Mark("folders moved while closed");
  folders().SettleStrandedBeforeWalk();
  timer.Mark("stranded");
  cx_->engine->SetHoldCreates(false);
  cx_->engine->SetSettled(true);
  if (cx_->Closing()) return;
  base::ErrorList problems;
  problems.Add(
      cx_->engine->ReconcileCtx(base::Context{cx_->handlers.Token()}, cx_->seams.reading).problems);
  if (cx_->engine->PlainFiles() && !cx_->Closing()) problems.Add(WriteOutAhead());
  settle_problems_ = problems.Joined();
  if (!settle_problems_.ok()) {
    base::Logf("[sync] startup reconcile completed with problems: {}",
               settle_problems_.error().Text());
  }
  timer.Mark("walk");
  if (cx_->Closing()) return;
  folders().TrashFoldersDeletedWhileClosed(deleted);
  folders().ReconcileFoldersFor(cx_->folders.Snapshot(), true);
  timer.Mark("folders");
  Background([this] { trash().ExpirePurgedElsewhere(std::chrono::system_clock::now()); });
  Background([this] { ResumeHomeBases(); });
  Background([this] { ResumeOwedRotations(); });
  Background([this] { FinishMasterRotation(); });
  cx_->timers.Disarm(index_timer_);
  cx_->timers.Disarm(state_timer_);
  if (cx_->engine->PlainFiles()) {
    CloseProgress("index");
    // Records derive from the store alone: while nothing was written to it since the rebuild,
    // every stamp still holds and deriving them again would only repeat its stats.
    if (cx_->blobs->WriteMark() != derived_at) {
      (void)PersistIndex();
    } else {
      (void)SaveStateFile(cx_->root, cx_->seal.get(), cx_->states);
    }
  } else {
    (void)SaveStateFile(cx_->root, cx_->seal.get(), cx_->states);
  }
  timer.Mark("index write");
  const int64_t mark = cx_->blobs->WriteMark();
  CloseProgress("graph");
  const bool graph = cx_->docs->SaveGraph().ok();
  timer.Mark("graph write");
  CloseProgress("pack index");
  const bool packs = cx_->blobs->SavePackIndex().ok();
  timer.Mark("pack index write");
  OfferReservedSnapshots();
  // Both were just saved: the flush marks the store clean without saving them again, unless
  // something was written since.
  if (graph && packs) MarkStoreClean(mark);
  FlushStoreState();
}

base::Result<void> Coordinator::Settle() {
  // Two settles at once would each rebuild the index from the documents while the other's walk
  // creates notes, and a note created in between is dropped from the index and created a second
  // time from its own file.
  std::call_once(settle_once_, [this] {
    const auto start = std::chrono::steady_clock::now();
    StageTimer timer;
    SettleSteps(timer);
    if (const int64_t ms = MillisSince(start); ms > 1000) {
      base::Logf("[sync] settled in {}ms: {}", ms, timer.String());
    }
    {
      base::MutexLock guard(settled_mu_);
      settled_ = true;
    }
    settled_cv_.NotifyAll();
    // Without a node nothing is left to download: what arrives from now on is news.
    if (!cx_->cloud.HasCloudURL()) Notifier::Of(*this).Unmute();
  });
  return settle_problems_;
}

bool Coordinator::Settled() const {
  base::MutexLock guard(settled_mu_);
  return settled_;
}

bool Coordinator::WaitSettled() {
  base::MutexLock lock(settled_mu_);
  settled_cv_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(settled_mu_) {
    return settled_ || cx_->Closing();
  });
  return settled_;
}

void Coordinator::WhenSettled(std::function<void()> fn) {
  Background([this, fn = std::move(fn)] {
    if (WaitSettled()) fn();
  });
}

}  // namespace tavry::reconcile
