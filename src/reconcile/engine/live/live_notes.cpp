// Live documents and editor handles: opening and closing, the idle sweep, and the small reads
// over open notes.
#include <algorithm>

#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/sha256.h"
#include "canvas/board_text.h"
#include "crdt/cursor.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "notefile/notefile.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {

// Sorting the by-value copy makes the string depend on the set of heads alone, so CaretCursors can
// compare versions as plain strings. Each head takes 64 hex digits plus a dot, hence 65 in the
// reserve; two heads give 129 characters. No heads give an empty string, the same version a note
// not yet created is opened with.
std::string EncodeVersion(vsync::Heads heads) {
  std::sort(heads.begin(), heads.end());
  std::string out;
  out.reserve(heads.size() * 65);
  for (const vsync::Hash32& h : heads) {
    if (!out.empty()) out += '.';
    out += base::Hex(h);
  }
  return out;
}

// Undoes EncodeVersion, all or nothing: one bad part throws away the heads already read, since a
// partial set would name a different base. An empty result is not an error to PushEditOnceLocked;
// unless the handle has heads of its own to use, it goes on to PushWithoutBaseLocked.
vsync::Heads DecodeVersion(std::string_view version) {
  vsync::Heads heads;
  while (!version.empty()) {
    const size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    // With no dot left, `dot` is npos and substr takes the whole rest. The length test also keeps
    // the copy below within a Hash32: 64 hex digits decode to exactly 32 bytes.
    if (part.size() != 64) return {};
    auto bytes = base::FromHex(part);
    if (!bytes) return {};
    vsync::Hash32& h = heads.emplace_back();
    std::copy(bytes->begin(), bytes->end(), h.begin());
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
    if (version.empty()) return {};  // a trailing "." leaves an empty part
  }
  return heads;
}

// Twelve random bytes give 24 hex digits. The check against the open handles matters because
// emplacing a taken id would leave the old handle in the map, and two editors would then share it.
std::string LiveNotes::NewHandleIDLocked() const {
  while (true) {
    std::array<uint8_t, 12> raw;
    base::RandomBytes(raw);
    std::string id = base::Hex(raw);
    if (!st_.handles.contains(id)) return id;
  }
}

// Replaces text, board and SVG together, so that no part of an earlier content stays beside the
// new one. The file head, the heads and file_dirty are left to the caller.
void SetLiveContent(LiveEntry& live, ContentOf content) {
  live.body = std::move(content.body);
  live.board = std::move(content.board);
  live.svg = std::move(content.svg);
  live.body_is_svg = false;
}

// Looks up without loading anything. The pointer is owned by st_.live and is good only until the
// entry is erased, so it must not be kept past a release, a sweep or a drop.
std::optional<LiveEntry*> LiveNotes::LiveOfLocked(const vsync::NoteID& note) const {
  auto it = st_.live.find(note);
  if (it == st_.live.end()) return std::nullopt;
  return it->second.get();
}

