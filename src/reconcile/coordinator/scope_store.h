// The document store of an open vault as the scope registry of the sharing code reaches it: the
// registry builds the keyring's scope set from the scopes' membership documents, which it reads
// from the store, and lets the store try again the chunks no key opened once a generation was
// gained. Everything else goes through the vault's facets.
//
//   vsync::DocStore& docs = ScopeStore::Of(vault);   // lives as long as the vault
#ifndef TAVRY_RECONCILE_COORDINATOR_SCOPE_STORE_H_
#define TAVRY_RECONCILE_COORDINATOR_SCOPE_STORE_H_

#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

class Coordinator;

class ScopeStore {
 public:
  // The vault's store; it outlives every part attached to the vault.
  static vsync::DocStore& Of(Coordinator& vault);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SCOPE_STORE_H_
