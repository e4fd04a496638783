// The on-device models this build names, from the table chosen when it was built
// (TAVRY_MODEL_TABLE, see CMakeLists.txt).
//
//   modelfetch::Spec spec = modeltable::ModelNamed("ppocr-v5-latin");
//   auto got = fetcher.Ensure(ctx, spec, false);  // ErrNoModelNamed when the build names none
//
// Thread safety: immutable after the first call.
#ifndef TAVRY_MODELTABLE_MODELTABLE_H_
#define TAVRY_MODELTABLE_MODELTABLE_H_

#include <string_view>
#include <vector>

#include "modelfetch/spec.h"

namespace tavry::modeltable {

// Every model of the table, its files in the table's order.
const std::vector<modelfetch::Spec>& Models();

// The model of that name. A name the table lacks gives a spec with that name and no files, and
// a file without digest stays without one: both are invalid, so no such model is ever fetched.
modelfetch::Spec ModelNamed(std::string_view name);

}  // namespace tavry::modeltable

#endif  // TAVRY_MODELTABLE_MODELTABLE_H_
