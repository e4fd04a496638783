// The inside of an open vault, for the tests and benchmarks that must look past its facets: the
// engine, the store, the indexes and records, the keys. Production code never includes this
// header; it goes through the Coordinator's facets.
//
//   Inside(*c).docs().Load(note);
//   Inside(*c).index().IDForPath("Plan.md");
#ifndef TAVRY_RECONCILE_COORDINATOR_INSIDE_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_INSIDE_TEST_UTIL_H_

#include <map>

#include "base/crypto.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_buckets.h"

namespace tavry::reconcile {

class VaultInside {
 public:
  explicit VaultInside(Coordinator& c) : c_(c), cx_(*c.cx_) {}
  Engine& engine() { return *cx_.engine; }
  Index& index() { return cx_.index; }
  vsync::DocStore& docs() { return *cx_.docs; }
  NoteStates& states() { return cx_.states; }
  Graveyard& graveyard() { return cx_.graveyard; }
  Expected& expected() { return cx_.expect; }
  vsync::Keyring& keyring() { return *cx_.ring; }
  vsync::DeviceKeys& device_keys() { return cx_.device_keys; }
  AssetMap& assets() { return *cx_.assets; }
  VaultContext& context() { return cx_; }
  NodeBuckets& links() { return *c_.links_; }

 private:
  Coordinator& c_;
  VaultContext& cx_;
};

inline VaultInside Inside(Coordinator& c) { return VaultInside(c); }

// `scope` held by the vault's key ring under a random key of its own, as a scope whose documents
// this device writes is: a scope's documents are sealed only under its own key.
inline void HoldScope(Coordinator& c, const vsync::ScopeID& scope) {
  vsync::Keyring& ring = Inside(c).keyring();
  std::map<vsync::ScopeID, vsync::ScopeKeys> scopes = ring.Scopes()->scopes;
  base::RandomBytes(scopes[scope].keys[0].mutable_span());
  ring.SetScopeKeys(std::move(scopes), nullptr);
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_INSIDE_TEST_UTIL_H_
