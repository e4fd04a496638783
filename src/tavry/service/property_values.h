// A note's properties as the page exchanges them: typed values, the words two versions of a
// property are compared by, and the names and values in use across the vault.
//
//   TAVRY_ASSIGN_OR_RETURN(frontmatter::Value v, FromPropertyValue(json));   // page to note
//   std::vector<PropertyKey> keys = CountKeys(vault.AllNoteProps());   // read afresh
//
// Thread safety: pure functions.
#ifndef TAVRY_TAVRY_SERVICE_PROPERTY_VALUES_H_
#define TAVRY_TAVRY_SERVICE_PROPERTY_VALUES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "frontmatter/block.h"
#include "reconcile/propkeys/key_tally.h"

namespace tavry {

// {"kind", "text", "items" (left out when empty)}.
appshell::Json ToPropertyValue(const frontmatter::Value& v);
// The page's value: an empty kind is inferred from the trimmed text; an unknown kind is text; a
// list keeps only its items that are not lists; a link gets its brackets. An argument that is
// not such an object is refused.
base::Result<frontmatter::Value> FromPropertyValue(const appshell::Json& j);

// The block's entries as the page lists them, without keyless lines and "id": {"key", "value",
// "opaque" and "raw" for an entry kept as written}.
appshell::Json PropertiesOf(const frontmatter::Block& block);

// What two versions of a property are compared by.
std::string PropertyWords(const frontmatter::Entry& e);
// {"key", "from", "to"} for each property added, changed in its words or removed between the
// blocks, the newer block's order first, then the removed ones in the older's.
appshell::Json PropertyChanges(const frontmatter::Block& older, const frontmatter::Block& newer);

using reconcile::PropertyKey;
// The names used across the notes' blocks, letter case aside, most used first, each with the
// kind it holds most often ("text" when it only held empty values); a name's spelling is that of
// the first path using it.
std::vector<PropertyKey> CountKeys(const std::map<std::string, frontmatter::Block>& blocks);
// The values the name (letter case aside) takes across the blocks, list items one by one, most
// used first, then in byte order.
std::vector<std::string> CountValues(const std::vector<const frontmatter::Block*>& blocks,
                                     std::string_view key);
std::vector<std::string> CountValues(const std::map<std::string, frontmatter::Block>& blocks,
                                     std::string_view key);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_PROPERTY_VALUES_H_
