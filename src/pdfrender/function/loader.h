// The state of one top-level Load: the references on the current path (a function may not
// contain itself), the sub-functions already built by reference (so one named many times side by
// side is built once) and the count of functions built.
#ifndef TAVRY_PDFRENDER_FUNCTION_LOADER_H_
#define TAVRY_PDFRENDER_FUNCTION_LOADER_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <vector>

#include "pdfrender/function/base.h"
#include "pdfrender/function/function.h"
#include "pdfrender/function/leaf.h"

namespace tavry::pdfrender::function {

inline constexpr int kMaxDepth = 16;
inline constexpr int kMaxNodes = 4096;

class Loader {
 public:
  explicit Loader(const xref::File& file) : file_(file) {}

  base::Result<Loaded> Load(const obj::Object& o, int depth);
  const xref::File& file() const { return file_; }

 private:
  base::Result<Loaded> LoadFresh(const obj::Object& o, int depth);

  const xref::File& file_;
  absl::flat_hash_set<obj::Ref> path_;
  absl::flat_hash_map<obj::Ref, Loaded> built_;
  int nodes_ = 0;
};

// Stitching holds further functions, which load through `l` one level deeper.
base::Result<Loaded> LoadStitching(Loader& l, const obj::Dict& dict, Header h, int depth);

}  // namespace tavry::pdfrender::function

#endif  // TAVRY_PDFRENDER_FUNCTION_LOADER_H_
