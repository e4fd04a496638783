/*
 * Compares the scopes in the vault's current keyring with those held before a refresh and returns
 * a share notice for each newcomer that was neither taken up nor founded here and whose manifest
 * can be read for a name.
 */
#include "sharing/share_notices.h"

#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::sharing {

std::vector<reconcile::Notice> ShareNotices(reconcile::Coordinator& vault,
                                            const membership::HeldGens& before) {
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault);
  std::shared_ptr<const vsync::ScopeSet> set = vault.sync().CurrentKeyring()->Scopes();
  std::vector<reconcile::Notice> out;
  if (set == nullptr) return out;
  // Stamped by the vault's sync clock, as every other notice is.
  const int64_t now = vault.sync().clock().UnixMillis();
  for (const auto& entry : set->scopes) {
    const vsync::ScopeID& scope = entry.first;
    if (before.contains(scope)) continue;
    // Take uses the mark up, so it runs only for a scope that is new in this refresh: testing
    // `before` first keeps a mark from being spent on a scope already held.
    if (registry.Adopted().Take(scope) || registry.OwnsScope(scope)) continue;
    auto doc = vault.records().PeekScopeManifest(scope);
    if (!doc.ok()) continue;
    const std::string hex = membership::HexScope(scope);
    out.push_back(
        {.kind = "share", .key = "share:" + hex, .title = notedoc::ScopeName(**doc), .at = now});
  }
  return out;
}

}  // namespace tavry::sharing
