// What attachment work needs of the vault's sharing scopes: which scopes besides its own carry a
// note, which shared scopes this device holds keys for, and carrying an attachment into a scope so
// that its members may read it. Until scopes are shared, a vault has only its home scope: the
// stand-in answers no further scopes and records every carry it is asked for, so that a later
// sharing service (and tests) can see what the attachment work would have carried.
//
//   auto carriage = std::make_shared<HomeOnlyCarriage>();
//   coordinator->SetScopeCarriage(carriage);
//   carriage->Carried();   // the carries asked for so far
//
// Thread safety: implementations are called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_SCOPE_CARRIAGE_H_
#define TAVRY_RECONCILE_COORDINATOR_SCOPE_CARRIAGE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class ScopeCarriage {
 public:
  virtual ~ScopeCarriage() = default;
  // The scopes other than `own` that carry the note, in no fixed order.
  virtual std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note,
                                                     const vsync::ScopeID& own) = 0;
  // The shared scopes (not the home scope) whose keys this device holds.
  virtual std::vector<vsync::ScopeID> HeldScopes() = 0;
  // Makes the attachment readable in `scope` on behalf of `carrier` (a document id as 32 hex
  // digits). Errors are the sharing service's; nothing is carried then.
  virtual base::Result<void> CarryAsset(const std::string& carrier, int64_t at_ms,
                                        const vsync::AssetRef& ref,
                                        const vsync::ScopeID& scope) = 0;
};

// One carry asked for.
struct CarryRecord {
  std::string carrier;
  int64_t at_ms = 0;
  vsync::AssetRef ref{};
  vsync::ScopeID scope{};
};

class HomeOnlyCarriage : public ScopeCarriage {
 public:
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID&, const vsync::ScopeID&) override {
    return {};
  }
  std::vector<vsync::ScopeID> HeldScopes() override { return {}; }
  base::Result<void> CarryAsset(const std::string& carrier, int64_t at_ms,
                                const vsync::AssetRef& ref, const vsync::ScopeID& scope) override {
    std::lock_guard lock(mu_);
    carried_.push_back({carrier, at_ms, ref, scope});
    return base::Ok();
  }
  std::vector<CarryRecord> Carried() const {
    std::lock_guard lock(mu_);
    return carried_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<CarryRecord> carried_;  // guarded by mu_
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SCOPE_CARRIAGE_H_
