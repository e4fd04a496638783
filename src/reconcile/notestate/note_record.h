// What the vault knows of one note without opening its document: where it lives, its title and
// heads, whether it is trashed, a hash of its body, its links, tasks, mentions and comment-thread
// summaries, and the store stamp that says whether the record is still current.
//
//   NoteRecord rec = RecordFor(doc, "Projects/Plan.md", store.Stamp(note, ring.StateEpoch()));
//   if (rec.stamp.Same(store.Stamp(note, epoch))) ...   // still in step with the store
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_RECONCILE_NOTESTATE_NOTE_RECORD_H_
#define TAVRY_RECONCILE_NOTESTATE_NOTE_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "tasks/task.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// One comment thread of a note, summarised.
struct ThreadRecord {
  std::string id;
  bool open = false;                      // not resolved
  bool note = false;                      // about the whole note: no text anchor and no element
  bool detached = false;                  // its anchor is no longer found
  std::vector<std::string> participants;  // starter and commenters, first appearance first
  std::vector<std::string> mentions;      // person ids mentioned in its live comments
  int64_t count = 0;                      // live comments
  int64_t last_at = 0;                    // Unix ms
  std::string last_by;
  bool suggestion = false;
  std::string state, batch, via;

  friend bool operator==(const ThreadRecord&, const ThreadRecord&) = default;
};

using LinkSegments = std::vector<std::string>;

struct NoteRecord {
  std::string path;  // "" when the note has no place
  std::string title;
  std::vector<vsync::Hash32> heads;  // ascending byte order
  bool deleted = false;
  int64_t deleted_at = 0;  // Unix ms
  int64_t updated_at = 0;  // Unix ms, the latest change
  vsync::Hash32 body_hash{};
  int64_t body_len = 0;
  std::string author;  // carried between the JSON form and the record; never derived
  std::string head;    // the raw front matter the document keeps
  bool canvas = false;
  std::string recorded_path;
  std::string folder;
  bool has_folder = false;
  std::vector<LinkSegments> links;  // text links and tags first, then front-matter links
  std::vector<tasks::Task> tasks;
  std::vector<std::string> mentions;
  std::vector<ThreadRecord> threads;
  bool projected = false;
  vsync::StoreStamp stamp;

  friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
};

// A link held in a front-matter property: the key it stands under and the link.
struct PropertyLink {
  std::string key;
  LinkSegments segments;
  bool tag = false;  // a tag named under "tags" or "tag"
};

// Whether a front-matter key names tags: "tags" or "tag" in any case.
bool IsTagKey(std::string_view key);

// One tag of a "tags" value: where its field stands in the value's text (bytes) and the tag with
// its "#", whether the field was written with one or not.
struct TagField {
  size_t at = 0, size = 0;
  std::string tag;
};
// The tags of a value's text: its fields apart at commas, blanks and tabs that read as a tag
// name once given a "#".
std::vector<TagField> TagFields(std::string_view text);

// The links of a front-matter head: for every entry but "id" whose value (or list item) is text
// or a link, the wiki links in it; under "tags" or "tag" (any case) each tag it names, as a tag
// link {"", "#tag"}. None for an empty head or one that is no front-matter block.
std::vector<PropertyLink> PropertyLinks(std::string_view head);

// The record of a document at `path`, from its body text or, for a whiteboard, the SVG text its
// board is written as (`svg` set). Its time is that of the newest change, or `updated_at` when
// given (a caller that just made the newest change knows it without reading the whole history).
NoteRecord RecordWith(const crdt::Doc& doc, const std::string& path, std::string_view body,
                      const std::optional<std::string>& svg, const vsync::StoreStamp& stamp,
                      std::optional<int64_t> updated_at = std::nullopt);
// A whiteboard's texts as its record takes them: the SVG text its board is written as, and the
// board's search text (canvas::IndexTextOf), where its links and mentions are found.
struct BoardTexts {
  std::string_view svg;
  std::string_view index;
};
// RecordWith for a whiteboard whose texts are at hand, so that its SVG is not read again.
NoteRecord RecordOfBoard(const crdt::Doc& doc, const std::string& path, const BoardTexts& board,
                         const vsync::StoreStamp& stamp, std::optional<int64_t> updated_at);
// RecordWith of the document's own content; an unreadable content counts as an empty body.
NoteRecord RecordFor(const crdt::Doc& doc, const std::string& path, const vsync::StoreStamp& stamp);

// The SHA-256 of a note file's text without its front-matter block: a record's body hash, which a
// file carrying the note's body matches.
vsync::Hash32 FileBodyHash(std::string_view file_text);
// FileBodyHash of the text the document's file holds; nothing when that cannot be made.
std::optional<vsync::Hash32> BodyHashOf(const crdt::Doc& doc);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_NOTESTATE_NOTE_RECORD_H_
