// The shared scopes this person founded, as a folder plan asks of them: which of them carries a
// folder, and with whom. Read once per plan from the membership documents the store holds of the
// scopes whose keys this device holds.
//
//   FoundedScopeFolders founded(vault, identity.get(), registry);
//   rights::FolderPlan plan = rights::PlanWith(table, registry, founded);
//
// A scope counts as founded here when its document names this person's signing key in the
// scope's vault as its founder; a document the store cannot read is passed over. What is read of
// each scope is kept with the vault's home rights while its document stays the same, so a plan
// asked for again verifies no member certificate again.
//
// Thread safety: none after construction is needed; the value is read-only. FoundedReadings may
// be used from any thread.
#ifndef TAVRY_MEMBERSHIP_VAULT_FOUNDED_SCOPES_H_
#define TAVRY_MEMBERSHIP_VAULT_FOUNDED_SCOPES_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "membership/rights/folder_plan.h"
#include "membership/vault/vault_identity.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

// A scope's members as a plan compares them (active, not through a share link, ascending), kept
// per scope with the document heads they were read at.
class FoundedReadings {
 public:
  std::shared_ptr<const std::vector<std::string>> MembersOf(const vsync::ScopeID& scope,
                                                            const crdt::Doc& doc);

 private:
  base::Mutex mu_;
  std::map<vsync::ScopeID, std::pair<std::string, std::shared_ptr<const std::vector<std::string>>>>
      kept_ ABSL_GUARDED_BY(mu_);
};

class FoundedScopeFolders final : public rights::FoundedScopes {
 public:
  // `identity` null: no scope is founded by this person. `registry` gives the live folders.
  FoundedScopeFolders(reconcile::Coordinator& vault, const VaultIdentity* identity,
                      const rights::FolderMap& registry);

  bool AlreadyScoped(const rights::FolderAudience& audience) const override;
  std::string ScopeCarrying(std::string_view path) const override;

 private:
  struct Founded {
    std::string hex;
    std::set<std::string> granted;  // folder ids with a live grant
    std::shared_ptr<const std::vector<std::string>> members;
  };
  std::vector<Founded> scopes_;
  std::map<std::string, std::string, std::less<>> live_;  // path -> live folder id
  std::string home_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_FOUNDED_SCOPES_H_
