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

namespace tavry::pdfrender::function {

inline constexpr int kMaxDepth = 16;
inline constexpr int kMaxNodes = 4096;

// A loaded function with the depth of stitching below it (0 for any other type).
struct Loaded {
  FunctionPtr fn;
  int height = 0;
};

class Loader {
 public:
  explicit Loader(const xref::File& file) : file_(file) {}

  base::Result<Loaded> Load(const obj::Object& o, int depth);
  const xref::File& file() const { return file_; }

  // The numbers of an array, each element resolved; an integer converted, a real rounded, any
  // other element 0. Empty for anything but an array.
  std::vector<float> Floats(const obj::Object& o) const;
  // An integer key: an integer, a real truncated (0 when not finite or out of range), else 0.
  int64_t IntKey(const obj::Object& o) const;

 private:
  base::Result<Loaded> LoadFresh(const obj::Object& o, int depth);

  const xref::File& file_;
  absl::flat_hash_set<obj::Ref> path_;
  absl::flat_hash_map<obj::Ref, Loaded> built_;
  int nodes_ = 0;
};

// The type loaders. `dict` is the function's dictionary, `stream` its stream or null.
base::Result<Loaded> LoadSampled(Loader& l, const obj::Dict& dict, const obj::Stream& stream,
                                 Header h);
base::Result<Loaded> LoadExponential(Loader& l, const obj::Dict& dict, Header h);
base::Result<Loaded> LoadStitching(Loader& l, const obj::Dict& dict, Header h, int depth);
base::Result<Loaded> LoadPostScript(Loader& l, const obj::Stream& stream, Header h);

}  // namespace tavry::pdfrender::function

#endif  // TAVRY_PDFRENDER_FUNCTION_LOADER_H_
