/*
 * Turns the state of one note into findings by comparing what the store holds, what the document
 * reads as and what the file says. CheckNote loads the document and either explains the failed
 * load or hands it to CheckLoadedNote, which looks at history first, then text and weight and,
 * with plain files, the file on disk. CheckProjection is a separate pass: it compares the stored
 * projection's heads with the note's and, when they agree, its content with the document's. A
 * finding's kind and repairable flag steer what PlanRepairs does with it later.
 */
#include "doctor/note_check.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "base/beneath_fs.h"
#include "base/os_error.h"
#include "canvas/binary.h"
#include "frontmatter/block.h"
#include "i18n/i18n.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/engine/board_props.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/projection/projection.h"
#include "vault/assets.h"
#include "vsync/docstore/projection_errors.h"

namespace tavry::doctor {
namespace {

std::atomic<int64_t> heavy_threshold{262144};

// Stamps the note's path and hex id on a finding, so a check gives just the kind, repairability
// and sentence. It holds references and must not outlive the path and id it was built from.
struct Maker {
  const std::string& path;
  const vsync::NoteID& note;
  Finding operator()(std::string kind, bool repairable, std::string detail) const {
    return {std::move(kind), path, vsync::NoteHex(note), std::move(detail), repairable, false};
  }
};

// Every stored chunk of the note is sealed under a key this device lacks: it is whole elsewhere.
bool AllWithoutKey(vsync::DocStore& store, const vsync::NoteID& note) {
  // The test on `listed` keeps out a note without chunks, where 0 of 0 would count as wholly
  // sealed. With 3 listed and 2 lacking a key the answer is false, as it is when the count fails.
  auto counts = store.unopenable().NoKeyChunks(note);
  return counts.ok() && counts->listed > 0 && counts->without_key == counts->listed;
}

// Explains a failed load, with undecryptable chunks asked about first because they name the cause.
// Every path returns a finding, which gives CheckNote its single one for such a note.
std::optional<Finding> Unloaded(vsync::DocStore& store, bool plain_files, const base::Error& err,
                                const Maker& make, const vsync::NoteID& note) {
  if (auto unreadable = store.unopenable().UnreadableChunks(note);
      unreadable.ok() && !unreadable->empty()) {
    return make("unreadable-chunks", true,
                i18n::Tr("%d of this note's stored changes cannot be decrypted on this device — "
                         "written under a key it no longer holds; the note file is untouched",
                         {static_cast<int64_t>(unreadable->size())}));
  }
  // With plain files this is not repairable; without them PlanRepairs puts the same kind on its
  // refetch list, provided there is a node.
  if (plain_files) {
    return make("unloadable-document", false,
                i18n::Tr("the document could not be read: %v", {err}));
  }
  return make("unloadable-document", true,
              i18n::Tr("the document could not be read (%v); this device's copy will be fetched "
                       "again",
                       {err}));
}

// The four tests are independent, so one note can collect several findings. Their order counts:
// PlanRepairs takes a note into one note list, at its first repairable finding that has one. Of a
// hole and changes behind a cut, the hole therefore wins.
void HistoryFindings(vsync::DocStore& store, const crdt::Doc& doc, const Maker& make,
                     const vsync::NoteID& note, std::vector<Finding>& out) {
  if (const size_t holes = store.thinning().HistoryHoles(note).size(); holes > 0) {
    out.push_back(make("history-hole", true,
                       i18n::Tr("%d of the changes this note's history builds on are missing "
                                "here; the note reads on this device and on no other until they "
                                "are back",
                                {static_cast<int64_t>(holes)})));
  }
  if (const int behind = store.cuts().HistoryBehindCut(note); behind > 0) {
    out.push_back(make("history-behind-cut", true,
                       i18n::Tr("this note's history was begun anew, and %d changes from before "
                                "that have come back from another copy; they are ignored, and the "
                                "repair sets them aside for good",
                                {static_cast<int64_t>(behind)})));
  }
  if (auto bad = store.thinning().UnparseableChanges(note); bad.ok() && !bad->empty()) {
    out.push_back(make("unparseable-changes", false,
                       i18n::Tr("%d of this note's stored changes are not readable as changes; "
                                "the note reads from its snapshot, and other devices cannot apply "
                                "them",
                                {static_cast<int64_t>(bad->size())})));
  }
  if (const int64_t dangling = doc.DanglingActorRefs(); dangling > 0) {
    out.push_back(make("dangling-actor-refs", false,
                       i18n::Tr("%d operations name an actor this document does not have; it was "
                                "written by a version with a known encoding bug",
                                {dangling})));
  }
}

// Asked when the document loaded but FileText failed. The unloadable-document findings made here
// are not repairable, unlike the one Unloaded makes without plain files, so they lead to no
// refetch.
std::optional<Finding> ReadsEmpty(vsync::DocStore& store, const crdt::Doc& doc, const Maker& make,
                                  const vsync::NoteID& note) {
  // The condition of AllWithoutKey, written out because the sentence needs the count. It goes
  // first, since a missing key explains the emptiness whether or not a base is held.
  if (auto counts = store.unopenable().NoKeyChunks(note);
      counts.ok() && counts->listed > 0 && counts->without_key == counts->listed) {
    return make("note-no-key", false,
                i18n::Tr("all %d of this note's stored changes are sealed under a key this device "
                         "does not hold, so it reads as empty here; it is whole on a device that "
                         "holds that key, and there is nothing to repair",
                         {static_cast<int64_t>(counts->listed)}));
  }
  if (store.rounds().BaseHeldFor(note)) {
    if (notedoc::HasCanvas(doc)) return std::nullopt;
    return make("unloadable-document", false,
                i18n::Tr("this note reads as empty here: %s", {store.unopenable().WhyEmpty(note)}));
  }
  return make("unloadable-document", false,
              i18n::Tr("this note reads as empty because the vault recorded no starting point for "
                       "it at the key generation this device was admitted at, and its earlier "
                       "history is sealed under keys this device was never given — it is whole on "
                       "the device that wrote it, and only that device can mend this"));
}

// The file's body as the document holds it: line ends made LF, front matter cut off, and for a
// whiteboard the root id and the properties element taken out.
std::string FileBody(const std::string& bytes, bool board) {
  const std::string text = notedoc::NormalizeText(bytes);
  std::string body(frontmatter::Split(text).body);
  if (!board) return body;
  return reconcile::BoardProps(reconcile::WhiteboardID(body).first).svg;
}

}  // namespace

int64_t HistoryHeavyThreshold() { return heavy_threshold.load(std::memory_order_relaxed); }
void SetHistoryHeavyThreshold(int64_t bytes) {
  heavy_threshold.store(bytes, std::memory_order_relaxed);
}

bool HistoryHeavy(int64_t snapshot, int64_t text, bool board) {
  // Both limits are strict. At the starting threshold a 300,000-byte snapshot is heavy against
  // 10,000 bytes of text (20 times is 200,000) but not against 15,000 (exactly 300,000); a
  // 200,000-byte one is not heavy even against no text.
  return snapshot > HistoryHeavyThreshold() && snapshot > 20 * text && !board;
}

// The first case that fits gives the sentence, so their order matters. Against a file of 100
// bytes, a document holding its first 40 is told as mostly missing (40 < 50), one holding its
// first 60 as 40 bytes behind.
std::string DescribeMismatch(std::string_view file, std::string_view doc) {
  const auto f = static_cast<int64_t>(file.size());
  const auto d = static_cast<int64_t>(doc.size());
  // An empty document must go first: it is a prefix of whatever the file holds, and for a file of
  // 0 or 1 bytes the half-size test below would not catch it.
  if (d == 0) return i18n::Tr("the document is empty; the file holds %d bytes", {f});
  if (d < f / 2) {
    return i18n::Tr(
        "the document holds %d bytes against the file's %d — most of the note is "
        "missing from it",
        {d, f});
  }
  if (f >= d && file.starts_with(doc)) {
    return i18n::Tr("the document is %d bytes behind the file", {f - d});
  }
  return i18n::Tr("the document and the file disagree (%d bytes against %d)", {d, f});
}

std::vector<Finding> CheckNote(vsync::DocStore& store, const std::string& root,
                               const std::string& path, bool plain_files, const AssetLookup& assets,
                               const vsync::NoteID& note) {
  auto doc = store.Load(note);
  if (!doc.ok()) {
    std::vector<Finding> out;
    if (auto f = Unloaded(store, plain_files, doc.error(), Maker{path, note}, note)) {
      out.push_back(*f);
    }
    return out;
  }
  return CheckLoadedNote(store, root, path, plain_files, assets, note, *doc);
}

std::vector<Finding> CheckLoadedNote(vsync::DocStore& store, const std::string& root,
                                     const std::string& path, bool plain_files,
                                     const AssetLookup& assets, const vsync::NoteID& note,
                                     const crdt::Doc& loaded) {
  const Maker make{path, note};
  std::vector<Finding> out;
  const crdt::Doc* doc = &loaded;
  // Runs before the text is read, so that trouble in the history is reported even for a note that
  // then reads empty and returns early.
  HistoryFindings(store, *doc, make, note, out);
  auto text = notedoc::FileText(*doc);
  if (!text.ok()) {
    if (auto f = ReadsEmpty(store, *doc, make, note)) out.push_back(*f);
    return out;
  }
  const bool board = notedoc::HasCanvas(*doc);
  const int64_t weight = store.cuts().SnapshotWeight(note);
  const auto length = static_cast<int64_t>(text->size());
  if (HistoryHeavy(weight, length, board)) {
    out.push_back(make("history-heavy", true,
                       i18n::Tr("this note's saved history weighs %d kB against %d kB of text, and "
                                "is loaded whole every time a change reaches it; the repair begins "
                                "the history again at the current text, and every earlier version "
                                "leaves the history",
                                {weight / 1024, length / 1024})));
  }
  if (!plain_files) return out;
  auto bytes = base::ReadFileBeneath(root, path);
  if (!bytes.ok()) {
    // Both branches give the same kind, not repairable; the sentence alone tells an absent file
    // from an unreadable one.
    if (base::Is(bytes.error(), base::ErrNotExist)) {
      out.push_back(make("missing-file", false,
                         i18n::Tr("the document expects a file here and there is none")));
    } else {
      out.push_back(
          make("missing-file", false, i18n::Tr("the file could not be read: %v", {bytes.error()})));
    }
    return out;
  }
  const std::string body = FileBody(*bytes, board);
  // The document names attachments by reference and the file by path, so the file's paths are
  // turned into references first; otherwise an unchanged note with an attachment would count as a
  // mismatch.
  const std::string as_doc = vault::PathsToRefs(body, path, assets);
  if (as_doc != *text) out.push_back(make("body-mismatch", true, DescribeMismatch(body, *text)));
  return out;
}

}  // namespace tavry::doctor

