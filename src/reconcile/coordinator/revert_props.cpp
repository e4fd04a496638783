/*
 * Equality is judged on the text Spelling gives, for finding changed keys as well as for deciding
 * whether one may be reverted.
 */
#include "reconcile/coordinator/revert_props.h"

#include <set>

namespace tavry::reconcile {

std::string Spelling(const frontmatter::Block& block, std::string_view key) {
  std::optional<frontmatter::Entry> entry = block.Lookup(key);
  return entry ? "+" + entry->Spell() : std::string();
}

std::vector<std::string> ChangedKeys(const frontmatter::Block& before,
                                     const frontmatter::Block& after) {
  // Seeding the set makes "id" and the empty key look already visited, so the insert below turns
  // them away.
  std::set<std::string, std::less<>> seen = {"id", ""};
  std::vector<std::string> out;
  auto visit = [&](const frontmatter::Entry& e) {
    if (!seen.insert(e.key).second) return true;
    if (Spelling(before, e.key) != Spelling(after, e.key)) out.push_back(e.key);
    return true;
  };
  before.VisitKeyed(visit);
  after.VisitKeyed(visit);
  return out;
}

frontmatter::Block RevertKeys(const frontmatter::Block& before, const frontmatter::Block& after,
                              const frontmatter::Block& now, const std::vector<std::string>& keys,
                              int64_t& reverted, int64_t& skipped) {
  frontmatter::Block working = now;
  for (const std::string& key : keys) {
    // Checked against `now`, not `working`, so earlier reverts do not affect it. With before "a"
    // and after "b", a key now "b" goes back to "a", and one now "c" is skipped.
    if (Spelling(now, key) != Spelling(after, key)) {
      ++skipped;
      continue;
    }
    ++reverted;
    if (std::optional<frontmatter::Entry> was = before.Lookup(key)) {
      working = working.Set(*std::move(was));
    } else {
      working = working.Without(key);
    }
  }
  return working;
}

}  // namespace tavry::reconcile
