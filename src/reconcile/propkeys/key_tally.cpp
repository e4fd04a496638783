/*
 * Reduces each note's front matter to a list of name uses, then adds the lists up by lower-case
 * name. Notes must be added in a settled order, because the first use of a name fixes the spelling
 * shown. Keys only reads the tallies, so more notes can be added after it.
 */
#include "reconcile/propkeys/key_tally.h"

#include <algorithm>

#include "base/unicode_class.h"

namespace tavry::reconcile {

std::vector<KeyUse> KeyUses(const frontmatter::Block& block) {
  std::vector<KeyUse> uses;
  block.VisitKeyed([&](const frontmatter::Entry& e) {
    if (e.key.empty() || e.key == "id") return true;
    int kind = -1;
    if (!e.opaque) {
      kind = static_cast<int>(e.value.kind);
      // An unknown code becomes 1, text, which also keeps Add's index inside the `kinds` array.
      if (kind > static_cast<int>(frontmatter::Kind::kList)) kind = 1;
    }
    uses.push_back({base::ToLower(e.key), e.key, kind});
    return true;
  });
  return uses;
}

void KeyTally::Add(const std::vector<KeyUse>& uses) {
  for (const KeyUse& u : uses) {
    Tally& t = tallies_[u.lower];
    // "Status" and then "status" share one tally: count 2, shown as "Status".
    if (t.count++ == 0) t.spelling = u.spelling;
    // An opaque value (-1) counts as a use of the name but has no say in its kind.
    if (u.kind >= 0) ++t.kinds[static_cast<size_t>(u.kind)];
  }
}

std::vector<PropertyKey> KeyTally::Keys() const {
  std::vector<std::pair<const std::string*, PropertyKey>> out;
  out.reserve(tallies_.size());
  for (const auto& [lower, t] : tallies_) {
    frontmatter::Kind kind = frontmatter::Kind::kText;
    int64_t best = 0;
    // Slot 0, the empty kind, is skipped. The best > 0 test below stops kinds nobody used from
    // tying at zero and displacing text.
    for (size_t i = 1; i < t.kinds.size(); ++i) {
      const auto k = static_cast<frontmatter::Kind>(i);
      // Equal counts go to the name that sorts first.
      if (t.kinds[i] > best ||
          (t.kinds[i] == best && best > 0 && frontmatter::KindName(k) < KindName(kind))) {
        best = t.kinds[i];
        kind = k;
      }
    }
    out.push_back({&lower, {t.spelling, t.count, std::string(frontmatter::KindName(kind))}});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Lower-case names are unique, so this order is total and the hash map's iteration order
    // cannot show.
    return a.second.count != b.second.count ? a.second.count > b.second.count : *a.first < *b.first;
  });
  std::vector<PropertyKey> keys;
  keys.reserve(out.size());
  for (auto& [lower, k] : out) keys.push_back(std::move(k));
  return keys;
}

}  // namespace tavry::reconcile
