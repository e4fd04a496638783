// How a run's changes to a note's front matter are told apart key by key: a key's spelling in a
// block, and the keys whose spelling two blocks disagree on.
//
//   for (const std::string& key : ChangedKeys(before, after)) ...
//   if (Spelling(now, key) == Spelling(after, key)) ...   // still as the run left it
//
// Pure functions.
#ifndef TAVRY_RECONCILE_COORDINATOR_REVERT_PROPS_H_
#define TAVRY_RECONCILE_COORDINATOR_REVERT_PROPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/block.h"

namespace tavry::reconcile {

// A presence mark and the line of the first entry with exactly `key`; "" when no entry has it,
// so an absent key and a key with an empty line differ.
std::string Spelling(const frontmatter::Block& block, std::string_view key);

// The keys, each once, in the order the before block and then the after block name them, whose
// spelling differs between the two; never "id" or the empty key.
std::vector<std::string> ChangedKeys(const frontmatter::Block& before,
                                     const frontmatter::Block& after);

// `now` with each changed key set back as `before` has it, where `now` still spells it as
// `after` does (counted in `reverted`, the others in `skipped`): its entry put back in place,
// else at the end, or every entry of the key removed when `before` had none.
frontmatter::Block RevertKeys(const frontmatter::Block& before, const frontmatter::Block& after,
                              const frontmatter::Block& now, const std::vector<std::string>& keys,
                              int64_t& reverted, int64_t& skipped);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_REVERT_PROPS_H_
