// The function types that hold no other functions (sampled, exponential and PostScript), loaded
// from their dictionaries without the loader's state, and the readers of dictionary values they
// share with it.
#ifndef TAVRY_PDFRENDER_FUNCTION_LEAF_H_
#define TAVRY_PDFRENDER_FUNCTION_LEAF_H_

#include <cstdint>
#include <vector>

#include "pdfrender/function/base.h"
#include "pdfrender/function/function.h"

namespace tavry::pdfrender::function {

// A loaded function with the depth of stitching below it (0 for any other type).
struct Loaded {
  FunctionPtr fn;
  int height = 0;
};

// The numbers of an array, each element resolved; an integer converted, a real rounded, any
// other element 0. Empty for anything but an array.
std::vector<float> Floats(const xref::File& file, const obj::Object& o);
// An integer key: an integer, a real truncated (0 when not finite or out of range), else 0.
int64_t IntKey(const xref::File& file, const obj::Object& o);

// `dict` is the function's dictionary, `stream` its stream.
base::Result<Loaded> LoadSampled(const xref::File& file, const obj::Dict& dict,
                                 const obj::Stream& stream, Header h);
base::Result<Loaded> LoadExponential(const xref::File& file, const obj::Dict& dict, Header h);
base::Result<Loaded> LoadPostScript(const xref::File& file, const obj::Stream& stream, Header h);

}  // namespace tavry::pdfrender::function

#endif  // TAVRY_PDFRENDER_FUNCTION_LEAF_H_
