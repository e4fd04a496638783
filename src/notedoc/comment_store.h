// The storage helpers comment threads and suggestions share: lenient reads that also give the op
// behind a value, finding a thread or comment over concurrent copies, and the writers of an
// anchor and a comment.
#ifndef TAVRY_NOTEDOC_COMMENT_STORE_H_
#define TAVRY_NOTEDOC_COMMENT_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "notedoc/comments.h"

namespace tavry::notedoc::internal {

// What a writer may store, and so all a reader takes of what another device wrote: a peer
// writing raw operations cannot make a read of its threads unbounded.
inline constexpr size_t kMaxCommentRunes = 10000;
inline constexpr size_t kMaxQuoteRunes = 500;
inline constexpr size_t kContextRunes = 32;
inline constexpr size_t kMaxHunks = 4096;
inline constexpr size_t kMaxHunkTextBytes = size_t{16} << 20;  // of every "del" and "ins" together

// The first `max` code points of `text` (its last ones with `from_end`); the text itself when it
// is no longer.
std::string CutRunes(std::string text, size_t max, bool from_end = false);

struct SubMap {
  ObjId obj{};
  crdt::ExId made{};
};
// The winning object under `key`; nullopt when it is absent or a scalar.
std::optional<SubMap> SubMapOf(const Reader& r, ObjId m, std::string_view key);
// The winning scalar's string ("" for another kind); nullopt when absent or an object.
std::optional<std::string> StrOK(const Reader& r, ObjId m, std::string_view key);
// The winning scalar's string, integer or truth with its op; empty values and a zero op when the
// key holds no scalar.
std::pair<std::string, crdt::ExId> StrOp(const Reader& r, ObjId m, std::string_view key);
std::pair<int64_t, crdt::ExId> NumOp(const Reader& r, ObjId m, std::string_view key);
std::pair<bool, crdt::ExId> BoolOp(const Reader& r, ObjId m, std::string_view key);

// The thread map, searched in every "comments" copy, winner first.
std::optional<ObjId> ThreadObj(const Reader& r, std::string_view thread_id);
// The comment map, searched in every "items" copy of the thread, winner first.
std::optional<ObjId> CommentObj(const Reader& r, std::string_view thread_id,
                                std::string_view comment_id);

// Line ends made LF, trailing blanks and leading line feeds cut, at most 10,000 code points.
// Error: ErrCommentNeedsText when nothing but white space is left.
base::Result<std::string> CleanComment(std::string_view text);

void PutStr(Doc& doc, ObjId m, std::string_view key, std::string_view value);
void WriteAnchor(Doc& doc, ObjId thread, const Anchor& anchor);
// A new comment map under `comment_id` of `items`.
base::Result<void> WriteComment(Doc& doc, ObjId items, std::string_view comment_id,
                                std::string_view author, int64_t at, std::string_view text);
// The suggestion a thread carries; nullopt unless its "k" is "sug".
std::optional<Suggestion> ReadSuggestion(const Reader& r, ObjId thread);
// Writes a suggestion read elsewhere into a thread map; no commit. Errors: the JSON writer's.
base::Result<void> CopySuggestion(Doc& doc, ObjId thread, const Suggestion& suggestion);

// Commits "comment"; a document with nothing pending records no change.
void CommitComment(Doc& doc);

}  // namespace tavry::notedoc::internal

#endif  // TAVRY_NOTEDOC_COMMENT_STORE_H_
