// What the engine's source files share and nothing else needs.
#ifndef TAVRY_RECONCILE_ENGINE_ENGINE_INTERNAL_H_
#define TAVRY_RECONCILE_ENGINE_ENGINE_INTERNAL_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "crdt/doc.h"
#include "notedoc/board.h"
#include "reconcile/engine/engine.h"
#include "reconcile/projection/projection.h"
#include "vsync/ids/note_ids.h"
#include "wikilink/link.h"

namespace tavry::reconcile {

// A new file in a directory that is not a registered folder; the placing step registers the
// folders and tries again. Its text: the path, ": ", then ErrUnplaced's text.
class UnplacedNode : public base::ErrorNode {
 public:
  explicit UnplacedNode(std::string rel)
      : base::ErrorNode(rel + ": " + ErrUnplaced.Text(), UnplacedCause()), rel_(std::move(rel)) {}
  const std::string& rel() const { return rel_; }

 private:
  // A non-owning handle on the sentinel's node (sentinels live as long as the program), so that
  // Is(err, ErrUnplaced) holds.
  static std::shared_ptr<const base::ErrorNode> UnplacedCause() {
    return std::shared_ptr<const base::ErrorNode>(std::shared_ptr<const base::ErrorNode>{},
                                                  &ErrUnplaced.Node());
  }
  std::string rel_;
};

base::Error UnplacedError(const std::string& rel);

// The document's heads sorted by byte value.
vsync::Heads DocHeads(const crdt::Doc& doc);
// Equal as multisets.
bool SameHeads(vsync::Heads a, vsync::Heads b);
// A fresh random note id, never a reserved one.
vsync::NoteID NewNoteID();
// The body's text; "" when it cannot be read.
std::string BodyText(const crdt::Doc& doc);
// The note's title: a whiteboard's board title, else the body's first-line level-one heading.
std::string TitleOf(const crdt::Doc& doc);
// The text whose wiki links are the note's links beside its front matter's: the body, or a
// whiteboard's index text.
std::string LinkTextOf(const crdt::Doc& doc);
// Gives the live note the content read from its document: body, board and the board's SVG text
// when `content` carries it; the body is not known to hold that text.
void SetLiveContent(LiveEntry& live, ContentOf content);
// Rewrites the links and tags of the note's front matter that `reaches` accepts to what `rule`
// gives: the tags of a "tags" or "tag" entry's text (each field keeping whether it was written with
// its "#"), the wiki links of any other text or link value. Only the first entry of each key is
// read; keyless, opaque and "id" entries are left alone. An entry that changed is written again
// from its value; every other line stays byte for byte. Whether the head changed.
base::Result<bool> RewriteHeadLinks(crdt::Doc& doc,
                                    const std::function<bool(const wikilink::Link&)>& reaches,
                                    const std::function<std::string(const wikilink::Link&)>& rule);
// A note's content: a whiteboard's board, else the body.
// The wall clock in Unix nanoseconds, as file times are kept.
int64_t NowNanos();
// The error of a write refused because the path holds no note's text, for the reason given.
base::Error NotNoteTextError(const std::string& rel, std::string_view why);
// Whether a file's text may hold a Markdown link target or an SVG reference.
bool MayHoldLinks(std::string_view bytes);
// Why bytes are no note's text ("" when they are): NUL bytes, or not UTF-8.
std::string NotNoteTextReason(std::string_view bytes);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ENGINE_INTERNAL_H_
