// The vault's providers answered by its coordinator: note titles, backlinks, bodies and whether a
// note is sealed here, tasks, the note list, the note identities, the graph, attachment paths,
// the plain-files flag, the people mentions name, and the semantic search with related notes.
//
//   InstallCoordinatorProviders(*vault, coord);
//
// The providers hold the coordinator weakly: once the runtime's close let it go they answer
// nothing, and the vault falls back to its own reading of the files.
//
// Thread safety: the providers may be called from any thread, as the coordinator's reads may.
#ifndef TAVRY_TAVRY_HOST_COORDINATOR_PROVIDERS_H_
#define TAVRY_TAVRY_HOST_COORDINATOR_PROVIDERS_H_

#include <memory>

#include "reconcile/coordinator/coordinator.h"
#include "vault/vault.h"

namespace tavry {

void InstallCoordinatorProviders(vault::Vault& v,
                                 const std::shared_ptr<reconcile::Coordinator>& coord);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_COORDINATOR_PROVIDERS_H_
