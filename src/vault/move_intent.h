// The record of a move or rename that rewrites links, kept on disk while it runs: written before
// its first write and removed once it returns, so that one a kill cut short is seen at the next
// open and finished there.
//
//   TAVRY_RETURN_IF_ERROR(vault::RecordMoveIntent(v, {"Plan.md", "Roadmap.md"}));
//   ...  // the links, then the file
//   vault::ClearMoveIntent(v);
//
// Thread safety: one move runs at a time (the callers serialise them); any thread.
#ifndef TAVRY_VAULT_MOVE_INTENT_H_
#define TAVRY_VAULT_MOVE_INTENT_H_

#include <optional>
#include <string>

#include "base/result.h"

namespace tavry::vault {

class Vault;

// A note or folder that was being moved from one vault path to another.
struct MoveIntent {
  std::string from;
  std::string to;

  bool operator==(const MoveIntent&) const = default;
};

// Stores `intent` in '.tavry', synced: a move must not begin unless this succeeds.
base::Result<void> RecordMoveIntent(const Vault& v, const MoveIntent& intent);
// Removes the record; a failure is logged (the next open then finds the move done).
void ClearMoveIntent(const Vault& v);
// The record an earlier run left; nothing when there is none, or when it cannot be read or names
// a path outside the vault (then it is logged).
std::optional<MoveIntent> ReadMoveIntent(const Vault& v);

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_MOVE_INTENT_H_
