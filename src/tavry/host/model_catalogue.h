// Where the shell's on-device models come from: the entries of a model table and the ONNX
// Runtime library that opens them. The program uses the table it was built with, or the test
// model table TAVRY_TEST_MODEL_TABLE names; tests hand in the table their dev node serves.
//
//   ModelCatalogue c = BuildCatalogue();
//   modelfetch::Spec spec = c.Named("parakeet-tdt-0.6b-v3");   // invalid when the table lacks it
//
// Thread safety: a value; copies may be read from any thread.
#ifndef TAVRY_TAVRY_HOST_MODEL_CATALOGUE_H_
#define TAVRY_TAVRY_HOST_MODEL_CATALOGUE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "modelfetch/spec.h"

namespace tavry {

inline constexpr const char* kTestModelTableVariable = "TAVRY_TEST_MODEL_TABLE";
inline constexpr const char* kTestOrtLibraryVariable = "TAVRY_TEST_ONNX_LIBRARY";
inline constexpr size_t kModelTableLimit = 1 << 20;  // bytes of a test model table

struct ModelCatalogue {
  std::vector<modelfetch::Spec> table;
  std::string ort_library;

  // The entry of that name; a spec of that name without files (never fetched) when there is none.
  modelfetch::Spec Named(std::string_view name) const;
};

// The models of a table's lines "MODEL FILE SIZE SHA256", as the build reads its own table:
// text after "#" and blank lines skipped; names plain (a letter or digit, then letters, digits,
// ".", "_" and "-"), since each becomes a folder and a URL segment; the size in decimal; the
// digest 64 lower-case hex digits, or "-" for one not known (that model is never fetched).
// Consecutive lines of one model make its files, in order. Fails with "model table: line N: "
// and what is wrong with it.
base::Result<std::vector<modelfetch::Spec>> ReadModelTable(std::string_view text);

// The build's model table (modeltable::Models) and OrtLibraryPath. With TAVRY_TEST_MODEL_TABLE
// set, the table in that file instead (empty, the reason logged, when it cannot be read), opened
// with the library TAVRY_TEST_ONNX_LIBRARY names (when set); every file is still fetched against
// its size and digest.
ModelCatalogue BuildCatalogue();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_MODEL_CATALOGUE_H_
