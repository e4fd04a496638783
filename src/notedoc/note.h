// A note held in a replicated document: the keys of its root map and the small operations that
// make the document and read and set its body, file name, folder, title, head and tombstone.
//
//   Doc doc = New(RandomActor(), "# Plan\r\nText", "Projects/Plan.md", folder).value();
//   Body(doc).value();              // "# Plan\nText"
//   Place(doc, other, "Plan 2.md");  // one "path" commit
//
// Root keys: "body" (text, LF line ends, offsets in code points), "path" (the file name), "title",
// "folder" (32 hex digits, "" for the vault's root), "deleted" (Unix ms, 0 live), "head" and
// "propsHead" (front matter, props.h), "headLayout" (how the file lays the front matter out),
// "props", "canvas", "comments", "assets", "assetsThrough".
// Every writer ends with at most one commit carrying a fixed message and CommitTime(); a writer
// that writes nothing commits nothing; a writer that fails leaves the document as it was at its
// last commit.
//
// Thread safety: none; the caller serialises every call on one document.
#ifndef TAVRY_NOTEDOC_NOTE_H_
#define TAVRY_NOTEDOC_NOTE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

// 16 fresh random bytes.
crdt::ActorId RandomActor();

// The text with every CR LF, then every lone CR, turned into LF; unchanged when it holds no CR.
std::string NormalizeText(std::string_view text);

// The title a note's text gives: a board's title for whiteboard SVG, else the text of a level-one
// heading on the very first line ("# Plan"), trimmed; "" when there is none.
std::string ExtractTitle(std::string_view text);

// A step that fills a document being built, before its "create" commit.
using FillStep = std::function<base::Result<void>(Doc&)>;

// A new document written by `actor` holding the normalised body, the file name, its title and
// (when `write_folder`) the folder, then filled by `fill` in order, committed as "create". Error:
// the first failing step's; no document then.
base::Result<Doc> Build(const crdt::ActorId& actor, std::string_view body, std::string_view name,
                        std::string_view folder, bool write_folder,
                        const std::vector<FillStep>& fill);
// Build with the last element of `path` as file name, writing the folder.
base::Result<Doc> New(const crdt::ActorId& actor, std::string_view body, std::string_view path,
                      std::string_view folder);

// The body's text object. Error: ErrNotFound when the document has no "body".
base::Result<ObjId> BodyObj(const Reader& r);
// The body's text. Errors: those of BodyObj; ErrTypeMismatch when "body" is not a text.
base::Result<std::string> Body(const Reader& r);

// The string under a root key: "" when absent, an object or another kind of scalar.
std::string ScalarStr(const Reader& r, std::string_view key);

// The folder id; nullopt when "folder" is absent or not a scalar ("" is the root folder).
std::optional<std::string> Folder(const Reader& r);
// Writes "folder" unless it already holds `folder`; commit "path".
void SetFolder(Doc& doc, std::string_view folder);
// Writes "path" = `name`, even when unchanged; commit "path".
void SetPath(Doc& doc, std::string_view name);
// Files the note under `folder` with the last element of `path` as its name, writing only what
// differs, in one "path" commit. Returns whether anything was written. Error: "notedoc: <quoted
// path> names no note" when the path's last element is empty; nothing is written then.
base::Result<bool> Place(Doc& doc, std::string_view folder, std::string_view path);

// Marks the note deleted at `at` (commit "delete"), or live again (commit "restore").
void Tombstone(Doc& doc, int64_t at);
void Restore(Doc& doc);
// The deletion time; 0 when live or when "deleted" is absent or an object.
int64_t DeletedAt(const Reader& r);

// The stored front-matter text; nullopt when absent or not a scalar.
std::optional<std::string> Head(const Reader& r);
// Writes "head" unless it already reads as `head` (absent reads as ""); commit "head". Returns
// whether it wrote.
bool SetHead(Doc& doc, std::string_view head);

// How the note's file lays out its front matter (the words of frontmatter::Block::Layout), as the
// file last taken in had it, so that a device without the file writes the same bytes; nullopt
// when absent (a note stored before the layout was kept) or longer than any layout is.
std::optional<std::string> HeadLayout(const Reader& r);
// Writes "headLayout" unless it already reads as `layout`. Leaves the commit to the caller, so
// that the layout travels in the change that takes the file in. Returns whether it wrote.
bool SetHeadLayout(Doc& doc, std::string_view layout);

// The largest integer among the concurrent values of root "schema"; 0 when there is none.
int64_t SchemaVersion(const Reader& r);
// Raises "schema" to `version`; never lowers it. Leaves the commit to the caller. Returns whether
// it wrote.
bool SetSchemaVersion(Doc& doc, int64_t version);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_NOTE_H_
