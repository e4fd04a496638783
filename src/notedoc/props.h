// A note's front matter held as typed, ordered properties, so that two devices editing different
// properties (or different items of one list) merge property by property.
//
//   SetProp(doc, "status", frontmatter::Scalar("done")).value();   // one "props" commit
//   std::string head = FileHead(doc);   // "---\nstatus: done\n---\n\n", written before the body
//
// Root "props" maps an entry id (NewID) to an entry map: "z" (order key), "k" (key, "" for a
// keyless line), "raw" (the lines as written, "" when written from the value), "t" (kind name,
// "" for opaque and keyless entries), "v" (the value's text) and, for lists, "items": item id to
// {"z", "t", "v"}. Root "head" holds the block as text and "propsHead" the text the map last
// produced; when a merge leaves them apart the head counts as newer and is taken instead.
//
// Entries arrive from other devices: an entry whose key is not a property name (nor the note's
// "id") is not read at all, and one whose raw lines do not read back as exactly that one entry
// is read from its typed value (or dropped when it has none), so no stored entry can forge a key
// or break the block it is written into.
//
// Every writer changes only what differs and ends with one commit, "head" when the block apart
// from its "id" entries reads the same as before, else "props"; none when nothing changed. A
// writer that fails leaves the document as its last commit left it.
#ifndef TAVRY_NOTEDOC_PROPS_H_
#define TAVRY_NOTEDOC_PROPS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "frontmatter/block.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

struct Prop {
  std::string id;
  frontmatter::Entry entry;
};

// The entries of every "props" copy in order (by order key, then id); of entries sharing a key
// the first wins; keyless lines are all kept.
std::vector<Prop> PropsFrom(const Reader& r);
// A present block of PropsFrom without spacing flags; nullopt when there is no "props" map.
std::optional<frontmatter::Block> PropsBlock(const Reader& r);
// The block the note's file carries: the map's, unless there is none or the head is newer.
// nullopt when the note has no block.
std::optional<frontmatter::Block> FileBlock(const Reader& r);
// The front-matter text the note's file carries, written before the body.
std::string FileHead(const Reader& r);

// Stores the front matter of a file: a head that holds a block goes into the map; one that does
// not deletes the map, or is kept as "head" on a note without one. A block of more than a thousand
// entries and list items together is kept as "head" too, without a map: each entry of the map
// costs the document kilobytes, the text its own bytes. Such a head is read as any head, and
// SetProp and RemoveProp edit its text.
base::Result<bool> SetFileHead(Doc& doc, std::string_view head);
// Makes the map hold exactly `entries` in order (deleting it when `present` is false); entries too
// many for the map are kept as the text of "head", as by SetFileHead.
base::Result<bool> SetProps(Doc& doc, const std::vector<frontmatter::Entry>& entries, bool present);
// Sets (or appends) the property, thereafter written from its typed value. The key is not checked
// here (frontmatter::KeyOK is the caller's).
base::Result<bool> SetProp(Doc& doc, std::string_view key, const frontmatter::Value& value);
base::Result<bool> RemoveProp(Doc& doc, std::string_view key);
inline const base::Error ErrPropNameTaken =
    base::Error::New("notedoc: the note already has a property by that name");

inline const base::Error ErrHeadTooLarge = base::Error::New(
    "notedoc: this note's front matter is too long to rename or move its properties; edit its "
    "text instead");

// Errors: ErrPropNameTaken; "notedoc: this property is
// kept as written and cannot be renamed here" for an opaque entry; ErrHeadTooLarge for a head kept
// as text.
base::Result<bool> RenameProp(Doc& doc, std::string_view old_key, std::string_view new_key);
// Moves the property to stand just before `before_key`, or last when no other property has it.
// ErrHeadTooLarge for a head kept as text.
base::Result<bool> MoveProp(Doc& doc, std::string_view key, std::string_view before_key);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_PROPS_H_
