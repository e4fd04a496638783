// Where the shell's on-device models come from: the entries of a model table and the ONNX
// Runtime library that opens them. The program uses the table it was built with; tests hand in
// the test model table their dev node serves.
//
//   ModelCatalogue c = BuildCatalogue();
//   modelfetch::Spec spec = c.Named("parakeet-tdt-0.6b-v3");   // invalid when the build lacks it
//
// Thread safety: a value; copies may be read from any thread.
#ifndef TAVRY_TAVRY_HOST_MODEL_CATALOGUE_H_
#define TAVRY_TAVRY_HOST_MODEL_CATALOGUE_H_

#include <string>
#include <string_view>
#include <vector>

#include "modelfetch/spec.h"

namespace tavry {

struct ModelCatalogue {
  std::vector<modelfetch::Spec> table;
  std::string ort_library;

  // The entry of that name; a spec of that name without files (never fetched) when there is none.
  modelfetch::Spec Named(std::string_view name) const;
};

// The build's model table (modeltable::Models) and OrtLibraryPath.
ModelCatalogue BuildCatalogue();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_MODEL_CATALOGUE_H_
