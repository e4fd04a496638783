/*
 * Decides from the ceiling's rank where it can, and runs the caller's check only when the rank
 * leaves the answer open.
 */
#include "reconcile/authority/ceiling_refusal.h"

#include "notedoc/manifest/values.h"

namespace tavry::reconcile {

CeilingAnswer RefusalUnder(const std::optional<std::string>& ceiling,
                           CommentsOnlyCheck comments_only) {
  if (!ceiling) return {.refused = false, .decided = false};
  // Comes before the name test below, which would otherwise refuse "writer" too.
  if (notedoc::Rank(*ceiling) >= notedoc::Rank("writer")) return {};
  if (*ceiling != "commenter") return {.refused = true};
  const std::optional<bool> only = comments_only();
  if (!only) return {.refused = false, .decided = false};
  return {.refused = !*only};
}

}  // namespace tavry::reconcile
