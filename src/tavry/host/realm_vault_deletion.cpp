/*
 * Answers a vault's deletion on behalf of the organisation that claims the vault. ManagedRealmOf
 * looks up the manager for the vault and person and hands it to an adapter, which keeps it for as
 * long as the caller keeps the adapter. Deleting and marking are passed on to the orgs functions,
 * whose errors come back unchanged.
 */
#include "tavry/host/realm_vault_deletion.h"

#include <string>
#include <utility>

#include "orgs/destroy_keys.h"
#include "orgs/realm_vault_delete.h"
#include "orgs/register_deletion.h"
#include "tavry/host/realm_vault_people.h"

namespace tavry {
namespace {

class ManagedRealm final : public syncround::VaultRealm {
 public:
  explicit ManagedRealm(orgs::RealmManager manager) : manager_(std::move(manager)) {}

  bool Owner() const override { return manager_.owner(); }

  // A document that cannot be read gives false rather than an error, as do an unknown vault and
  // one already marked deleted. The keys are tested last, with the generation and the entry taken
  // from the same read.
  bool CanDelete(std::string_view vault_hex) override {
    base::Result<orgs::RealmDocument> doc = manager_.ReadDoc();
    if (!doc.ok()) return false;
    auto it = doc->doc.vaults.find(std::string(vault_hex));
    return it != doc->doc.vaults.end() && it->second.deleted == 0 &&
           orgs::CanDestroy(doc->gen, manager_, it->second);
  }

  base::Result<void> DeleteVault(std::string_view vault_hex, bool files, int64_t at) override {
    return orgs::DeleteRealmVaultAs(vault_hex, files, at, manager_);
  }

  base::Result<void> MarkDeleted(std::string_view vault_hex, int64_t at) override {
    return orgs::MarkRealmVaultDeleted(manager_, vault_hex, at);
  }

 private:
  const orgs::RealmManager manager_;
};

}  // namespace

std::unique_ptr<syncround::VaultRealm> ManagedRealmOf(
    reconcile::Coordinator& vault, const std::shared_ptr<reconcile::PersonContext>& person) {
  // Has to come first, since the lookup below dereferences person.
  if (person == nullptr) return nullptr;
  std::optional<VaultRealm> realm = VaultRealmManager(vault, *person);
  if (!realm) return nullptr;
  return std::make_unique<ManagedRealm>(std::move(realm->manager));
}

}  // namespace tavry