// Opens a note without loading its document, from a text known to be that of exactly the stored
// heads. The entry has no `doc`; DocOfLocked loads it when something first needs it. A nullptr is
// no failure: it sends LiveForLocked to the full load.
std::unique_ptr<LiveEntry> LiveNotes::LiveFromProjectionLocked(const vsync::NoteID& note) {
  auto stored = st_.deps.docs->GraphHeads(note);
  if (!stored || stored->empty()) return nullptr;
  auto make = [&](std::string head, std::string body) {
    auto live = std::make_unique<LiveEntry>();
    live->id = note;
    live->head = std::move(head);
    live->body = std::move(body);
    live->heads = *stored;
    std::sort(live->heads.begin(), live->heads.end());
    live->committed = live->heads;
    return live;
  };
  if (auto p = st_.projections.Get(note); p && SameHeads(p->heads, *stored)) {
    if (canvas::IsWhiteboard(p->text)) return nullptr;  // the board wants its document
    return make(p->head, p->text);
  }
  // Without a projection of those heads, this device's own last write of the file is one: its
  // bytes are exactly what the document at the recorded heads wrote out.
  auto rel = st_.deps.index->PathForID(note);
  // Without plain files, or without a path, there is no file to read, and a whiteboard again needs
  // its document.
  if (!st_.plain_files || !rel || notefile::IsWhiteboard(*rel)) return nullptr;
  auto [entry, has] = st_.deps.expect->Get(*rel);
  if (!has || !SameHeads(entry.heads, *stored)) return nullptr;
  auto bytes = base::ReadFileBeneath(st_.deps.root, *rel);
  // A different hash means the file was changed after this device wrote it, so its bytes are no
  // longer the text of the recorded heads.
  if (!bytes.ok() || base::Sha256Of(base::Bytes(*bytes)) != entry.hash) return nullptr;
  FileParts parts = engine_.PartsFromFile(*rel, *bytes);
  // A file naming another note's id is refused; one naming none is taken as this note's. Putting
  // the parts together again must give the same bytes, which shows that splitting them lost
  // nothing the file holds.
  if (parts.id.value_or(note) != note ||
      engine_.BodyForFile(*rel, parts.head, parts.body, note, *bytes) != *bytes)
    return nullptr;
  return make(std::move(parts.head), std::move(parts.body));
}

// Returns the note's entry, making it if needed. It is added to st_.live only once it is complete,
// so a failed load leaves nothing half-filled behind. It adds no handle: a caller such as
// FoldOffsets can leave an entry live that no editor holds.
base::Result<LiveEntry*> LiveNotes::LiveForLocked(const vsync::NoteID& note) {
  if (auto live = LiveOfLocked(note)) return *live;
  std::unique_ptr<LiveEntry> live;
  if (st_.settled) live = LiveFromProjectionLocked(note);
  if (!live) {
    live = std::make_unique<LiveEntry>();
    live->id = note;
    TAVRY_RETURN_IF_ERROR(LoadIntoLiveLocked(*live));
    live->head = notedoc::FileHead(*live->doc);
  }
  // Taken before the move empties `live`; the entry itself stays where it is on the heap.
  LiveEntry* out = live.get();
  st_.live.emplace(note, std::move(live));
  return out;
}

// Fills a new entry, or one opened from its projection whose document is now needed; the latter
// has its body and heads replaced by the document's. The entry is touched only after the content
// was read, so an error leaves it as it was.
base::Result<void> LiveNotes::LoadIntoLiveLocked(LiveEntry& live) {
  // Read before the document, so that the entry never records a revision newer than what was
  // loaded. Read afterwards, it could cover a change stored in between that the document lacks.
  const uint64_t revision = st_.deps.docs->Revision(live.id);
  std::unique_ptr<crdt::Doc> doc;
  // A document the engine kept from its last absorb is the note as stored, when the store
  // still agrees; it moves into the live entry rather than being loaded a second time.
  if (auto it = st_.kept.find(live.id); it != st_.kept.end()) {
    auto heads = st_.deps.docs->GraphHeads(live.id);
    if (heads && SameHeads(*heads, vsync::ToHashes(it->second->Heads()))) {
      doc = std::move(it->second);
    }
    // Evicted whether it was usable or not: a stale document must not be found again, and a used
    // one has left an empty pointer in the map. It has to follow the move, which still needs the
    // map's entry.
    engine_.EvictLocked(live.id);
  }
  if (!doc) {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc loaded, st_.deps.docs->Load(live.id));
    doc = std::make_unique<crdt::Doc>(std::move(loaded));
  }
  TAVRY_ASSIGN_OR_RETURN(ContentOf content, ContentOfDoc(*doc));
  SetLiveContent(live, std::move(content));
  live.heads = DocHeads(*doc);
  live.committed = live.heads;
  live.doc = std::move(doc);
  live.revision = revision;
  return base::Ok();
}

