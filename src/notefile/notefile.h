// Which files of a vault are notes, and how titles and paths become names.
//
//   IsNote("Projects/Plan.MD")              // true: a Markdown note
//   IsWhiteboard("board.svg")               // true
//   NameForTitle("  Q3: plan?  ")           // "Q3 plan", then the caller adds ".md"
//   LinkSegments("Projects/2024/Review.md") // {"Projects", "2024", "Review"}
//
// A vault holds two kinds of note: Markdown notes ("*.md") and whiteboards ("*.svg"). Paths use "/"
// and may be vault-relative or absolute; nothing here touches the file system.
//
// Thread safety: pure functions.
#ifndef TAVRY_NOTEFILE_NOTEFILE_H_
#define TAVRY_NOTEFILE_NOTEFILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::notefile {

// The longest file name the file systems we write to accept, in bytes, extension included.
inline constexpr size_t kMaxNameBytes = 255;
// The longest extension a caller adds to a NameForTitle stem (".svg").
inline constexpr size_t kMaxNoteExtBytes = 4;

// The extension of a path: from the last "." of its last element, dot included; "" when the last
// element has no dot ("a.b/c" has none, "x/.md" has ".md").
std::string_view Ext(std::string_view path);

// True when the extension, lower-cased, is ".md" or ".svg".
bool IsNote(std::string_view path);

// True when the extension equals ".svg" regardless of letter case (simple case folding).
bool IsWhiteboard(std::string_view path);

// The last element of the path (trailing slashes removed; "" gives ".", slashes only give "/")
// without its extension: "Projects/Q3 plan.md" gives "Q3 plan", "archive.tar.gz" "archive.tar",
// and the empty path "".
std::string BaseName(std::string_view path);

// A file name stem (no extension) for a new note with this title: the characters / \ : * ? " < > |
// and control characters removed, white space and dots trimmed from both ends until neither end
// has either (". a ." gives "a"), cut at a code point boundary so that the stem and the longest
// note extension fit in kMaxNameBytes (and trimmed again at its new end). Letter case, inner spaces
// and other characters stay. An empty result gives "Untitled". Never fails; invalid UTF-8 bytes
// stay as they are, unless removing a character joined some into a character a name cannot hold:
// then each is written as U+FFFD.
std::string NameForTitle(std::string_view title);

// The segments by which a wiki link names the note at a vault-relative path: "/" trimmed from both
// ends, split at "/", empty parts skipped, the extension removed from the last part only.
// "/a//b.md/" gives {"a", "b"}; "dir.old/note" gives {"dir.old", "note"}; "" gives {}.
std::vector<std::string> LinkSegments(std::string_view path);

}  // namespace tavry::notefile

#endif  // TAVRY_NOTEFILE_NOTEFILE_H_
