// Founders of child scopes through their parents. A parent's membership document records its
// children (their generations under `scope.children`, or, for children of the master scope,
// `scope.masterScopes` of the home document) and each child's founder under
// `scope.childFounders`. A device that trusts a parent (its founder pinned, named by its own
// document, whose genesis verifies) comes to trust a held child's founder from that record, and
// a device that trusts a child writes its founder into a parent that lists it without one.
//
//   RecordChildScopeFounded(vault, parent, child, 0, parent_gen, founder_pub);
//   PinDerivedFounders(vault);    // the scope refresh runs both, in this order
//   RecordChildFounders(vault);
//
// Thread safety: the task that refreshes the scopes or creates one; documents change only
// through the vault's membership edits, pins under their own lock.
#ifndef TAVRY_IDENTITY_CHILD_FOUNDERS_H_
#define TAVRY_IDENTITY_CHILD_FOUNDERS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "identity/founder_trust.h"
#include "membership/vault/founder_pins.h"
#include "notedoc/manifest/values.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

// A walk of the scope tree looks at no more scopes than this in one run.
inline constexpr size_t kMaxDerivedScopes = 4096;

// Records `child` (generation `child_gen` made under the parent's `parent_gen`) in the
// membership document of `parent` (the home one for the home and the master scope), and its
// founder unless `founder` is empty or one is recorded already. The edit's error.
base::Result<void> RecordChildScopeFounded(reconcile::Coordinator& vault,
                                           const vsync::ScopeID& parent,
                                           const vsync::ScopeID& child, uint16_t child_gen,
                                           uint16_t parent_gen, const notedoc::ByteString& founder);

// The child ids the document records under `scope.children`, then, with `with_master`, under
// `scope.masterScopes`; a child recorded in both is listed twice.
std::vector<std::string> ChildrenOf(const crdt::Reader& doc, bool with_master);

// Pins, walking breadth-first from the home scope through trusted scopes, the founder a trusted
// parent records for each held child without a pin (all its claims equal). Children whose keys
// are not held are never pinned. Nothing without pins or held scope keys.
void PinDerivedFounders(reconcile::Coordinator& vault);

// The scopes the walk sees: the home scope, the held ones, and their membership documents.
struct ScopeTree {
  vsync::ScopeID home{};
  std::set<vsync::ScopeID> held;
  // The scope's document; null when it does not load.
  std::function<std::shared_ptr<const crdt::Doc>(const vsync::ScopeID&)> load;
  GenesisCache* genesis = nullptr;  // the verdicts of earlier runs; null: none kept
};
void PinDerivedFoundersIn(const ScopeTree& tree, membership::FounderPins& pins);

// Writes, for every trusted held scope, its pinned founder into the parent that lists it and
// records no founder claim for it yet. Each write is logged, a failure too.
void RecordChildFounders(reconcile::Coordinator& vault);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_CHILD_FOUNDERS_H_