// The way to a document that may not be loaded yet. The call can change the entry's body and
// heads, so values copied from them beforehand may be out of date. The entry keeps ownership.
base::Result<crdt::Doc*> LiveNotes::DocOfLocked(LiveEntry& live) {
  if (!live.doc) TAVRY_RETURN_IF_ERROR(LoadIntoLiveLocked(live));
  return live.doc.get();
}

// The handle remembers what the editor shows, while the answer carries the live text and its
// version. On a reopen the two may differ: if the editor showed "a" and the note is now "ab",
// `rendered` is "a", and a push without a usable base searches the versions for "a".
base::Result<Opened> LiveNotes::OpenDocLocked(const std::string* text, const vsync::NoteID& note) {
  // Another program's edit of the file may still wait out its burst of saves; the note opens with
  // it, not with the text from before it. A reopen brings the page's own text instead.
  if (text == nullptr) engine_.absorbing().CheckpointLocked(note);
  TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(note));
  const EditHandle& handle = AddHandleLocked(*live, text != nullptr ? *text : live->body);
  return Opened{handle.id, live->body, EncodeVersion(live->heads), false};
}

// Registers the handle on both sides, in the entry's set and in st_.handles. The two must stay in
// step: the set decides when a note can be released, and DropLiveLocked uses it to find the
// handles to erase.
EditHandle& LiveNotes::AddHandleLocked(LiveEntry& live, std::string rendered) {
  EditHandle handle;
  handle.id = NewHandleIDLocked();
  handle.note = live.id;
  handle.last_used = std::chrono::steady_clock::now();
  handle.rendered = std::move(rendered);
  live.handles.insert(handle.id);
  return st_.handles.emplace(handle.id, std::move(handle)).first->second;
}

// A handle with a path still in `rel` has no note bound to it yet, so it counts as unknown here.
// Both pointers hold only while the lock is held.
base::Result<std::pair<EditHandle*, LiveEntry*>> LiveNotes::HandleLiveLocked(
    const std::string& handle) {
  auto it = st_.handles.find(handle);
  if (it == st_.handles.end() || !it->second.rel.empty()) return ErrUnknownHandle;
  auto live = LiveOfLocked(it->second.note);
  if (!live) return ErrUnknownHandle;
  return std::pair{&it->second, *live};
}

// Opens a path that has no note, creating none. A non-empty `rel` marks the handle as unbound;
// PushEditOnceLocked binds it, either to a note that has since appeared at the path or to one it
// creates once the pushed text differs from `rendered`. The version is empty because there are no
// heads yet.
base::Result<Opened> LiveNotes::OpenVirtualLocked(const std::string& rel, const std::string* text) {
  if (engine_.absorbing().QuarantinedID(rel)) return ErrNoDocument;
  std::string shown;
  if (text != nullptr) {
    shown = *text;
  } else if (auto bytes = ReadIfFilesLocked(rel); bytes.ok()) {
    shown = notedoc::NormalizeText(engine_.BodyFromFile(rel, *bytes));
  }
  EditHandle handle;
  handle.id = NewHandleIDLocked();
  handle.rel = rel;
  handle.last_used = std::chrono::steady_clock::now();
  handle.rendered = shown;
  Opened out{handle.id, std::move(shown), "", false};
  st_.handles.emplace(handle.id, std::move(handle));
  return out;
}

// The sweep comes first because it may erase live entries, this note's included; no pointer to one
// has been taken yet.
base::Result<Opened> LiveNotes::OpenPathLocked(const std::string& rel, const std::string* text) {
  SweepIdleHandlesLocked();
  if (auto note = st_.deps.index->IDForPath(rel)) return OpenDocLocked(text, *note);
  return OpenVirtualLocked(rel, text);
}

base::Result<Opened> LiveNotes::OpenDoc(const std::string& rel) {
  base::MutexLock guard(mu());
  return OpenPathLocked(rel, nullptr);
}

