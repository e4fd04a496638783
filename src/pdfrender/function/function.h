// PDF functions (sampled, exponential, stitching and PostScript calculator) loaded once from a
// document and then called many times, from any thread.
//
//   base::Result<FunctionPtr> f = function::Load(file, shading_dict.Get("Function"));
//   float in[1] = {0.5f}, out[3];
//   if (f.ok() && (*f)->Call(in, out)) paint(out);
//
// Inputs are clipped to the function's Domain before evaluation and outputs to its Range after.
#ifndef TAVRY_PDFRENDER_FUNCTION_FUNCTION_H_
#define TAVRY_PDFRENDER_FUNCTION_FUNCTION_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::function {

// The only error loading reports, whatever was wrong with the object.
inline const base::Error ErrInvalidFunction = base::Error::New("function: invalid function");

// Immutable once loaded; Call may run on many threads at once.
class Function {
 public:
  virtual ~Function() = default;

  // Fills out[0, Outputs()) from `in`. False, with `out` unspecified, when in.size() differs from
  // Inputs(), out.size() is below Outputs(), a Domain or Range pair is reversed, or evaluation
  // fails (a calculator program that leaves too few values, or such a sub-function).
  virtual bool Call(std::span<const float> in, std::span<float> out) const = 0;
  virtual int Inputs() const = 0;
  virtual int Outputs() const = 0;
  // A stitching function's seams with the domain's ends included; empty for other functions.
  virtual std::span<const float> SubDomains() const { return {}; }
};

using FunctionPtr = std::shared_ptr<const Function>;

// The calculator steps type 4 functions have run on the calling thread since it started, nested
// calls included: a caller measures the work of a call by the difference across it.
uint64_t CalculatorSteps();

// A reference, dictionary or stream read as a function; `file` resolves and decodes and must
// outlive the call (not the function). Error: ErrInvalidFunction for any malformed object,
// including a function that contains itself, nesting deeper than 16 and more than 4,096
// distinct sub-functions.
base::Result<FunctionPtr> Load(const xref::File& file, const obj::Object& o);

}  // namespace tavry::pdfrender::function

#endif  // TAVRY_PDFRENDER_FUNCTION_FUNCTION_H_
