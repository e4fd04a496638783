// Property filters and sort keys over a note's front matter: the meaning of each filter operator
// for each kind of value, relative day words, and the key a property value sorts by.
//
//   PropFilter f = ParseQuery("rating>9").props[0];
//   Matches(f, block, now_ms);                 // true for "rating: 10"
//   SortKeyOf(*LookupProp(block, "rating"));   // {num, 10}
//
// The vault supplies every note's front matter through AllNoteProps (its props provider, or the
// link index's copy); PropFilterOver makes the query predicate over that map.
//
// Thread safety: pure functions. A predicate from PropFilterOver holds its own reference to the
// map and is meant for one caller.
#ifndef TAVRY_VAULTSEARCH_PROP_FILTER_H_
#define TAVRY_VAULTSEARCH_PROP_FILTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frontmatter/block.h"
#include "frontmatter/value.h"
#include "vaultsearch/query.h"

namespace tavry::vaultsearch {

// Front matter of every note by vault-relative path.
using NoteProps = std::map<std::string, frontmatter::Block>;
using PathPredicate = std::function<bool(std::string_view path)>;

// The value of the first entry whose key equals `key` ignoring case; entries without a key, opaque
// entries and the entry keyed exactly "id" are skipped.
std::optional<frontmatter::Value> LookupProp(const frontmatter::Block& block, std::string_view key);

// Whether a note with front matter `block` passes the filter at `now_ms`. A note without the
// property passes only "!=" (or a negated filter other than "!=").
bool Matches(const PropFilter& f, const frontmatter::Block& block, int64_t now_ms);

// Equality of one scalar with a filter value by the scalar's kind (number, date prefix, link
// target, or folded text).
bool ValueEquals(const frontmatter::Value& item, std::string_view want);
// Ordering ("<", "<=", ">", ">=") of one scalar against a filter value; false for kinds that do not
// order (bool, link, empty, list) and for numbers against text that reads as no number.
bool ValueCompares(const frontmatter::Value& item, std::string_view op, std::string_view want,
                   int64_t now_ms);

// "today"/"heute", "tomorrow"/"morgen", or a signed day or week count ("-1d", "2w") as a local
// day; nullopt for anything else.
std::optional<std::string> RelativeDay(std::string_view want, int64_t now_ms);

// `text` trimmed, without one leading "[[" and one trailing "]]".
std::string LinkName(std::string_view text);

// The predicate of the query's property filters (all must match, in query order), or nullopt when
// the query has none. `all_props` is called once, when there are filters.
std::optional<PathPredicate> PropFilterOver(
    const ParsedQuery& q, int64_t now_ms,
    const std::function<std::shared_ptr<const NoteProps>()>& all_props);

// A link's target, a list's item texts joined with ", ", else the value's text.
std::string PropText(const frontmatter::Value& v);

struct PropSortKey {
  bool none = false;  // no usable value: after every value
  bool num = false;
  double f = 0;
  std::string s;  // folded text, when neither none nor num
  // -1, 0 or 1: numbers numerically, then texts byte-wise, then none.
  int Compare(const PropSortKey& other) const;
};

PropSortKey SortKeyOf(const frontmatter::Value& v);

}  // namespace tavry::vaultsearch

#endif  // TAVRY_VAULTSEARCH_PROP_FILTER_H_
