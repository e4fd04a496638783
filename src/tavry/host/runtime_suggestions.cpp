// The store of a runtime's suggestions, over the folder's own state sealer: its files can be read
// before the coordinator has opened, and by nothing but this device.
#include "app/sealed_suggestions.h"
#include "reconcile/vaultdir/state_seal.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {

app::SuggestionStore& VaultRuntime::Suggestions() {
  std::call_once(suggestions_once_, [this] {
    const std::string hidden = root + "/.tavry";
    suggestions_ =
        std::make_unique<app::SealedSuggestions>(LoadAppConfig().person_name.value_or(""), hidden,
                                                 std::make_shared<reconcile::StateSeal>(hidden));
  });
  return *suggestions_;
}

}  // namespace tavry