// `shown` is a file's text, so its body is taken out first; ReopenDocByID is handed the body
// alone.
base::Result<Opened> LiveNotes::ReopenDoc(const std::string& rel, std::string_view shown) {
  const std::string text = notedoc::NormalizeText(engine_.BodyFromFile(rel, shown));
  base::MutexLock guard(mu());
  return OpenPathLocked(rel, &text);
}

// Tries three cases in order. An indexed note opens as it is and `text` is ignored; a file without
// a note opens with the file's own text; only when neither exists is `text` shown as a ghost. The
// ghost's `head` waits on the handle until a push with a changed text creates the note with it.
base::Result<Opened> LiveNotes::OpenDocOrGhostWithHead(const std::string& rel,
                                                       std::string_view text,
                                                       std::string_view head) {
  base::MutexLock guard(mu());
  SweepIdleHandlesLocked();
  if (auto note = st_.deps.index->IDForPath(rel)) return OpenDocLocked(nullptr, *note);
  if (base::LstatBeneath(st_.deps.root, rel).ok()) return OpenVirtualLocked(rel, nullptr);
  const std::string shown = notedoc::NormalizeText(text);
  TAVRY_ASSIGN_OR_RETURN(Opened opened, OpenVirtualLocked(rel, &shown));
  st_.handles.at(opened.handle).head = std::string(head);
  opened.ghost = true;
  return opened;
}

base::Result<Opened> LiveNotes::OpenDocByID(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  SweepIdleHandlesLocked();
  return OpenDocLocked(nullptr, note);
}

base::Result<Opened> LiveNotes::ReopenDocByID(std::string_view shown, const vsync::NoteID& note) {
  const std::string text = notedoc::NormalizeText(shown);
  base::MutexLock guard(mu());
  SweepIdleHandlesLocked();
  return OpenDocLocked(&text, note);
}

void LiveNotes::CloseDoc(const std::string& handle) {
  base::MutexLock guard(mu());
  auto it = st_.handles.find(handle);
  if (it == st_.handles.end()) return;
  // Both are copied out because the erase destroys the handle they are read from.
  const vsync::NoteID note = it->second.note;
  const bool bound = it->second.rel.empty();
  st_.handles.erase(it);
  if (!bound) return;
  auto live = LiveOfLocked(note);
  if (!live) return;
  (*live)->handles.erase(handle);
  // The release runs on the engine's task; with the queue full the note simply stays live until
  // the sweep, a drop or the close lets it go.
  if ((*live)->handles.empty()) (void)engine_.TryPush(Engine::Job{JobKind::kRelease, "", note});
}

// A note that gained a handle after its release was asked for stays live.
void LiveNotes::ReleaseNow(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  auto live = LiveOfLocked(note);
  if (!live || !(*live)->handles.empty()) return;
  // Before the file, since ProjectFileLocked leaves the projection out while the index is behind,
  // and before the document is moved away, since both calls read it.
  IndexBehindLocked(**live);
  ProjectFileLocked(**live);
  // Loading a long note replays its whole history: the next write or open takes this one up.
  if ((*live)->doc) engine_.KeepDocLocked(std::move((*live)->doc), note);
  st_.live.erase(note);
  engine_.suggestions().DropBasesLocked(note);
  engine_.SnapshotSoon(note);
}

// Drops handles unused for kHandleIdle, and with a note's last handle its live entry. A push on a
// swept handle gets ErrUnknownHandle, so its editor has to reopen with the text it shows.
void LiveNotes::SweepIdleHandlesLocked() {
  const auto cutoff = std::chrono::steady_clock::now() - kHandleIdle;
  for (auto it = st_.handles.begin(); it != st_.handles.end();) {
    if (it->second.last_used > cutoff) {
      ++it;
      continue;
    }
    // Copied before the erase, which frees the handle and moves the iterator on to the next one.
    const vsync::NoteID note = it->second.note;
    const std::string id = it->first;
    const bool bound = it->second.rel.empty();
    it = st_.handles.erase(it);
    if (!bound) continue;
    auto live = LiveOfLocked(note);
    if (!live) continue;
    (*live)->handles.erase(id);
    if (!(*live)->handles.empty()) continue;
    ProjectFileLocked(**live);
    st_.live.erase(note);
    engine_.suggestions().DropBasesLocked(note);
    engine_.SnapshotSoon(note);
  }
}

