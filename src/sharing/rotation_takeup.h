// Taking up the scope key generations other devices rotated to, and moving this vault's own
// notes off the key a removed member holds once a scope moved on.
//
//   RotationTakeUp take(vault);
//   std::vector<vsync::ScopeID> gained = take.AdoptScopeRotations(held);   // held changed in place
//   for (const vsync::ScopeID& s : gained) TAVRY_RETURN_IF_ERROR(take.RekeyCarriedNotes(s));
//
// A generation is taken up only from a rotation whose author is a current admin, maintainer or
// owner whose membership chains back to the scope's founder, and only when every such rotation
// of that generation seals to this device or person; a generation already held is never replaced.
//
// Thread safety: any thread; the held map is the caller's meanwhile.
#ifndef TAVRY_SHARING_ROTATION_TAKEUP_H_
#define TAVRY_SHARING_ROTATION_TAKEUP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "membership/scopes/scope_keys_file.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

// Whether a rotation's author (a member id) may have made it, besides role and signature: their
// membership chains to the founder `doc` records. A document without a founder accepts nobody.
std::function<bool(const std::string& by)> RotatorAuthorized(const crdt::Reader& doc,
                                                             const vsync::ScopeID& scope);

class RotationTakeUp {
 public:
  // REQUIRES: `vault` has the person and the scope registry attached, and outlives this value.
  explicit RotationTakeUp(reconcile::Coordinator& vault) : vault_(vault) {}

  // Adds to `held` (the home left out, or skipped) every generation 1..65535 offered to this
  // device and not held, raising each scope's current generation; the scopes that gained one.
  // Nothing without an identity; a document that does not load leaves its scope as it is; a key
  // that does not open to 32 bytes is logged and left for the next refresh.
  std::vector<vsync::ScopeID> AdoptScopeRotations(membership::HeldKeys& held) const;
  // Raises the note generation of every note of this vault that `scope` carries, in one edit of
  // the home membership document, then hands each note's new key to every scope carrying it
  // and to `scope`. The edit's error, or the first hand-over failure (all are tried and logged).
  base::Result<void> RekeyCarriedNotes(const vsync::ScopeID& scope) const;

 private:
  // The scope's entry with the offers of `doc` opened into it; whether it gained any.
  bool TakeOffers(const std::shared_ptr<const crdt::Doc>& doc, const vsync::ScopeID& scope,
                  vsync::ScopeKeys& keys) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_ROTATION_TAKEUP_H_
