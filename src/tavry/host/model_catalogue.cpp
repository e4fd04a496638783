#include "tavry/host/model_catalogue.h"

#include "modeltable/modeltable.h"
#include "tavry/host/model_delivery.h"

namespace tavry {

modelfetch::Spec ModelCatalogue::Named(std::string_view name) const {
  for (const modelfetch::Spec& spec : table) {
    if (spec.name == name) return spec;
  }
  return {std::string(name), {}};
}

ModelCatalogue BuildCatalogue() { return {modeltable::Models(), OrtLibraryPath()}; }

}  // namespace tavry
