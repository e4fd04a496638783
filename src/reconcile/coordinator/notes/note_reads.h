// What the vault's readers (search, views, the graph, embeds, agents) ask of its notes without
// changing one: titles, tasks and properties from the note records, the note list and graph,
// the ids and paths of notes and folders, links, and what a note says now, read from its stored
// projection where it serves so that no history is replayed.
//
//   std::optional<std::string> id = vault.notes().IDForPath("Projects/Plan.md");
//   base::Result<std::string> text = vault.notes().NoteText("Projects/Plan.md");
//
// Path-based reads look the path up in the index; a path with no note is no error: a query
// answers empty, unless said otherwise.
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_READS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_READS_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "frontmatter/block.h"
#include "notedoc/board.h"
#include "reconcile/engine/projections.h"
#include "reconcile/graphsnap/graph_snapshot.h"
#include "reconcile/propkeys/property_cache.h"
#include "tasks/tasks.h"
#include "vault/providers.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

class NoteReads {
 public:
  // `cx` outlives the facet.
  explicit NoteReads(VaultContext& cx) : cx_(cx) {}
  NoteReads(const NoteReads&) = delete;
  NoteReads& operator=(const NoteReads&) = delete;

  // ---- Reads over the note records ----
  // The title of the note at `rel`; found whenever the note has a record, its title empty or not.
  std::optional<std::string> NoteTitle(const std::string& rel) const;
  // Path -> title of every indexed note with a record.
  absl::flat_hash_map<std::string, std::string> KnownTitles() const;
  // The tasks of the note at `rel`; nothing when it is not indexed or has no record.
  std::optional<std::vector<tasks::Task>> NoteTaskList(const std::string& rel) const;
  // The person ids the note's record says it mentions (its text and live comments), in order of
  // first mention; nothing without a record.
  std::vector<std::string> MentionsOf(const vsync::NoteID& note) const;
  // Path -> tasks of every indexed note with at least one task.
  absl::flat_hash_map<std::string, std::vector<tasks::Task>> AllNoteTasks() const;
  // Every indexed note, then every quarantined path with its note id; title, update time (Unix
  // ms) and body length from the record when there is one. No fixed order. Built again only
  // after a note was indexed, moved or removed, a record changed or the quarantine changed;
  // shared, never changed once handed out. Never null.
  std::shared_ptr<const std::vector<vault::NoteEntry>> NoteList() const;
  // The property names in use across the indexed notes with a record (see PropertyCache): only
  // notes whose front matter changed since the last call are read again.
  std::vector<PropertyKey> PropertyKeys() const;
  // Path -> front-matter block of every indexed, not deleted note that has one, from the records'
  // heads without loading a document; built again only after a record or a path changed. Shared,
  // never changed once handed out; never null.
  std::shared_ptr<const PropertyCache::PropsMap> AllNoteProps() const;
  // The note's front matter now: from its record's head, else its document; a block that is
  // not present when it has none. "<rel>: " and ErrNoDocument for a path without a note; the
  // store's load errors.
  base::Result<frontmatter::Block> NoteProps(const std::string& rel);

  // ---- The note graph and identities as text ----
  // The vault's note graph for the daily-notes folder `daily`, built again only after a record
  // or a note path changed. Shared; never changed once handed out.
  std::shared_ptr<const graph::Snapshot> GraphSnapshot(const std::string& daily);
  std::optional<vsync::NoteID> GraphID(const std::string& rel) const;
  // The id (32 lower-case hex digits) of the note at `rel`, else of the live folder there.
  std::optional<std::string> IDForPath(const std::string& rel) const;
  // The path of the note with that id (hex of either case), else of the folder with it; nothing
  // for a text that is not hexadecimal. The id of an identical copy trashed by this opening's
  // duplicate pass answers with the path of the note it was a copy of.
  std::optional<std::string> PathForID(const std::string& id) const;
  // The note's path and "not trashed" while indexed; "" and trashed while in the graveyard; ""
  // and not trashed otherwise.
  std::pair<std::string, bool> NoteLinkState(const vsync::NoteID& note) const;
  std::optional<vsync::NoteID> NoteIDForPath(const std::string& rel) const;
  // The path of the indexed note; nothing for a note that is not indexed.
  std::optional<std::string> NotePath(const vsync::NoteID& note) const;
  // The current paths of those of the notes that are indexed, in their order.
  std::vector<std::string> PathsOf(const std::vector<vsync::NoteID>& notes) const;

