// Carrying the members of a scope into its child scopes: whoever belongs to a parent belongs to
// its children. Each certified parent member is written into the child marked with the parent
// it came from, certified by this person, with the parent's role capped at this person's rank in
// the child; their devices whose certificates verify follow them; a removal in the parent is
// carried into the child with its cutoff, once. Members added to the child directly, and those
// carried from another parent, are never touched.
//
//   MemberInheritance(vault).InheritIntoChildren(0, vault.VaultId());   // from the home down
//
// Only a device whose person manages the child (admin or above there) writes anything.
//
// Thread safety: any thread; each child is one edit through the registry's door.
#ifndef TAVRY_SHARING_MEMBER_INHERITANCE_H_
#define TAVRY_SHARING_MEMBER_INHERITANCE_H_

#include <map>
#include <set>
#include <string>

#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr int kInheritDepth = 16;

// What a parent hands its children: its certified, live members (with the roles to give them),
// the devices of those members whose certificates verify, and its verified cutoffs. Removed
// members are listed too, so their removals are carried. Members in `direct` were given a role of
// the child's own and are written as direct members, so no later pass puts the parent's back.
struct ParentMembers {
  notedoc::MemberMap members;
  notedoc::DeviceMap devices;
  std::map<std::string, notedoc::Cutoff> cutoffs;
  std::set<std::string> direct{};
};

// Whether the device's certificate verifies under its member's signing key.
bool DeviceCertified(const notedoc::Member& member, const std::string& id,
                     const notedoc::Device& d);

class MemberInheritance {
 public:
  // REQUIRES: `vault` has the person, the home rights and the scope registry attached, and
  // outlives this value.
  explicit MemberInheritance(reconcile::Coordinator& vault) : vault_(vault) {}

  // Carries the scope's members into each child this device holds the current key of, then
  // walks on from each child, down to kInheritDepth levels below the first scope.
  void InheritIntoChildren(int depth, const vsync::ScopeID& scope) const;
  // The parent's members as InheritInto takes them: certified members only, devices whose
  // certificates verify under their live member.
  ParentMembers ReadParent(const vsync::ScopeID& parent) const;
  // One edit of the child; failures are logged ("[scopes] carrying the members of scope %x
  // into %x: %v").
  void InheritInto(const ParentMembers& from, const vsync::ScopeID& parent,
                   const vsync::ScopeID& child) const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_MEMBER_INHERITANCE_H_
