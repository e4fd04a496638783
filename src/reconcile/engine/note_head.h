// A note's id inside its file: a Markdown note carries it as the front-matter entry "id", a
// whiteboard as the attribute "data-tavry-id" on its SVG root. These functions write the id into a
// file's text, read it back out (separating the file's head from its body) and tell whether a file
// still lacks it. Writing the id edits the front matter's "id" line or the root tag in place and
// nothing else, so a file made by another program keeps every other byte.
//
//   std::string text = HeadForFile("a.md", head, body, id);   // "---\nid: 0123...\n---\n..."
//   FileParts parts = HeadFromFile("a.md", text);              // head, body, id
//
// The zero id and reserved ids are never written into files and never accepted from them. Every
// function is pure.
//
// A file's "id" entry (or first root id attribute) is only the program's stamp when its value is
// a note id of this vault: `ours` tells which ids the vault knows, and an empty `ours` takes every
// usable id for one. Any other value (another program's id, a number, a list, an empty value, an
// id from another vault) is what the user wrote: it is never replaced or moved, and such a file
// carries no stamp, so it is matched by its content the way a file without an id is.
#ifndef TAVRY_RECONCILE_ENGINE_NOTE_HEAD_H_
#define TAVRY_RECONCILE_ENGINE_NOTE_HEAD_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// Whether an id a file names is one of this vault's notes.
using OwnIds = std::function<bool(const vsync::NoteID&)>;

struct FileParts {
  std::string head;  // the front-matter block as written ("" without one); for a whiteboard the
                     // block its SVG carries (see board_props.h)
  std::string body;  // the rest; for a whiteboard the SVG without its root id and front matter
  std::optional<vsync::NoteID> id;  // the id the file names, when it is a usable one
};

// The file text of a note: for a note file the head with its "id" entry set to the id (replaced
// in place, else appended; a head without a block gets a new one), then the body; for a whiteboard
// (".svg" in any case) the body with the id on its root tag and the head inside it. The body alone
// for a note file with a zero or reserved id; a whiteboard then still gets its head. A head or
// root tag whose id is the user's own is written as it is, without the stamp. A note file's block
// is laid out as that of `like` (the file it is to replace, or its start), which keeps the user's
// spacing after the block and line endings; the document holds neither. A whiteboard whose root
// in `like` carried several id attributes, the first the user's, keeps them all as written there
// while the board's own id is still the one they read as (a board holds one per name).
std::string HeadForFile(std::string_view path, std::string_view head, std::string_view body,
                        const vsync::NoteID& id, const OwnIds& ours = {},
                        std::string_view like = {});

// The file's own text with this note's id written in: the front matter's "id" line (or the root
// tag) changed in place, every other byte kept. The text unchanged for a zero or reserved id and
// for a file whose id is the user's own.
std::string StampID(std::string_view path, std::string_view text, const vsync::NoteID& id,
                    const OwnIds& ours = {});

// The file split into head and body with the stamp it carries. Only the first "id" entry counts
// and stays in the head; a whiteboard's root id attributes leave its body only when the first is
// a stamp.
FileParts HeadFromFile(std::string_view path, std::string_view text, const OwnIds& ours = {});

// Whether the file lacks this note's id (exactly, in lower-case hex); false for a zero or reserved
// id and for a file whose id is the user's own.
bool WantsHeadStamp(std::string_view path, std::string_view text, const vsync::NoteID& id,
                    const OwnIds& ours = {});

// The SVG with exactly one root id attribute, this id; the text unchanged without a root tag or
// when its first root id is the user's own.
std::string WithWhiteboardID(std::string_view svg, const vsync::NoteID& id,
                             const OwnIds& ours = {});
// The SVG without root id attributes, and the id the first one named, when that one is a stamp;
// otherwise the text unchanged and no id.
std::pair<std::string, std::optional<vsync::NoteID>> WhiteboardID(std::string_view svg,
                                                                  const OwnIds& ours = {});

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_NOTE_HEAD_H_
