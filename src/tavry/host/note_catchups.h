// What changed in a note or folder since this person last saw it, and the marks that say they
// saw it, as the vault's catch-up keeps them (reconcile::Catchups). The page's methods reach them
// through this seam, so that their tests can hand in records of their own.
//
//   std::shared_ptr<NoteCatchups> c = CatchupsOf(coordinator);
//   NoteCatchup record = c->Catchup("Projects/Plan.md").value();
//
// Thread safety: the lookup may be set and used from any thread.
#ifndef TAVRY_TAVRY_HOST_NOTE_CATCHUPS_H_
#define TAVRY_TAVRY_HOST_NOTE_CATCHUPS_H_

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/catchup/catchup_records.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

// Answered while a window has no vault whose catch-up it could read.
inline constexpr char kNoDeviceSync[] = "device sync is not available";

using reconcile::CatchupChange;
using reconcile::FolderCatchup;
using reconcile::NoteCatchup;

class NoteCatchups {
 public:
  virtual ~NoteCatchups() = default;
  virtual base::Result<NoteCatchup> Catchup(const std::string& rel) = 0;
  // Leaves out the notes `skip` reports true for; a null filter skips none.
  virtual base::Result<FolderCatchup> FolderCatchupOf(
      const std::string& rel, const std::function<bool(const std::string&)>& skip) = 0;
  virtual base::Result<void> MarkSeen(const std::string& rel) = 0;
  virtual base::Result<void> MarkFolderSeen(const std::string& rel) = 0;
};

// The vault's catch-up records, which keep the vault open while held; null for a null vault.
std::shared_ptr<NoteCatchups> CatchupsOf(std::shared_ptr<reconcile::Coordinator> vault);
// Replaces the lookup (tests hand in records of their own); an empty one restores the vault's.
void SetCatchupsForTesting(std::function<std::shared_ptr<NoteCatchups>(reconcile::Coordinator&)>);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_NOTE_CATCHUPS_H_
