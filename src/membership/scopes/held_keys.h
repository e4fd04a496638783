// The held keys and the home: the keys file may hold the home scope under the vault id, which
// the keyring keeps as its home keys and never in its scope set; and the invitations of a
// membership document that are still waiting for someone.
//
//   auto [home, shared] = SplitHome(*ring, LoadScopeKeys(dir, device));   // installs the home
//   SaveScopeKeys(dir, WithHome(*ring, shared, home), device);
//
// Thread safety: pure functions; SplitHome installs into the keyring atomically.
#ifndef TAVRY_MEMBERSHIP_SCOPES_HELD_KEYS_H_
#define TAVRY_MEMBERSHIP_SCOPES_HELD_KEYS_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crdt/doc.h"
#include "membership/scopes/scope_keys_file.h"
#include "notedoc/manifest/invites.h"
#include "vsync/keys/keyring.h"

namespace tavry::membership {

// With the vault id among `held`: installs a copy of its keys as the ring's home keys and
// answers it with the rest. Without: no home, `held` as it is, and the ring's home keys untouched.
std::pair<std::optional<vsync::ScopeKeys>, HeldKeys> SplitHome(vsync::Keyring& ring,
                                                               const HeldKeys& held);
// Installs the keys of every scope of `held` (the home left out) that the ring holds no keys
// for, beside those it holds: a scope's documents read before its keys are in the ring are read
// without their records. Nothing when the ring knows them all. The ring keeps them through the
// installs of a refresh that read the held keys before them (Keyring::AddScopeKeys).
void InstallUnknownScopes(vsync::Keyring& ring, const HeldKeys& held);
// `held` with `home` put back under the vault id, when there is one.
HeldKeys WithHome(const vsync::Keyring& ring, const HeldKeys& held,
                  const std::optional<vsync::ScopeKeys>& home);

// Link id to the smallest `addedAt` of the members, removed ones included, who came in
// through it: only records whose link grant, own signature and certificate chain to the
// document's founder verify count, so a forged joiner closes no invitation.
std::map<std::string, int64_t> RedeemedLinks(const crdt::Reader& manifest);
// The invitations no member came in through, not revoked, and not past their deadline at `now`
// (ms; a deadline equal to now still waits). In no fixed order.
std::vector<notedoc::Invite> PendingInvites(const crdt::Reader& manifest, int64_t now);
// The invitations no member came in through, whatever their state; Open(now) of each tells
// which of them are pending.
std::vector<notedoc::Invite> UnredeemedInvites(const crdt::Reader& manifest);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_HELD_KEYS_H_
