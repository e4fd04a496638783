// The vault's note-agents provider answered by its coordinator's agent edits record, for the
// "agent:" search operator.
//
//   InstallAgentEditsProvider(*vault, coord);
//
// The provider holds the coordinator weakly: once the runtime's close let it go, no note has an
// agent's edits. A lookup it hands out keeps the coordinator for as long as the lookup lives.
//
// Thread safety: the provider may be called from any thread.
#ifndef TAVRY_TAVRY_HOST_AGENT_EDITS_PROVIDER_H_
#define TAVRY_TAVRY_HOST_AGENT_EDITS_PROVIDER_H_

#include <memory>

#include "reconcile/coordinator/coordinator.h"
#include "vault/vault.h"

namespace tavry {

void InstallAgentEditsProvider(vault::Vault& v,
                               const std::shared_ptr<reconcile::Coordinator>& coord);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_AGENT_EDITS_PROVIDER_H_
