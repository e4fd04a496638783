// The warnings a suggested edit carries: whether it brings in a link ("url"), a Markdown image
// ("image"), an embed ("embed") or characters one cannot see ("hidden"), so that a reviewer knows
// what to look at before accepting it.
//
//   SuggestionFlags({{.at = 0, .del = "", .ins = "see https://x.org"}});   // {"url"}
//
// Thread safety: pure functions.
#ifndef TAVRY_RECONCILE_COORDINATOR_SUGGESTION_FLAGS_H_
#define TAVRY_RECONCILE_COORDINATOR_SUGGESTION_FLAGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "notedoc/suggestions.h"

namespace tavry::reconcile {

// The flags the text has, in the order "url", "image", "embed", "hidden". "url": "http://",
// "https://" or "ftp://" in any case, or "www.", each where a word begins; "image": "![" before a
// character other than "["; "embed": "![["; "hidden": a zero-width, direction or invisible
// formatting character, a soft hyphen, or a tag character.
std::vector<std::string> TextFlags(std::string_view text);

// The flags of the inserted texts, less those the deleted texts already have: replacing one link
// by another adds none. "hidden" stays whatever was deleted, as hidden text is never harmless.
std::vector<std::string> SuggestionFlags(const std::vector<notedoc::Hunk>& hunks);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SUGGESTION_FLAGS_H_
