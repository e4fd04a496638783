/*
 * Turns the flat table of file rows into specs once, on first use, and answers lookups by name
 * from them.
 */
#include "modeltable/modeltable.h"

#include <cstdint>
#include <string>

namespace tavry::modeltable {
namespace {

struct Row {
  const char* model;
  const char* file;
  int64_t size;
  const char* sha256;  // empty: not supplied
};

// The null row ends the loop in Models() and keeps the array non-empty without table rows.
constexpr Row kRows[] = {
#include "model_table.inc"
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

const std::vector<modelfetch::Spec>& Models() {
  static const std::vector<modelfetch::Spec> models = [] {
    std::vector<modelfetch::Spec> out;
    for (const Row& row : kRows) {
      if (row.model == nullptr) break;
      // A model's rows must be adjacent: rows a, b, a would give two specs named a.
      if (out.empty() || out.back().name != row.model) out.push_back({row.model, {}});
      out.back().files.push_back({row.file, row.sha256, row.size});
    }
    return out;
  }();
  return models;
}

modelfetch::Spec ModelNamed(std::string_view name) {
  for (const modelfetch::Spec& spec : Models()) {
    if (spec.name == name) return spec;
  }
  return {std::string(name), {}};
}

}  // namespace tavry::modeltable
