// Who may rotate the vault's home key and administer the vault: one of this person's own
// identities in the home that the membership records as a current admin, maintainer or owner,
// certified along a chain of certificates from the home founder.
//
//   TAVRY_RETURN_IF_ERROR(MayRotateHome(*doc, vault.VaultId(), identity.get()));
//   std::optional<vident::User> signer = HomeAdmitter(*doc, vault.VaultId(), identity.get());
//
// Thread safety: none of its own; the document is the caller's meanwhile.
#ifndef TAVRY_KEYGEN_HOME_ADMIN_H_
#define TAVRY_KEYGEN_HOME_ADMIN_H_

#include <optional>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/members.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"

namespace tavry::keygen {

inline const base::Error ErrNoSigningKey =
    base::Error::New("this device's key file could not be read, so it has no signing key");
inline const base::Error ErrOnlyOwnerOrAdmin = base::Error::New(
    "only an owner or an admin of this vault can rotate its key; ask one to remove the device or "
    "the member");

// Whether member `id` is, as `doc` records the membership of `home`, a current admin,
// maintainer or owner certified along a chain from the home founder; `members` is Members(doc).
bool Administers(const crdt::Reader& doc, const notedoc::MemberMap& members,
                 const vsync::ScopeID& home, const std::string& id);

// Nothing when one of this person's users may rotate the key of `home` as `doc` records it.
// ErrNoSigningKey without an identity; reconcile::ErrNoMembershipYet when the document names no
// 32-byte founder; ErrOnlyOwnerOrAdmin otherwise.
base::Result<void> MayRotateHome(const crdt::Reader& doc, const vsync::ScopeID& home,
                                 const membership::VaultIdentity* identity);

// The user of this person that signs for the home: the identity's own first, then its other
// users in id order; none when no one qualifies as MayRotateHome asks.
std::optional<vident::User> HomeAdmitter(const crdt::Reader& doc, const vsync::ScopeID& home,
                                         const membership::VaultIdentity* identity);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_HOME_ADMIN_H_
