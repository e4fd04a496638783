// Notes held open by editors. Each note being edited is one live document in the engine: its
// replicated document (loaded only once something needs it), the text or whiteboard derived from
// it, its current and stored heads, and whether its file is behind. Every editor works through a
// handle; all handles on one note share its live document, so their edits merge into it.
//
//   Opened open = engine.live().OpenDoc("Projects/Plan.md").value();  // handle, body, version
//   Pushed push = engine.live().PushEdit(open.handle, open.version, typed).value();
//   if (push.changed) editor.Show(push.body);                  // merged with others' edits
//   engine.live().CloseDoc(open.handle);                       // the last one releases it
//
// A version names a state of a note: each head as 64 lower-case hex digits, ascending, joined by
// "."; no heads is the empty string. A handle on a path that has no note yet is virtual: nothing
// is stored until a push changes its text, and that push creates the note.
#ifndef TAVRY_RECONCILE_ENGINE_LIVE_DOC_H_
#define TAVRY_RECONCILE_ENGINE_LIVE_DOC_H_

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "canvas/element.h"
#include "canvas/svg_lines.h"
#include "crdt/doc.h"
#include "notedoc/board.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

inline const base::Error ErrUnknownHandle = base::Error::New("reconcile: unknown editor handle");
inline const base::Error ErrNotOpenHere = base::Error::New("reconcile: the note is not open here");
inline const base::Error ErrCaretMovedPast =
    base::Error::New("reconcile: the caret was measured in a version the note has moved past");
inline const base::Error ErrPassageMovedPast =
    base::Error::New("reconcile: the passage was measured in a version the note has moved past");
inline const base::Error ErrStillOpening =
    base::Error::New("reconcile: the vault is still opening; try again");
// Never reaches an editor: a push whose base cannot be rebuilt is judged by what it was shown.
inline const base::Error ErrBaseLost =
    base::Error::New("reconcile: the push's base cannot be reconstructed");
inline const base::Error ErrHeldWithoutPath =
    base::Error::New("reconcile: this entry point is for notes held without a path");

// The most one push of whiteboard operations may carry: operations, and bytes of their texts.
inline constexpr size_t kMaxCanvasPushOps = 10000;
inline constexpr size_t kMaxCanvasPushBytes = size_t{8} << 20;
inline const base::Error ErrCanvasPushTooMany =
    base::Error::New("reconcile: a whiteboard push may hold at most 10000 operations");
inline const base::Error ErrCanvasPushTooLarge =
    base::Error::New("reconcile: a whiteboard push may carry at most 8 MiB");

// A handle not used for this long is dropped at the next open.
inline constexpr std::chrono::minutes kHandleIdle{30};

// The version string of `heads` (sorted here) and back. A string with any part that is not
// exactly 64 hex digits reads as no heads at all.
std::string EncodeVersion(vsync::Heads heads);
vsync::Heads DecodeVersion(std::string_view version);

// What an open gives the editor.
struct Opened {
  std::string handle;   // 24 lower-case hex digits
  std::string body;     // the note's body (the shown text for a virtual handle)
  std::string version;  // "" for a virtual handle
  bool ghost = false;   // a virtual handle on a path with neither note nor file
};

// What a push gives the editor back.
struct Pushed {
  std::string body;
  std::string version;
  bool changed = false;  // the editor must replace its text with `body`
  // Where the editor's caret (code-point offsets in `body`) stands once it takes `body`: beside
  // the characters it stood beside, wherever the merge put them. A text alone cannot tell, when
  // another device typed the same characters at the same place (two Returns at a note's end), on
  // which side of theirs this editor's caret is. -1 when the push named no caret or it cannot be
  // followed.
  int64_t anchor = -1, head = -1;
};

// What opening or reading a whiteboard gives its editor.
struct CanvasDoc {
  std::string handle;
  std::vector<canvas::Element> elements;  // deleted ones included, ordered by z then id
  std::string title;
  std::string paper;  // always "" for now: the board editor chooses its own paper
  std::string version;
  std::string source;
};

// What a push of whiteboard operations gives back. The board rides along only when the editor's
// base was not the note's version: the editor must then show these elements.
struct CanvasResult {
  std::string version;
  std::vector<canvas::Element> elements;
  std::string title;
  bool changed = false;
};

// Whether a guarded retitle changed the title, and its error: a commit that failed comes with
// true, as the live document holds the new title.
struct Retitled {
  bool retitled = false;
  base::Result<void> error;
};

// Keys "handle", "elements", "title", "paper", "version" and "source" (left out when empty).
void WriteJson(base::JsonWriter& w, const CanvasDoc& doc);
// Keys "version", "elements" and "title" (both left out when empty) and "changed".
void WriteJson(base::JsonWriter& w, const CanvasResult& result);

// A live note at least this long has its indexes and projection brought up to date once its
// edits pause rather than with each of them: over a note of tens of megabytes they take longer
// than the key itself, while the file must hold the key at once.
inline constexpr size_t kDeferredIndexBytes = 4 << 20;

// One note open here. Touched only under the engine lock.
struct LiveEntry {
  vsync::NoteID id{};
  std::string head;                // the front-matter head as the document holds it
  std::unique_ptr<crdt::Doc> doc;  // null until something needs the document
  std::string body;                // "" for a whiteboard
  std::optional<notedoc::Board> board;
  std::string svg;           // the board's SVG text, once made; "" when not (yet)
  canvas::SvgLines lines;    // the lines `svg` was last written from
  bool body_is_svg = false;  // the document's body holds exactly `svg`
  vsync::Heads heads;        // sorted
  vsync::Heads committed;    // the heads up to which the changes are stored
  std::set<std::string> handles;
  bool file_dirty = false;  // projection and file are behind the document
  uint64_t revision = 0;    // the store's revision of the note the document is in step with
  // Indexes and projection behind the stored document (a long note between pauses), the timer
  // that brings them up and the time by which it must.
  bool index_behind = false;
  uint64_t index_timer = 0;
  std::chrono::steady_clock::time_point index_by;
};

// One editor's handle. Touched only under the engine lock.
struct EditHandle {
  std::string id;
  vsync::NoteID note{};  // zero for a virtual handle
  std::string head;      // the front matter a virtual handle's creating push gives the note
  std::chrono::steady_clock::time_point last_used;
  std::string last_base;   // the version this handle's last successful push declared
  vsync::Heads own_heads;  // the heads that push produced: the handle's own branch
  std::string rel;         // set only for a virtual handle
  std::string rendered;    // the text the editor was last given
  std::string tail;        // the block the no-base fallback last appended for this handle
  // The caret the editor last reported where its text was the note's body: that text, the
  // offsets and the document's cursors on the characters before them ("" before the first).
  struct Caret {
    std::string text;
    int64_t anchor = -1, head = -1;
    std::string anchor_after, head_after;
  };
  std::optional<Caret> caret;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_LIVE_DOC_H_
