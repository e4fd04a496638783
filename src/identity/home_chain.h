// This person's own identities in the vault's home membership: which users are theirs, whether a
// member's certificates lead back to the home founder, admitting the person's identities that the
// document holds uncertified, whether this device may offer the vault to another of the
// person's devices, and fetching the home membership while it is missing.
//
//   std::map<std::string, vident::User> mine = HomeUsers(self, *id);
//   if (HomeChainValid(doc, home, member_hex)) ...
//   TAVRY_ASSIGN_OR_RETURN(bool changed, AdmitMyIDs(doc, self, *id));   // the caller commits
//
// Nothing here trusts the document: a founder that is not 32 bytes makes every chain invalid.
//
// Thread safety: the document functions use the document they are handed, which the caller owns
// meanwhile; the vault functions may be called from any task of the vault.
#ifndef TAVRY_IDENTITY_HOME_CHAIN_H_
#define TAVRY_IDENTITY_HOME_CHAIN_H_

#include <map>
#include <string>

#include "base/result.h"
#include "crdt/doc.h"
#include "identity/identity.h"
#include "identity/person_in_vault.h"
#include "notedoc/manifest/member_cert.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

// The fallback of a member chain for members who joined through a share link or a vault join
// link: the grant their certificate is must verify under the certifier's key for the member's
// role, deadline and person, and the member's own signature over its record under its key.
notedoc::RedemptionCheck LinkRedemption(const vsync::ScopeID& scope);

// This person's users in the home scope by id (hexadecimal): the identity's own, then those of
// its other roots in the vault's identity space; an id met twice keeps the later user.
std::map<std::string, vident::User> HomeUsers(const PersonInVault& self, const Identity& id);

// Whether `member`'s (hexadecimal user id) chain of certificates in the home document leads to
// its founder's own record; false when the founder is not 32 bytes.
bool HomeChainValid(const crdt::Reader& doc, const vsync::ScopeID& home, const std::string& member);

// This person's users by id (hexadecimal), as HomeUsers gives them.
using MyUsers = std::map<std::string, vident::User>;

// Admits `mine` recorded current and uncertified in the home document of `home`: the founder's
// own admits itself as "owner"; any other is admitted, at the admitter's role, by another of
// `mine` that is current, ranks admin or above and whose chain is valid. Repeats while a pass
// admits someone, at most once per identity. Whether the document changed; the first admission
// error, after which the caller must not commit the document.
base::Result<bool> AdmitMyIDs(crdt::Doc& doc, const vsync::ScopeID& home, const MyUsers& mine);

// Whether this device may offer the vault to another of the person's devices: one of the
// person's users in the home scope is a member whose removal does not hold and whose chain is
// valid. Refusals: "this device has no identity here, so it cannot pair another device";
// the store's load error; "this device has not received this vault's membership yet; let it
// sync, then try again"; "this device is not a member of this vault, so it cannot pair another
// device into it — a member has to invite you".
base::Result<void> MayOffer(reconcile::Coordinator& vault);
// MayOffer's answer from the home document of `home` for `mine`, after the identity check.
base::Result<void> MayOfferFrom(const crdt::Reader& doc, const vsync::ScopeID& home,
                                const MyUsers& mine);

// When the home membership document cannot be loaded or names no 32-byte founder, runs a
// whole-vault round for "the home chain" (or awaits the running one); its outcome is not used.
// Blocks until that round ended.
void SyncForFounder(reconcile::Coordinator& vault);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_HOME_CHAIN_H_
