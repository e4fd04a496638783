#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "identity/identity.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/membership_repair.h"
#include "people/invites/scope_invitation.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::membership {
namespace {

bool AllZero(const std::array<uint8_t, 32>& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

// This person and device as the vault that holds the granted scope knows them, the device
// certified by the person's user there. The scope's vault and founder are taken up first, so that
// what follows is derived for that vault; the scope is marked as taken up by this person before
// its keys can make a refresh see it held.
base::Result<vsync::ScopeJoiner> Fill(reconcile::Coordinator& vault, const vsync::ScopeGrant& g) {
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
  person.NoteScopeVault(g.realm_claim, g.scope, g.vault);
  HomeRights::Of(vault)->Pins().Pin(g.founder, g.scope);
  ScopeRegistry::Of(vault)->Adopted().Mark(g.scope);
  const vident::User user = person.IdentityIn(g.scope);
  const vsync::DeviceID device = person.DeviceIDIn(g.scope, vault.DeviceId());
  const vident::DeviceKey key = person.DeviceKeyIn(g.scope, vault.DeviceId());
  const std::array<uint8_t, 32> box =
      identity::ScopeDeviceBox(ScopeRegistry::Of(vault)->Device(), g.scope).first;
  if (AllZero(box)) return base::Error::New(std::string(kNoSigningKey));
  vsync::ScopeJoiner j;
  j.user = user.id.bytes;
  j.sign_pub.assign(user.sign_pub.begin(), user.sign_pub.end());
  j.box_pub = user.box_pub;
  j.device = device;
  j.device_sign.assign(key.pub.begin(), key.pub.end());
  j.cert_at = base::NowUnixMillis();
  const std::array<uint8_t, 64> cert = user.CertifyDevice(device, key.pub, box, j.cert_at);
  j.cert.assign(cert.begin(), cert.end());
  j.platform = "linux";
  j.device_box_pub = box;
  return j;
}

// A keys file that does not read holds keys nobody may lose: a join never writes over it.
base::Result<void> KeysFileReadable(const ScopeKeysFile& file, const vsync::ScopeID& scope) {
  if (ScopeKeysReadable(file.dir()).ok()) return base::Ok();
  return base::Error::New(fmt::format(
      "scopes.json cannot be read, so scope {} is not joined over it", ShortID(HexScope(scope))));
}

// A generation held under another key than the granted one: one of the two is not the scope's.
base::Result<void> AgreesWithHeld(const vsync::ScopeGrant& g, const HeldKeys& held) {
  auto entry = held.find(g.scope);
  if (entry == held.end()) return base::Ok();
  for (const auto& [gen, granted] : g.keys) {
    auto known = entry->second.keys.find(gen);
    if (known != entry->second.keys.end() &&
        !std::equal(granted.begin(), granted.end(), known->second.span().begin())) {
      return base::Error::New(fmt::format(
          "the invitation's key for generation {} of scope {} differs from the key held here", gen,
          ShortID(HexScope(g.scope))));
    }
  }
  return base::Ok();
}

// The granted keys beside those held, the scope's vault and claim as they resolve now.
base::Result<bool> TakeUp(reconcile::Coordinator& vault, const ScopeKeysFile& file,
                          const vsync::ScopeGrant& g, HeldKeys& held) {
  TAVRY_RETURN_IF_ERROR(KeysFileReadable(file, g.scope));
  TAVRY_RETURN_IF_ERROR(AgreesWithHeld(g, held));
  const bool known = held.contains(g.scope);
  vsync::ScopeKeys& entry = held[g.scope];
  for (const auto& [gen, granted] : g.keys) {
    entry.keys.try_emplace(gen, std::span<const uint8_t, 32>(granted));
  }
  entry.gen = known ? std::max(entry.gen, g.gen) : g.gen;
  if (!g.bucket_admin.empty()) {
    entry.bucket_admin = g.bucket_admin;
    entry.bucket_admin_from = g.bucket_admin_from;
  }
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
  entry.vault = person.VaultFor(g.scope);
  entry.realm_claim = person.ClaimOf(entry.vault).value_or(std::vector<uint8_t>{});
  return true;
}

}  // namespace

base::Result<vsync::ScopeID> JoinScope(reconcile::Coordinator& vault, base::NetConn& conn,
                                       std::string_view code, base::Deadline deadline) {
  if (identity::PersonInVault::Of(vault)->Current() == nullptr) {
    return base::Error::New(std::string(kNoSigningKey));
  }
  ScopeRegistry& registry = *ScopeRegistry::Of(vault);
  TAVRY_ASSIGN_OR_RETURN(
      vsync::ScopeGrant grant,
      vsync::InviteJoin(
          conn, code,
          [&](const vsync::ScopeGrant& g) -> base::Result<vsync::ScopeJoiner> {
            // Refused before answering, so that the inviter records nobody who will not join.
            TAVRY_RETURN_IF_ERROR(KeysFileReadable(registry.KeysFile(), g.scope));
            TAVRY_RETURN_IF_ERROR(AgreesWithHeld(g, registry.KeysFile().Load(registry.Device())));
            return Fill(vault, g);
          },
          deadline));
  TAVRY_RETURN_IF_ERROR(registry.KeysFile().Update(registry.Device(), [&](HeldKeys& held) {
    return TakeUp(vault, registry.KeysFile(), grant, held);
  }));
  registry.RefreshScopes();
  return grant.scope;
}

}  // namespace tavry::membership
