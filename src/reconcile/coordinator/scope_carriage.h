// What attachment work needs of the vault's sharing scopes: which scopes besides its own carry a
// note, which shared scopes this device holds keys for, carrying an attachment into a scope so
// that its members may read it, and withdrawing a carry once the note no longer embeds it. Until
// scopes are shared, a vault has only its home scope: the stand-in answers no further scopes and
// records every carry and withdrawal it is asked for, so that a later sharing service (and tests)
// can see what the attachment work would have carried.
//
//   auto carriage = std::make_shared<HomeOnlyCarriage>();
//   coordinator->SetScopeCarriage(carriage);
//   carriage->Carried();   // the carries asked for so far
//
// Thread safety: implementations are called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_SCOPE_CARRIAGE_H_
#define TAVRY_RECONCILE_COORDINATOR_SCOPE_CARRIAGE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/mutex.h"
#include "base/result.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// The document a carry is made on behalf of: the embedding note, as 32 hex digits.
inline std::string CarrierOf(const vsync::NoteID& note) { return base::Hex(note); }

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
  // The asset ids whose entries in `scope` the carrier holds now, in no fixed order; the
  // sharing service's errors.
  virtual base::Result<std::vector<vsync::NoteID>> CarriedBy(const std::string& carrier,
                                                             const vsync::ScopeID& scope) = 0;
  // Withdraws the carrier's hold on those entries in one edit of the scope; an entry no one
  // holds any more is no longer carried. The sharing service's errors.
  virtual base::Result<void> Withdraw(const std::string& carrier, int64_t at_ms,
                                      const std::vector<vsync::NoteID>& ids,
                                      const vsync::ScopeID& scope) = 0;
};

// One carry asked for.
struct CarryRecord {
  std::string carrier;
  int64_t at_ms = 0;
  vsync::AssetRef ref{};
  vsync::ScopeID scope{};
};

// One withdrawal asked for.
struct WithdrawRecord {
  std::string carrier;
  vsync::NoteID id{};
  vsync::ScopeID scope{};
  friend bool operator==(const WithdrawRecord&, const WithdrawRecord&) = default;
};

class HomeOnlyCarriage : public ScopeCarriage {
 public:
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID&, const vsync::ScopeID&) override {
    return {};
  }
  std::vector<vsync::ScopeID> HeldScopes() override { return {}; }
  base::Result<void> CarryAsset(const std::string& carrier, int64_t at_ms,
                                const vsync::AssetRef& ref, const vsync::ScopeID& scope) override {
    base::MutexLock lock(mu_);
    carried_.push_back({carrier, at_ms, ref, scope});
    holds_[{carrier, scope}].insert(vsync::AssetIDOf(ref));
    return base::Ok();
  }
  base::Result<std::vector<vsync::NoteID>> CarriedBy(const std::string& carrier,
                                                     const vsync::ScopeID& scope) override {
    base::MutexLock lock(mu_);
    const std::set<vsync::NoteID>& held = holds_[{carrier, scope}];
    return std::vector<vsync::NoteID>(held.begin(), held.end());
  }
  base::Result<void> Withdraw(const std::string& carrier, int64_t,
                              const std::vector<vsync::NoteID>& ids,
                              const vsync::ScopeID& scope) override {
    base::MutexLock lock(mu_);
    for (const vsync::NoteID& id : ids) {
      holds_[{carrier, scope}].erase(id);
      withdrawn_.push_back({carrier, id, scope});
    }
    return base::Ok();
  }
  std::vector<CarryRecord> Carried() const {
    base::MutexLock lock(mu_);
    return carried_;
  }
  std::vector<WithdrawRecord> Withdrawn() const {
    base::MutexLock lock(mu_);
    return withdrawn_;
  }

 private:
  mutable base::Mutex mu_;
  std::vector<CarryRecord> carried_ ABSL_GUARDED_BY(mu_);
  std::vector<WithdrawRecord> withdrawn_ ABSL_GUARDED_BY(mu_);
  std::map<std::pair<std::string, vsync::ScopeID>, std::set<vsync::NoteID>> holds_
      ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SCOPE_CARRIAGE_H_
