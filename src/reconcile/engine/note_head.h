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
#ifndef TAVRY_RECONCILE_ENGINE_NOTE_HEAD_H_
#define TAVRY_RECONCILE_ENGINE_NOTE_HEAD_H_

#include <optional>
#include <string>
#include <string_view>

#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct FileParts {
  std::string head;  // the front-matter block as written ("" without one); for a whiteboard the
                     // block its SVG carries (see board_props.h)
  std::string body;  // the rest; for a whiteboard the SVG without its root id and front matter
  std::optional<vsync::NoteID> id;  // the id the file names, when it is a usable one
};

// The file text of a note: for a note file the head with its "id" entry set to the id (replaced
// in place, else appended; a head without a block gets a new one), then the body; for a whiteboard
// (".svg" in any case) the body with the id on its root tag and the head inside it. The body alone
// for a note file with a zero or reserved id; a whiteboard then still gets its head.
std::string HeadForFile(std::string_view path, std::string_view head, std::string_view body,
                        const vsync::NoteID& id);

// The file's own text with this note's id written in: the front matter's "id" line (or the root
// tag) changed in place, every other byte kept. The text unchanged for a zero or reserved id.
std::string StampID(std::string_view path, std::string_view text, const vsync::NoteID& id);

// The file split into head and body with the id it names. Only the first "id" entry counts.
FileParts HeadFromFile(std::string_view path, std::string_view text);

// Whether the file lacks this note's id (exactly, in lower-case hex); false for a zero or reserved
// id.
bool WantsHeadStamp(std::string_view path, std::string_view text, const vsync::NoteID& id);

// The SVG with exactly one root id attribute, this id; the text unchanged without a root tag.
std::string WithWhiteboardID(std::string_view svg, const vsync::NoteID& id);
// The SVG without root id attributes, and the id the first one named when usable.
std::pair<std::string, std::optional<vsync::NoteID>> WhiteboardID(std::string_view svg);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_NOTE_HEAD_H_
