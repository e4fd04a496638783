// Absorbing disk edits: what a changed note file is (this device's own write, a write in
// progress, a file in step, a stale file, an edit from an older version, an edit) and taking it
// into the note's document.
#include <sys/stat.h>

#include <algorithm>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "canvas/board_text.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {

base::Error UnplacedError(const std::string& rel) {
  return base::Error::FromNode(std::make_shared<UnplacedNode>(rel));
}

vsync::Heads DocHeads(const crdt::Doc& doc) {
  vsync::Heads heads = vsync::ToHashes(doc.Heads());
  std::sort(heads.begin(), heads.end());
  return heads;
}

bool SameHeads(vsync::Heads a, vsync::Heads b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::string NotNoteTextReason(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return "it holds NUL bytes, so it is binary";
  if (!base::ValidUTF8(bytes)) return "it is not UTF-8 text";
  return "";
}

base::Result<void> FileAbsorbs::AbsorbPath(const std::string& rel) {
  if (st_.read_only) return ErrReadOnly;
  return engine_.Placing(false, [&] { return AbsorbPathOnce(rel, false); });
}

base::Result<std::optional<EngineState::FileRead>> FileAbsorbs::ReadNoteFileLocked(
    const std::string& rel, const std::optional<vsync::NoteID>& id) {
  engine_.writing().WaitUntilWrittenLocked(rel);
  const std::string& root = st_.deps.root;
  auto before = base::LstatBeneath(root, rel);
  if (!before.ok()) {
    if (Is(before.error(), base::ErrNotExist)) return std::optional<FileRead>();
    if (base::IsLinkRefusal(before.error())) return RefuseLinkLocked(rel);
    return before.error();
  }
  if (S_ISLNK(before->st_mode)) return RefuseLinkLocked(rel);
  if (!S_ISREG(before->st_mode)) return std::optional<FileRead>();
  const vsync::NoteID note = id.value_or(vsync::NoteID{});
  if (before->st_size > kMaxNoteFileBytes) {
    QuarantineFileLocked(rel, note,
                         fmt::format("it is {} bytes, more than a note's {}",
                                     static_cast<int64_t>(before->st_size), kMaxNoteFileBytes));
    return base::Error::WrapText(
        fmt::format("{}: {}: {}", rel, ErrNotNoteText.Text(), QuarantineReason(rel)),
        ErrNotNoteText);
  }
  auto bytes = base::ReadFileBeneath(root, rel);
  if (!bytes.ok()) {
    if (Is(bytes.error(), base::ErrNotExist)) return std::optional<FileRead>();
    if (base::IsLinkRefusal(bytes.error())) return RefuseLinkLocked(rel);
    return bytes.error();
  }
  if (std::string why = NotNoteTextReason(*bytes); !why.empty()) {
    QuarantineFileLocked(rel, note, why);
    return base::Error::WrapText(fmt::format("{}: {}: {}", rel, ErrNotNoteText.Text(), why),
                                 ErrNotNoteText);
  }
  {
    base::MutexLock guard(st_.quar_mu);
    auto it = st_.quarantined.find(rel);
    if (it != st_.quarantined.end() && !it->second.reason.empty()) st_.quarantined.erase(it);
  }
  auto after = base::LstatBeneath(root, rel);
  if (!after.ok()) return after.error();
  return std::optional<FileRead>(FileRead{*std::move(bytes), Engine::MtimeOf(*after)});
}

base::Result<void> FileAbsorbs::AbsorbPathOnce(const std::string& rel, bool defer_body) {
  if (!st_.plain_files) return base::Ok();
  base::MutexLock guard(mu());
  const std::optional<vsync::NoteID> known = st_.deps.index->IDForPath(rel);
  const std::optional<vsync::NoteID> quarantined = QuarantinedID(rel);
  TAVRY_ASSIGN_OR_RETURN(std::optional<FileRead> file,
                         ReadNoteFileLocked(rel, known ? known : quarantined));
  if (!file) return base::Ok();
  if ((known || quarantined) && st_.deps.expect->IsOwnWrite(rel, file->bytes)) return base::Ok();

  if (known) {
    if (auto moved = engine_.moves().MovedOntoLocked(rel, *file, *known)) {
      engine_.NotifyChange(rel, *moved);
      return base::Ok();
    }
    // The record of this device's writes is saved every few seconds, so a stop soon after a
    // note's first write can leave its file unrecorded and a change committed after it never
    // written out. A file holding one of the document's earlier versions is then behind it, not
    // an edit: taking it in (at once, or as a write in progress once held) would undo the change.
    // A file changed after the document's last change is somebody's edit back to an old text.
    if (!st_.deps.expect->Get(rel).second && BodyNowForFile(rel, *known) != file->bytes &&
        !FileIsNewerThanDoc(file->mtime, *known) &&
        FileIsAVersionSince(rel, file->bytes, {}, *known)) {
      st_.last_seen[rel] = base::Sha256Of(base::Bytes(file->bytes));  // replaced, not taken in
      return engine_.writing().WriteDocToFileLocked(rel, *known);
    }
    if (HoldIfWriteInProgressLocked(rel, file->bytes, defer_body, *known)) return base::Ok();
    st_.last_seen[rel] = base::Sha256Of(base::Bytes(file->bytes));
    // An open note takes a disk edit at once, so that its editors get it at their next push.
    if (!defer_body || st_.live.contains(*known)) return AbsorbIntoLocked(rel, *file, *known);
    MarkDirtyLocked(*known);
    return base::Ok();
  }
  st_.last_seen[rel] = base::Sha256Of(base::Bytes(file->bytes));
  if (!engine_.FolderOf(rel).second) return UnplacedError(rel);
  if (auto moved = engine_.moves().MatchMoveLocked(rel, *file)) {
    engine_.NotifyChange(rel, *moved);
    return base::Ok();
  }
  if (auto adopted = AdoptClaimedIDLocked(rel, *file)) {
    engine_.NotifyChange(rel, *adopted);
    return base::Ok();
  }
  if (quarantined) {
    return base::Error::WrapText(fmt::format("{}: {}", ErrQuarantined.Text(), rel), ErrQuarantined);
  }
  if (!st_.hold_creates) return engine_.CreateNoteLocked(rel, *file);
  return base::Ok();  // the reconcile pass at settle takes the file in
}

base::Result<void> FileAbsorbs::AbsorbIntoLocked(const std::string& rel, const FileRead& file,
                                                 const vsync::NoteID& note) {
  if (WriteWasCutShortLocked(rel, file.bytes, note)) {
    auto written = engine_.writing().WriteDocToFileLocked(rel, note);
    ClearCutShort(note);
    return written;
  }
  vsync::Heads projected;
  if (FileIsLastProjection(rel, file.bytes, note, &projected)) {
    auto heads = st_.deps.docs->HeadsOf(note);
    if (heads.ok() && SameHeads(*heads, projected)) {
      engine_.writing().RecordWrittenLocked(rel, file.bytes, file.mtime, projected);
      return base::Ok();
    }
    return AbsorbIntoCurrentLocked(rel, file, note);
  }
  if (WasCutShort(note)) {
    ClearCutShort(note);
    return AbsorbIntoCurrentLocked(rel, file, note);
  }
  auto [entry, has] = st_.deps.expect->Get(rel);
  if (has && !entry.heads.empty()) {
    auto heads = st_.deps.docs->HeadsOf(note);
    if (heads.ok() && !SameHeads(*heads, entry.heads)) {
      if (FileIsAVersionSince(rel, file.bytes, entry.heads, note)) {
        return engine_.writing().WriteDocToFileLocked(rel, note);
      }
      return AbsorbBranchIntoLocked(rel, file.bytes, entry.heads, note);
    }
  }
  return AbsorbIntoCurrentLocked(rel, file, note);
}

bool FileAbsorbs::FileIsLastProjection(const std::string& rel, std::string_view bytes,
                                       const vsync::NoteID& note, vsync::Heads* heads) const {
  auto projection = st_.projections.Get(note);
  if (!projection) return false;
  *heads = projection->heads;
  return BodyNowForFile(rel, note) == bytes;
}

bool FileAbsorbs::FileIsNewerThanDoc(int64_t mtime_ns, const vsync::NoteID& note) {
  auto versions = st_.deps.docs->versions().ReconstructibleVersions(note);
  if (!versions.ok() || versions->empty()) return false;
  int64_t newest_ms = 0;
  for (const auto& v : *versions) newest_ms = std::max(newest_ms, v.time);
  return mtime_ns / 1000000 > newest_ms;
}

bool FileAbsorbs::FileIsAVersionSince(const std::string& rel, std::string_view bytes,
                                      const vsync::Heads& since, const vsync::NoteID& note) {
  constexpr int kMaxVersionsTried = 32;
  auto versions = st_.deps.docs->versions().ReconstructibleVersions(note);
  if (!versions.ok()) return false;
  // A file whose absorb was cut short before its id was written in is that version too.
  const std::string stamped = StampID(rel, bytes, note, engine_.KnownIds());
  int tried = 0;
  for (auto v = versions->rbegin(); v != versions->rend() && tried < kMaxVersionsTried;
       ++v, ++tried) {
    if (std::find(since.begin(), since.end(), v->hash) != since.end()) return false;
    auto doc = st_.deps.docs->versions().LoadAtHeads({v->hash}, note);
    if (!doc.ok()) continue;
    auto text = notedoc::FileText(*doc);
    if (!text.ok()) continue;
    const std::string version =
        engine_.BodyForFile(rel, notedoc::FileHead(*doc), *text, note, bytes);
    if (version == bytes || version == stamped) return true;
  }
  return false;
}

base::Result<bool> FileAbsorbs::AbsorbFileInto(crdt::Doc& doc, const std::string& rel,
                                               std::string_view bytes) {
  FileParts parts = engine_.PartsFromFile(rel, bytes);
  // The layout travels in the commit that takes the head or the body in, or, when only the
  // spacing changed, in one of its own that the history counts as bookkeeping, as a head's.
  const bool laid = Engine::KeepFileLayout(doc, rel, bytes);
  // A whiteboard's front matter rides inside its SVG and is taken in as a text note's is.
  TAVRY_ASSIGN_OR_RETURN(bool head, notedoc::SetFileHead(doc, parts.head));
  TAVRY_ASSIGN_OR_RETURN(bool body, engine_.AbsorbTextLocked(doc, nullptr, parts.body));
  if (laid) doc.Commit("head", notedoc::CommitTime());
  return head || body || laid;
}

base::Result<void> FileAbsorbs::AbsorbIntoCurrentLocked(const std::string& rel,
                                                        const FileRead& file,
                                                        const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  auto changed = AbsorbFileInto(*doc, rel, file.bytes);
  if (!changed.ok()) {
    engine_.EvictLocked(note);
    return changed.error();
  }
  if (*changed) {
    auto committed = st_.deps.docs->CommitSince(*doc, vsync::ToHashes(before), note);
    if (!committed.ok()) {
      engine_.EvictLocked(note);
      return committed.error();
    }
    engine_.ContentIsNowLocked(rel, *doc, note);
    engine_.NotifyChange(rel, note);
  }
  const vsync::Heads heads = DocHeads(*doc);
  engine_.writing().RecordWrittenLocked(rel, file.bytes, file.mtime, heads);
  if (*changed) engine_.ProjectLocked(*doc, note);
  StampFileLocked(rel, file.bytes, heads, note);
  return base::Ok();
}

base::Result<void> FileAbsorbs::AbsorbBranchIntoLocked(const std::string& rel,
                                                       std::string_view bytes,
                                                       const vsync::Heads& heads,
                                                       const vsync::NoteID& note) {
  auto branch = st_.deps.docs->versions().LoadAtHeads(heads, note);
  if (!branch.ok()) return base::Ok();  // looked at again on the file's next event
  const std::vector<crdt::ChangeHash> before = branch->Heads();
  TAVRY_ASSIGN_OR_RETURN(bool changed, AbsorbFileInto(*branch, rel, bytes));
  if (changed) {
    // The change depends on the old heads: the store keeps it beside the later changes and the
    // document merges both.
    auto committed = st_.deps.docs->CommitSince(*branch, vsync::ToHashes(before), note);
    if (!committed.ok()) return committed.error();
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, st_.deps.docs->Load(note));
  engine_.ContentIsNowLocked(rel, doc, note);
  engine_.NotifyChange(rel, note);
  return engine_.writing().WriteDocToFileLocked(rel, note);
}

std::optional<vsync::NoteID> FileAbsorbs::AdoptClaimedIDLocked(const std::string& rel,
                                                               const FileRead& file) {
  const std::optional<vsync::NoteID> note = HeadFromFile(rel, file.bytes).id;
  if (!note) return std::nullopt;
  const std::optional<std::string> old = st_.deps.index->PathForID(*note);
  if (!old || *old == rel || base::LstatBeneath(st_.deps.root, *old).ok()) return std::nullopt;
  const vsync::Hash32 hash = base::Sha256Of(base::Bytes(file.bytes));
  st_.pending_removal.erase(hash);
  st_.deps.index->Set(*note, rel);
  std::erase_if(st_.pending_removal, [&](const auto& entry) {
    return entry.second.path == *old && !entry.second.displaced;
  });
  st_.deps.expect->Rename(*old, rel);
  st_.last_seen.erase(*old);
  st_.last_seen[rel] = hash;
  if (auto doc = engine_.LoadLocked(*note); doc.ok()) {
    const std::vector<crdt::ChangeHash> before = (*doc)->Heads();
    auto placed = notedoc::Place(**doc, engine_.FolderOf(rel).first, rel);
    base::Result<void> recorded;
    if (!placed.ok()) {
      recorded = placed.error();
    } else if (*placed) {
      auto committed = st_.deps.docs->CommitSince(**doc, vsync::ToHashes(before), *note);
      if (!committed.ok()) recorded = committed.error();
    }
    if (!recorded.ok()) {
      engine_.EvictLocked(*note);
      base::Logf("[notes] adopting {} by its id: recording its place: {}", rel,
                 recorded.error().Text());
    }
  }
  if (engine_.on_structural) engine_.on_structural("note.move", rel, *old);
  if (auto absorbed = AbsorbIntoLocked(rel, file, *note); !absorbed.ok()) {
    base::Logf("[notes] adopting {} by its id: absorbing the edit: {}", rel,
               absorbed.error().Text());
  }
  return note;
}

// Writes this note's id into a file that lacks it, changing the front matter's id line or the
// root tag and nothing else, and spells its attachment links as this build writes them; a file
// another program saved meanwhile is put back untouched.
bool MayHoldLinks(std::string_view bytes) {
  return bytes.find("](") != std::string_view::npos ||
         bytes.find("href=") != std::string_view::npos;
}

bool FileAbsorbs::MayLinkAttachments(std::string_view bytes) const {
  return st_.deps.assets != nullptr && !canvas::IsWhiteboard(bytes) && MayHoldLinks(bytes);
}

void FileAbsorbs::StampFileLocked(const std::string& rel, std::string_view bytes,
                                  const vsync::Heads& heads, const vsync::NoteID& note) {
  if (!st_.plain_files) return;
  std::string stamped;
  // Said only of a file whose links were respelled: a first opening stamps thousands of files
  // with their id alone.
  std::string respelled;
  const OwnIds ours = engine_.KnownIds();
  if (MayLinkAttachments(bytes)) {
    FileParts parts = engine_.PartsFromFile(rel, bytes);
    stamped = engine_.BodyForFile(rel, parts.head, parts.body, note, bytes);
    if (stamped != StampID(rel, bytes, note, ours)) {
      respelled = fmt::format("[assets] {}: respelled the way this build writes it", rel);
    }
  } else if (WantsHeadStamp(rel, bytes, note, ours)) {
    stamped = StampID(rel, bytes, note, ours);
  }
  if (stamped.empty() || stamped == bytes) return;
  auto written =
      engine_.writing().StampLocked(rel, std::move(stamped), heads, std::move(respelled));
  if (!written.ok()) {
    base::Logf("[notes] stamping {} with its id: {}", rel, written.error().Text());
  }
}

base::Result<void> FileAbsorbs::TakeInNowLocked(const std::string& rel, const vsync::NoteID& note) {
  ClearDirtyLocked(note);
  ClearPartialLocked(rel);
  if (!st_.plain_files) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::optional<FileRead> file, ReadNoteFileLocked(rel, note));
  if (!file || st_.deps.expect->IsOwnWrite(rel, file->bytes)) return base::Ok();
  return AbsorbIntoLocked(rel, *file, note);
}

}  // namespace tavry::reconcile
