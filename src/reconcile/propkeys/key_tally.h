// How the property names in use across a vault are counted: each note's names reduced once to
// what the count needs, then tallied over the notes in the order they are met.
//
//   KeyTally tally;
//   for (const auto& [path, block] : blocks) tally.Add(KeyUses(block));
//   std::vector<PropertyKey> keys = tally.Keys();   // most used first
//
// Thread safety: KeyUses is pure; a KeyTally is a plain value, one thread at a time.
#ifndef TAVRY_RECONCILE_PROPKEYS_KEY_TALLY_H_
#define TAVRY_RECONCILE_PROPKEYS_KEY_TALLY_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontmatter/block.h"

namespace tavry::reconcile {

// One front-matter entry as the count sees it.
struct KeyUse {
  std::string lower;     // the name in lower case: names differing in case are one name
  std::string spelling;  // the name as written
  int kind = -1;         // the value's kind code (an unknown code counts as text); -1 opaque

  friend bool operator==(const KeyUse&, const KeyUse&) = default;
};

// The block's entries in file order, without keyless lines, empty names and "id".
std::vector<KeyUse> KeyUses(const frontmatter::Block& block);

struct PropertyKey {
  std::string key;  // the first spelling met
  int64_t count = 0;
  std::string kind;  // the kind held most often; "text" when only empty or opaque values

  friend bool operator==(const PropertyKey&, const PropertyKey&) = default;
};

class KeyTally {
 public:
  // One note's names; a name's spelling is the first one added.
  void Add(const std::vector<KeyUse>& uses);
  // Most used first, then by the name in lower case; among kinds of equal count the kind whose
  // name sorts first, "empty" never counted.
  std::vector<PropertyKey> Keys() const;

 private:
  struct Tally {
    std::string spelling;
    int64_t count = 0;
    std::array<int64_t, 8> kinds{};
  };
  absl::flat_hash_map<std::string, Tally> tallies_;  // by the name in lower case
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_PROPKEYS_KEY_TALLY_H_