void LiveNotes::AgeHandleForTesting(const std::string& handle, std::chrono::nanoseconds by) {
  base::MutexLock guard(mu());
  if (auto it = st_.handles.find(handle); it != st_.handles.end()) it->second.last_used -= by;
}

// Closes a note whether or not editors still hold it: their handles go too, and their next push
// gets ErrUnknownHandle. Index and file are brought up to date first, while the entry still has
// its text and document.
void LiveNotes::DropLiveLocked(const vsync::NoteID& note) {
  auto it = st_.live.find(note);
  if (it == st_.live.end()) return;
  IndexBehindLocked(*it->second);
  ProjectFileLocked(*it->second);
  for (const std::string& handle : it->second->handles) st_.handles.erase(handle);
  // `note` may be the erased entry's own key (closing every note passes it so).
  engine_.suggestions().DropBasesLocked(note);
  st_.live.erase(it);
}

void LiveNotes::DropLive(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  DropLiveLocked(note);
}

// Takes the first entry afresh each round, because each drop erases the entry an iterator would
// stand on.
void LiveNotes::CloseAllDocs() {
  base::MutexLock guard(mu());
  while (!st_.live.empty()) DropLiveLocked(st_.live.begin()->first);
}

// Lists every live entry, including notes without a handle that still wait for their release.
std::set<vsync::NoteID> LiveNotes::OpenNotes() const {
  base::MutexLock guard(mu());
  std::set<vsync::NoteID> out;
  for (const auto& [note, live] : st_.live) out.insert(note);
  return out;
}

std::optional<vsync::NoteID> LiveNotes::NoteForHandle(const std::string& handle) const {
  base::MutexLock guard(mu());
  auto it = st_.handles.find(handle);
  if (it == st_.handles.end()) return std::nullopt;
  return it->second.note;
}

// Besides boards and notes that are not live, this gives nothing for a note opened from its
// projection whose document has not been loaded since.
std::optional<std::string> LiveNotes::LiveBody(const vsync::NoteID& note) const {
  base::MutexLock guard(mu());
  auto live = LiveOfLocked(note);
  if (!live || !(*live)->doc || (*live)->board) return std::nullopt;
  return (*live)->body;
}

// The caller gets a fork, which it can read or change after the lock is released without touching
// the live document. Unlike FoldOffsets, this does not make a note live.
base::Result<crdt::Doc> LiveNotes::LiveDoc(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  auto live = LiveOfLocked(note);
  if (!live) return ErrNotOpenHere;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(**live));
  return doc->Fork();
}

// Brings only the document up to the store. The entry's body and heads still describe the state
// before, until RefreshLiveLocked reads them again. The revision is read before the changes, for
// the same reason as in LoadIntoLiveLocked.
base::Result<void> LiveNotes::CatchUpLiveLocked(LiveEntry& live) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(live));
  const uint64_t revision = st_.deps.docs->Revision(live.id);
  TAVRY_ASSIGN_OR_RETURN(auto changes,
                         st_.deps.docs->history().ChangesSince(DocHeads(*doc), live.id));
  if (!changes.empty()) {
    std::vector<crdt::Bytes> batch(changes.begin(), changes.end());
    TAVRY_RETURN_IF_ERROR(doc->ApplyChangesOrdered(batch, {.own_document = true}));
  }
  live.revision = revision;
  return base::Ok();
}

