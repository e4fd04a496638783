// How an agent ceiling judges an agent's change: a ceiling of "writer" or above (or "owner", no
// ceiling) lets it land, "commenter" only when it touches nothing but the note's comments, any
// other ceiling refuses it. A ceiling that cannot be read decides nothing: the change is held.
//
//   CeilingAnswer a = RefusalUnder("commenter", [&] { return ConfinedToComments(change); });
//   if (!a.decided) ...;   // hold the change
#ifndef TAVRY_RECONCILE_AUTHORITY_CEILING_REFUSAL_H_
#define TAVRY_RECONCILE_AUTHORITY_CEILING_REFUSAL_H_

#include <optional>
#include <string>

#include "absl/functional/function_ref.h"

namespace tavry::reconcile {

struct CeilingAnswer {
  bool refused = false;
  bool decided = true;
  friend bool operator==(const CeilingAnswer&, const CeilingAnswer&) = default;
};

// Whether a change touches only its note's comments; nothing when that cannot be told.
using CommentsOnlyCheck = absl::FunctionRef<std::optional<bool>()>;

// The answer under `ceiling` (nothing: it cannot be read). `comments_only` is asked only under
// "commenter".
CeilingAnswer RefusalUnder(const std::optional<std::string>& ceiling,
                           CommentsOnlyCheck comments_only);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_CEILING_REFUSAL_H_
