// The store of a runtime's suggestion drafts, over the folder's own state sealer: its file can
// be read before the coordinator has opened, and by nothing but this device.
#include "app/sealed_suggestions.h"
#include "reconcile/vaultdir/state_seal.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {

app::SuggestionStore& VaultRuntime::Suggestions() {
  std::call_once(suggestions_once_, [this] {
    const std::string hidden = root + "/.tavry";
    suggestions_ = std::make_unique<app::SealedSuggestions>(
        hidden, std::make_shared<reconcile::StateSeal>(hidden));
  });
  return *suggestions_;
}

}  // namespace tavry
