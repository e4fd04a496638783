// The shared scopes as the rest of the vault sees them: which counting scopes carry a note (for
// signing, authorising arrivals and attachments), the held scopes, and attachments carried into
// a scope and withdrawn from it through the scope's membership document.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     HomeRights::AttachTo(vault, seams, self);
//     SharedScopes::AttachTo(vault, seams);
//     ScopeRegistry::AttachTo(vault, seams, inputs);
//   };
//   SharedScopes::Of(vault)->carriers().ScopesCarrying(note);
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_SHARING_SHARED_SCOPES_H_
#define TAVRY_SHARING_SHARED_SCOPES_H_

#include <memory>
#include <set>
#include <utility>

#include "base/mutex.h"
#include "reconcile/coordinator/scope_carriage.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "sharing/carriers.h"

namespace tavry::sharing {

class SharedScopes final : public reconcile::VaultPart {
 public:
  // Makes the vault's carriage seam answer from the held scopes' membership documents. Only
  // inside OpenOptions::attach, after the home rights and before the scope registry, whose first
  // refresh hands over missing note keys.
  static SharedScopes& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);
  // The attached part; null when none is.
  static SharedScopes* Of(reconcile::Coordinator& vault);

  explicit SharedScopes(reconcile::Coordinator& vault);
  Carriers& carriers() { return *carriers_; }

  // While a note's last reason leaves a scope, that scope still carries it but is never to be
  // handed its next generation: the hand-overs of a refresh in between pass it over.
  class Leaving {
   public:
    Leaving(SharedScopes& part, const vsync::NoteID& note, const vsync::ScopeID& scope);
    ~Leaving();
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;

   private:
    SharedScopes& part_;
    const std::pair<vsync::NoteID, vsync::ScopeID> key_;
  };
  bool IsLeaving(const vsync::NoteID& note, const vsync::ScopeID& scope);

 private:
  const std::shared_ptr<Carriers> carriers_;
  base::Mutex mu_;
  std::multiset<std::pair<vsync::NoteID, vsync::ScopeID>> leaving_ ABSL_GUARDED_BY(mu_);
};

// The carriage seam over the held scopes: carries through KeyHandover::CarryAsset, withdraws the
// carrier's "asset:" reason in one edit of the scope.
class ScopeDocCarriage final : public reconcile::ScopeCarriage {
 public:
  // REQUIRES: `vault` outlives the carriage (the vault's seams hold it).
  ScopeDocCarriage(reconcile::Coordinator& vault, std::shared_ptr<Carriers> carriers)
      : vault_(vault), carriers_(std::move(carriers)) {}

  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note,
                                             const vsync::ScopeID& own) override;
  std::vector<vsync::ScopeID> HeldScopes() override;
  base::Result<void> CarryAsset(const std::string& carrier, int64_t at_ms,
                                const vsync::AssetRef& ref, const vsync::ScopeID& scope) override;
  base::Result<std::vector<vsync::NoteID>> CarriedBy(const std::string& carrier,
                                                     const vsync::ScopeID& scope) override;
  base::Result<void> Withdraw(const std::string& carrier, int64_t at_ms,
                              const std::vector<vsync::NoteID>& ids,
                              const vsync::ScopeID& scope) override;

 private:
  reconcile::Coordinator& vault_;
  const std::shared_ptr<Carriers> carriers_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARED_SCOPES_H_