  // ---- Links ----
  // The paths of the notes the note at `rel` links to, after its dangling links are resolved
  // again; empty when no note is there.
  std::vector<std::string> LinksFrom(const std::string& rel);
  // The current paths of the notes linking to the note at `rel`; nullopt when no note is there.
  std::optional<std::vector<std::string>> Backlinks(const std::string& rel);
  // The paths of the notes whose dangling links wait on the tag `tag` ("#idea" or "idea").
  std::vector<std::string> TagWaiters(std::string_view tag);

  // ---- What a note says now ----
  // A stored projection serves only while it is of the heads the store holds for the note; one
  // that is not, or does not open, is passed by.
  // The note's text as its file holds it, front matter first (without the note's id): from its
  // projection, else from its document. "<rel>: file does not exist" (base::ErrNotExist) when no
  // note is there; "<rel>: " and ErrSealedHere for a note no key here opens; the store's load
  // errors.
  base::Result<std::string> NoteText(const std::string& rel);
  // NoteText of a note by id, indexed or quarantined, its errors naming it by its short id.
  base::Result<std::string> NoteTextByID(const vsync::NoteID& note);
  // The note's body below its front matter (a whiteboard's SVG text), from its projection. Where
  // no plain files are kept, a note without a serving projection (one stored by an older build)
  // is read from its document, as nothing else could answer for it. Nothing for a path with no
  // note, for a note no key here opens, and on the document's load errors.
  std::optional<std::string> NoteBody(const std::string& rel);
  // Whether the note at `rel` has stored chunks and none of them opens with a key this device
  // holds; false for a path with no note and on any error of the store.
  bool NoteSealedHere(const std::string& rel);
  // The note's stored projection: the store's errors (vsync::ErrNoProjection when it has none),
  // then the frame's.
  base::Result<Projection> ReadProjection(const vsync::NoteID& note);
  // The board of the whiteboard at `rel`, for pictures of it: from the note's projection when it
  // serves, else from its stored document. Errors: "<rel>: " + base::ErrNotExist for a path
  // without a note, "<rel>: " + notedoc::ErrNotWhiteboard for a text note, the store's.
  base::Result<notedoc::Board> NoteBoard(const std::string& rel);
  // The note's reference text (ref_text.h) from its projection; nothing without a usable one.
  std::optional<std::string> ProjectionRefText(const vsync::NoteID& note);
  // The same from the note's last projection, also when a commit since (an edit, what the note
  // names recorded in it) has left it behind the stored heads: what the note named a moment
  // ago at most, for a guard that must not lose it in between.
  std::optional<std::string> LastProjectionRefText(const vsync::NoteID& note);
  std::optional<std::string> NoteRefText(const std::string& rel);
  // The note's reference text for its pictures, from its last projection as
  // LastProjectionRefText; nothing for a note without a readable projection and for an imported
  // document's pages.
  std::optional<std::string> PictureRefText(const vsync::NoteID& note);

 private:
  // The note's stored projection as its file would hold it, when it is of the stored heads.
  std::optional<Projected> ServingProjection(const vsync::NoteID& note);
  // The note's document; "<rel>: " and ErrSealedHere when it loads empty because no key here
  // opens its chunks.
  base::Result<crdt::Doc> LoadReadable(const std::string& rel, const vsync::NoteID& note);
  bool SealedHere(const vsync::NoteID& note);
  // NoteText of the note, its errors naming it as `rel`.
  base::Result<std::string> NoteTextOf(const std::string& rel, const vsync::NoteID& note);

  VaultContext& cx_;
  mutable GraphCache graph_cache_;
  // The last note list and what it was built from.
  struct NoteListCache {
    base::Mutex mu;
    uint64_t states_gen ABSL_GUARDED_BY(mu) = 0;
    uint64_t index_gen ABSL_GUARDED_BY(mu) = 0;
    std::map<std::string, vsync::NoteID> quarantined ABSL_GUARDED_BY(mu);
    std::shared_ptr<const std::vector<vault::NoteEntry>> list ABSL_GUARDED_BY(mu);
  };
  mutable NoteListCache note_list_;
  mutable PropertyCache props_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_READS_H_