// Takes the entry's content from its document again after the document changed. `committed` is
// left alone, because only the caller knows whether the changes are stored.
void LiveNotes::RefreshLiveLocked(LiveEntry& live) {
  if (!live.doc) return;
  auto content = ContentOfDoc(*live.doc);
  if (!content.ok()) return;
  vsync::Heads heads = DocHeads(*live.doc);
  const bool same_kind = live.board.has_value() == content->board.has_value();
  // A text note is compared by its body, so new heads over an equal body do not count as a change;
  // a board is compared by its heads. A note that turned from text into board, or back, always
  // counts as changed.
  const bool same =
      same_kind && (live.board ? SameHeads(heads, live.heads) : live.body == content->body);
  // Must follow the comparison above, which reads the old heads.
  live.heads = std::move(heads);
  if (same) return;
  SetLiveContent(live, *std::move(content));
  live.head = notedoc::FileHead(*live.doc);
  live.file_dirty = true;
}

// Acts only when `doc` is the live entry's own document, compared by address; a change made on
// another copy of the note has not reached this entry.
void LiveNotes::LiveFollowsDocLocked(const crdt::Doc& doc, const vsync::NoteID& note,
                                     bool written) {
  auto live = LiveOfLocked(note);
  if (!live || (*live)->doc.get() != &doc) return;
  // Every writer commits what it changed before the indexes hear of it.
  RefreshLiveLocked(**live);
  (*live)->committed = (*live)->heads;
  (*live)->revision = st_.deps.docs->Revision(note);
  // After the refresh, which may have just set the flag: with `written`, the file needs no further
  // write.
  if (written) (*live)->file_dirty = false;
}

// Cursors that cannot be read or whose character is gone are left out, so the result can be
// shorter than the input and does not pair up with it by index: three cursors with the second
// one's character deleted give two offsets.
base::Result<std::vector<int64_t>> LiveNotes::FoldOffsets(const std::vector<std::string>& cursors,
                                                          const vsync::NoteID& note) {
  if (cursors.empty()) return std::vector<int64_t>{};
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(note));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(*live));
  TAVRY_ASSIGN_OR_RETURN(crdt::ObjId body, notedoc::BodyObj(*doc));
  std::vector<int64_t> offsets;
  offsets.reserve(cursors.size());
  for (const std::string& text : cursors) {
    if (text == "s" || text == "e") {
      if (auto at = notedoc::BodyOffset(*doc, text); at.ok()) offsets.push_back(int64_t(*at));
      continue;
    }
    auto cursor = crdt::CursorFromString(text);
    if (!cursor.ok()) continue;
    // A cursor whose character was deleted no longer marks a place of the text.
    auto places = doc->CursorPlaces(body, std::span(&*cursor, 1));
    if (places.ok() && places->front().present) offsets.push_back(int64_t(places->front().index));
  }
  return offsets;
}

// Loads the note if it is not live, where CaretCursors refuses. No offsets return at once, without
// the lock or a load.
base::Result<std::vector<std::string>> LiveNotes::BodyCursors(const std::vector<int64_t>& offsets,
                                                              const vsync::NoteID& note) {
  if (offsets.empty()) return std::vector<std::string>{};
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(note));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(*live));
  return notedoc::BodyCursors(*doc, offsets);
}

base::Result<std::pair<std::string, std::string>> LiveNotes::CaretCursors(
    std::string_view version, int64_t anchor, int64_t head, const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  auto live = LiveOfLocked(note);
  if (!live || !(*live)->doc) return ErrNotOpenHere;
  // Offsets count within the text of one version; applied to a later text they could mark other
  // characters. An empty version skips the check, as BodyCursorLive does.
  if (!version.empty() && version != EncodeVersion((*live)->heads)) return ErrCaretMovedPast;
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> cursors,
                         notedoc::BodyCursors(*(*live)->doc, {anchor, head}));
  return std::pair{cursors[0], cursors[1]};
}

// Asks for the same offset as anchor and head and keeps one of the two equal marks. CaretCursors
// takes the lock itself, so none is taken here.
std::optional<std::string> LiveNotes::BodyCursorLive(int64_t offset, const vsync::NoteID& note) {
  auto cursors = CaretCursors("", offset, offset, note);
  if (!cursors.ok()) return std::nullopt;
  return cursors->first;
}

}  // namespace tavry::reconcile
