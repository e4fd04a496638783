/*
 * Gathers the body of a whole-vault join link from the vault's keyring, its cloud settings and,
 * where there is one, its sync round.
 */
#include "envelopes/vault_link_body.h"

#include <filesystem>

#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"

namespace tavry::envelopes {

vsync::LinkBody VaultLinkBody(reconcile::Coordinator& vault, vsync::LinkGrant grant,
                              std::vector<uint8_t> founder) {
  // The key, its generation and the realm claim are all taken from this one keyring, so they
  // belong together even if the vault's current keyring changes meanwhile.
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  const vsync::Keyring::GenKey home = ring->HomeKey();
  vsync::LinkBody body;
  body.vault = true;
  body.scope = vault.VaultId();
  body.vault_id = vault.VaultId();
  body.key = home.key;
  body.gen = home.gen;
  body.grant = std::move(grant);
  body.name = std::filesystem::path(vault.Root()).filename().string();
  body.node = vault.sync().cloud().CloudURL();
  body.ws_port = vault.sync().cloud().CloudWSPort();
  body.realm_claim = ring->RealmClaim();
  body.founder = std::move(founder);
  // A vault may have no round; the bucket-admin fields then keep their default values.
  if (syncround::VaultRound* round = syncround::VaultRound::Of(vault)) {
    auto [admin, from] = round->PublishedBucketAdmin(vault.VaultId());
    body.bucket_admin = std::move(admin);
    body.bucket_admin_from = static_cast<uint16_t>(from);
  }
  return body;
}

}  // namespace tavry::envelopes
