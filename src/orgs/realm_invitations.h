// The vault invitations this person's organisations left for them at the organisations' home
// nodes: in the member inbox (addressed by the member key, once the person's tag stands at the
// home node) and in the invitation box (addressed by a key of the invitation's secret, while it
// is open). Nothing on the device remembers them; the inboxes are their only store, and items
// that are spent (they do not open, or name a vault this person has already) are taken from the
// member inbox when it is read.
//
//   for (const RealmInvitation& i : RealmInvitations(person, dir)) ...
//   TAVRY_RETURN_IF_ERROR(DismissRealmInvitation(person, dir, "acme", hash));
//
// Thread safety: any thread; every inbox request dials a link of its own.
#ifndef TAVRY_ORGS_REALM_INVITATIONS_H_
#define TAVRY_ORGS_REALM_INVITATIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr char kNoSuchInvitationText[] = "no such invitation";
// What one reading takes of an inbox: its first items, and each only up to a size; an item past
// the size counts as spent. A delivery's vault name and sender are cut to a number of characters.
inline constexpr size_t kMostInboxItems = 256;
inline constexpr size_t kMostInboxItemBytes = 64 * 1024;
inline constexpr size_t kMostShownRunes = 200;

// JSON: "customer", "plan" (the owner's name), "hash" (the item's SHA-256 in hex), "vault",
// "vaultName", "fragment", "role", "from" (left out when empty), "at", "here" (left out when
// false: this person has the vault already).
struct RealmInvitation {
  std::string customer, plan, hash, vault, vault_name, fragment, role, from;
  int64_t at = 0;
  bool here = false;
};

// Newest first; what could be read, listing failures logged.
std::vector<RealmInvitation> RealmInvitations(reconcile::PersonContext& person,
                                              const std::string& dir);

// Takes the item `hash` from the inboxes of this person's current membership of `org`.
base::Result<void> DismissRealmInvitation(reconcile::PersonContext& person, const std::string& dir,
                                          std::string_view org, std::string_view hash);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_INVITATIONS_H_
