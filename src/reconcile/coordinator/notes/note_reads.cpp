// What the vault's note providers read from the note records, without a document, and the links
// and paths of notes from the index.
#include "reconcile/coordinator/notes/note_reads.h"

#include "base/crypto.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {

std::optional<std::string> NoteReads::NoteTitle(const std::string& rel) const {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  auto rec = cx_.states.Get(*note);
  // Any record gives an answer, even one with an empty title.
  if (!rec) return std::nullopt;
  return rec->title;
}

std::vector<std::string> NoteReads::MentionsOf(const vsync::NoteID& note) const {
  auto rec = cx_.states.Get(note);
  return rec ? rec->mentions : std::vector<std::string>{};
}

absl::flat_hash_map<std::string, std::string> NoteReads::KnownTitles() const {
  absl::flat_hash_map<std::string, std::string> titles;
  for (const auto& [note, rec] : cx_.states.All()) {
    // A record whose note has no path in the index is left out.
    if (auto rel = cx_.index.PathForID(note)) titles.emplace(*rel, rec.title);
  }
  return titles;
}

std::optional<std::vector<tasks::Task>> NoteReads::NoteTaskList(const std::string& rel) const {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  return *cx_.tasks.Get(*note);
}

absl::flat_hash_map<std::string, std::vector<tasks::Task>> NoteReads::AllNoteTasks() const {
  absl::flat_hash_map<std::string, std::vector<tasks::Task>> all;
  for (const vsync::NoteID& note : cx_.tasks.Notes()) {
    std::shared_ptr<const TaskList> list = cx_.tasks.Get(note);
    if (list->empty()) continue;
    if (auto rel = cx_.index.PathForID(note)) all.emplace(*rel, *list);
  }
  return all;
}

base::Result<Projection> NoteReads::ReadProjection(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> frame, cx_.docs->slots().Projection(note));
  // The view borrows the bytes of `frame`, which therefore has to live until the decoding returns.
  return DecodeProjection(
      std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

std::shared_ptr<const std::vector<vault::NoteEntry>> NoteReads::NoteList() const {
  // Read before the build: a change during it leaves a stale key, so the next call builds again.
  const uint64_t states_gen = cx_.states.Gen(), index_gen = cx_.index.Gen();
  // The quarantine is compared as a whole map, not by a generation number as the other two sources
  // are. It is fetched before the lock, so the engine is not called for it with the cache locked.
  std::map<std::string, vsync::NoteID> quarantined = cx_.engine->absorbing().QuarantinedPaths();
  // Held through the whole build: a second caller arriving meanwhile waits, then finds the
  // finished list if its own keys match.
  base::MutexLock guard(note_list_.mu);
  if (note_list_.list && note_list_.states_gen == states_gen && note_list_.index_gen == index_gen &&
      note_list_.quarantined == quarantined) {
    return note_list_.list;
  }
  auto notes = std::make_shared<std::vector<vault::NoteEntry>>();
  auto fill = [](vault::NoteEntry& entry, const NoteRecord& rec) {
    entry.title = rec.title;
    entry.updated = rec.updated_at;
    entry.size = rec.body_len;
  };
  // Note id to position in the list. The index knows the paths and the records know the titles, so
  // one pass over each is joined here.
  absl::flat_hash_map<vsync::NoteID, size_t> at;
  notes->reserve(cx_.index.Len() + quarantined.size());
  cx_.index.Visit([&](const vsync::NoteID& note, const std::string& rel) {
    at.emplace(note, notes->size());
    // The empty title and zeros stay when the note has no record.
    notes->push_back({rel, base::Hex(note), "", 0, 0});
  });
  cx_.states.Visit([&](const vsync::NoteID& note, const NoteRecord& rec) {
    // Records of notes that the index pass did not meet are skipped.
    if (auto it = at.find(note); it != at.end()) fill((*notes)[it->second], rec);
  });
  for (const auto& [rel, note] : quarantined) {
    vault::NoteEntry entry{rel, base::Hex(note), "", 0, 0};
    // Quarantined paths are not in `at`, so each record is fetched by itself.
    if (auto rec = cx_.states.Get(note)) fill(entry, *rec);
    notes->push_back(std::move(entry));
  }
  // These are the generations read at the top, not the current ones. If a record changes during
  // the build and moves the generation from 7 to 8, the list is stored under 7 and the next call,
  // reading 8, builds again.
  note_list_.states_gen = states_gen;
  note_list_.index_gen = index_gen;
  note_list_.quarantined = std::move(quarantined);
  // Only the cache's pointer is replaced; callers holding the earlier list keep it unchanged.
  note_list_.list = std::move(notes);
  return note_list_.list;
}

std::vector<PropertyKey> NoteReads::PropertyKeys() const {
  return props_.Keys(cx_.states, cx_.index);
}

std::shared_ptr<const PropertyCache::PropsMap> NoteReads::AllNoteProps() const {
  return props_.All(cx_.states, cx_.index);
}

std::optional<vsync::NoteID> NoteReads::NoteIDForPath(const std::string& rel) const {
  return cx_.index.IDForPath(rel);
}

std::vector<std::string> NoteReads::PathsOf(const std::vector<vsync::NoteID>& notes) const {
  std::vector<std::string> paths;
  paths.reserve(notes.size());
  for (const vsync::NoteID& note : notes) {
    // Notes without a path are dropped, so the result can be shorter than `notes` and positions in
    // the two need not match.
    if (auto rel = cx_.index.PathForID(note)) paths.push_back(*std::move(rel));
  }
  return paths;
}

std::optional<std::vector<std::string>> NoteReads::Backlinks(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  // A note nobody links to gives an empty list, which keeps it apart from the nullopt of a path
  // without a note.
  return PathsOf(cx_.engine->links().BacklinksOf(*note));
}

std::vector<std::string> NoteReads::LinksFrom(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return {};
  return PathsOf(cx_.engine->links().LinksFrom(*note));
}

std::vector<std::string> NoteReads::TagWaiters(std::string_view tag) {
  // The tag is reduced to its key and "#" put in front, the form in which the graph is asked for
  // waiting links.
  return PathsOf(cx_.engine->links().graph().WaitingOn("#" + wikilink::TagKey(tag)));
}

std::optional<std::string> NoteReads::NotePath(const vsync::NoteID& note) const {
  return cx_.index.PathForID(note);
}

base::Result<frontmatter::Block> NoteReads::NoteProps(const std::string& rel) {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(rel);
  if (!note) return NoDocumentAt(rel);
  // An empty head does not settle the matter, so such a note goes on to its document, as does one
  // without a record.
  if (std::optional<NoteRecord> rec = cx_.states.Get(*note); rec && !rec->head.empty()) {
    // The head is split like the start of a file, with a line end added after it; only the block
    // is used.
    return frontmatter::Split(rec->head + "\n").block;
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(*note));
  // A document without front matter gives a default block, not an error.
  return notedoc::FileBlock(doc).value_or(frontmatter::Block());
}

}  // namespace tavry::reconcile