namespace tavry::doctor {
namespace {

// The same hashes, each as often in one list as in the other.
bool SameMultiset(std::vector<vsync::Hash32> a, std::vector<vsync::Hash32> b) {
  // The size test spares the sorts, which work on copies and leave the callers' lists as they
  // were. {a, a, b} and {a, b, b} hold the same values at the same length, yet compare unequal.
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::string BoardBytes(const notedoc::Board& board) {
  std::string out;
  canvas::AppendBinary(out, board.elements, board.header);
  return out;
}

// The localised names of the parts where the projection and the document disagree.
std::vector<std::string> WrongParts(const reconcile::Projection& p, const reconcile::ContentOf& now,
                                    const crdt::Doc& doc) {
  std::vector<std::string> parts;
  // Differing kinds end the content comparison. Past this test both sides have a board or neither
  // has, which the dereference of `now.board` below relies on. Title and path are compared in
  // either case, so up to three parts can be named.
  if (p.board.has_value() != now.board.has_value()) {
    parts.push_back(i18n::Tr("kind of content"));
  } else if (p.board) {
    if (BoardBytes(*p.board) != BoardBytes(*now.board)) parts.push_back(i18n::Tr("canvas"));
  } else if (p.body != now.body) {
    parts.push_back(i18n::Tr("body"));
  }
  if (p.record.title != notedoc::ScalarStr(doc, "title")) parts.push_back(i18n::Tr("title"));
  if (p.record.recorded_path != notedoc::ScalarStr(doc, "path")) {
    parts.push_back(i18n::Tr("recorded path"));
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  const std::string sep = i18n::Tr(" and ");
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// Why the stored projection is not the note's current one; nothing when it is, or when the
// note's heads cannot be read.
std::optional<std::string> Stale(vsync::DocStore& store, const vsync::NoteID& note,
                                 std::optional<reconcile::Projection>& decoded) {
  // `decoded` is filled on the last path alone, where the heads agree. An empty result with
  // `decoded` still unset means the heads could not be read, and CheckProjection then makes no
  // claim.
  auto frame = store.slots().Projection(note);
  if (!frame.ok()) {
    if (base::Is(frame.error(), vsync::ErrNoProjection)) {
      return i18n::Tr(
          "no projection stored; the note is read from its history until one is "
          "written");
    }
    return i18n::Tr("the projection could not be read (%v); it will be written again",
                    {frame.error()});
  }
  auto p = reconcile::DecodeProjection(
      std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
  if (!p.ok()) {
    return i18n::Tr("the projection could not be parsed (%v); it will be written again",
                    {p.error()});
  }
  auto heads = store.HeadsOf(note);
  if (!heads.ok()) return std::nullopt;
  if (!SameMultiset(p->record.heads, *heads)) {
    return i18n::Tr("the projection is behind the note's history and will be written again");
  }
  decoded = *std::move(p);
  return std::nullopt;
}

}  // namespace

std::optional<Finding> CheckProjection(vsync::DocStore& store, const std::string& path,
                                       const vsync::NoteID& note, const crdt::Doc* loaded) {
  const Maker make{path, note};
  std::optional<reconcile::Projection> p;
  if (auto stale = Stale(store, note, p)) {
    // ReadsEmpty reports a wholly sealed note as having nothing to repair, so a repairable finding
    // here would contradict it.
    if (AllWithoutKey(store, note)) return std::nullopt;
    return make("projection-stale", true, *stale);
  }
  if (!p) return std::nullopt;
  const crdt::Doc* doc = loaded;
  // Keeps a document loaded here alive to the end of the function, because `doc` then points into
  // it.
  std::optional<crdt::Doc> own;
  if (doc == nullptr) {
    auto read = store.Load(note);
    if (!read.ok()) return std::nullopt;
    own = *std::move(read);
    doc = &*own;
  }
  auto now = reconcile::ContentOfDoc(*doc);
  if (!now.ok()) return std::nullopt;
  // The heads matched to get this far, so a difference is wrong content under a current version,
  // not a projection that lags behind.
  const std::vector<std::string> parts = WrongParts(*p, *now, *doc);
  if (parts.empty()) return std::nullopt;
  return make("projection-wrong", true,
              i18n::Tr("the projection claims this note's current version but its %s does not "
                       "match the document",
                       {Joined(parts)}));
}

}  // namespace tavry::doctor
