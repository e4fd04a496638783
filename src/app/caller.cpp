/*
 * Marks an agent's changes with its connection name and run id.
 */
#include "app/caller.h"

namespace tavry::app {

vsync::Provenance Caller::Provenance() const {
  if (IsUI() || client.empty()) return {};
  vsync::Provenance prov;
  prov.client = client;
  prov.run = run;
  return prov;
}

}  // namespace tavry::app
