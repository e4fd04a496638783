/*
 * A node's records become a VerifiedRead only by passing every test of CheckChain in turn, the
 * first failure ending it. VerifiedChain merely puts the fetch in front, so records obtained
 * otherwise meet the same tests. RegisterSet stands apart from the reading: it turns the people
 * document's live vaults into a generation's marks.
 */
#include "orgs/verified_chain.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "identity/scope_text.h"
#include "orgs/node_chain.h"
#include "vsync/realm/realm_link.h"

namespace tavry::orgs {

base::Result<VerifiedRead> CheckChain(std::string_view addr,
                                      std::vector<vsync::RealmRecord> records, uint32_t lowest,
                                      const vsync::RealmChainPin* pin, const vsync::PubKey& id) {
  if (records.empty()) {
    return base::Error::New(fmt::format("{} keeps no chain for this realm", addr));
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::RealmChain chain, vsync::VerifyRealmChain(records));
  // A node answers for any key it is asked about; a sound chain of another organisation must not
  // stand in for this one, nor be pinned under its key.
  const vsync::RealmLink& first = chain.links.front();
  // One match is enough, since callers may ask by either key; generation 0 speaks for the later
  // links, which the check above tied to it.
  if (first.realm != id && first.list != id) {
    return base::Error::New(fmt::format("{}'s chain is another realm's", addr));
  }
  // Reaching `lowest` exactly suffices: with 2, a chain ending at 2 passes and one ending at 1 is
  // refused.
  if (chain.Head().gen < lowest) {
    return base::Error::New(fmt::format("{}'s chain stops at generation {} and the realm is at {}",
                                        addr, chain.Head().gen, lowest));
  }
  // Without a pin there is nothing held to compare with, and the chain rests on the tests above
  // alone.
  if (pin != nullptr && !pin->Extends(chain)) {
    return base::Error::New(fmt::format("{}'s chain is not the one this device holds", addr));
  }
  return VerifiedRead{std::move(chain), std::move(records)};
}

base::Result<VerifiedRead> VerifiedChain(const vsync::NodeRef& node, uint32_t lowest,
                                         const vsync::RealmChainPin* pin, const vsync::PubKey& id) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::RealmRecord> records, NodeChain(node, id));
  return CheckChain(node.addr, std::move(records), lowest, pin, id);
}

std::vector<vsync::Hash32> RegisterSet(const vsync::PubKey& realm, const vsync::RealmDoc& doc,
                                       const base::Key32& seed) {
  std::vector<vsync::VaultID> vaults;
  for (const auto& [key, entry] : doc.vaults) {
    if (entry.removed != 0 || entry.deleted != 0) continue;
    // Vault and scope ids are written alike.
    if (std::optional<vsync::VaultID> id = identity::ParseScope(key)) vaults.push_back(*id);
  }
  return vsync::RealmVaultSetSeeded(vaults, realm, seed);
}

}  // namespace tavry::orgs
