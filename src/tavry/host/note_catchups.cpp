/*
 * Chooses where a window's catch-up records come from: the lookup a test has set, or else the
 * vault's own, wrapped in an object that shares ownership of the vault.
 */
#include "tavry/host/note_catchups.h"

#include <utility>

#include "base/mutex.h"
#include "reconcile/coordinator/catchup/catchups.h"

namespace tavry {
namespace {

using Lookup = std::function<std::shared_ptr<NoteCatchups>(reconcile::Coordinator&)>;

base::Mutex& LookupMu() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static base::Mutex* mu = new base::Mutex;
  return *mu;
}

Lookup& TestLookup() ABSL_EXCLUSIVE_LOCKS_REQUIRED(LookupMu()) {
  static Lookup* lookup = new Lookup;
  return *lookup;
}

// The vault's own catch-up, holding the vault.
class VaultCatchups final : public NoteCatchups {
 public:
  explicit VaultCatchups(std::shared_ptr<reconcile::Coordinator> vault)
      : vault_(std::move(vault)), c_(reconcile::Catchups::Of(*vault_)) {}
  base::Result<NoteCatchup> Catchup(const std::string& rel) override { return c_.Catchup(rel); }
  base::Result<FolderCatchup> FolderCatchupOf(
      const std::string& rel, const std::function<bool(const std::string&)>& skip) override {
    return c_.FolderCatchup(rel, skip);
  }
  base::Result<void> MarkSeen(const std::string& rel) override { return c_.MarkSeen(rel); }
  base::Result<void> MarkFolderSeen(const std::string& rel) override {
    return c_.MarkFolderSeen(rel);
  }

 private:
  // Declared before `c_` because members are initialised in this order and `c_` is obtained from
  // `*vault_`.
  const std::shared_ptr<reconcile::Coordinator> vault_;
  reconcile::Catchups& c_;
};

}  // namespace

std::shared_ptr<NoteCatchups> CatchupsOf(std::shared_ptr<reconcile::Coordinator> vault) {
  if (vault == nullptr) return nullptr;
  Lookup lookup;
  {
    // The lookup is copied under the lock and called outside it, so it may itself call
    // SetCatchupsForTesting without deadlock.
    base::MutexLock lock(LookupMu());
    lookup = TestLookup();
  }
  // A test's lookup gets only a reference, so its records do not hold the vault unless they
  // arrange that themselves.
  if (lookup) return lookup(*vault);
  return std::make_shared<VaultCatchups>(std::move(vault));
}

void SetCatchupsForTesting(Lookup lookup) {
  base::MutexLock lock(LookupMu());
  TestLookup() = std::move(lookup);
}

}  // namespace tavry
