// Writing a model in ONNX Runtime's own format, the form Session::Open maps and uses in place.
//
//   TAVRY_RETURN_IF_ERROR(SaveOrtFormat("model.onnx", "model.ort", ""));
#ifndef TAVRY_ORTSESSION_CONVERT_H_
#define TAVRY_ORTSESSION_CONVERT_H_

#include <string>

#include "base/result.h"

namespace tavry::ortsession {

// Loads `onnx_path` with basic graph optimisation and saves the optimised model in ORT format at
// `ort_path`. Loads ONNX Runtime as Session::Open does (the same kept outcome).
base::Result<void> SaveOrtFormat(const std::string& onnx_path, const std::string& ort_path,
                                 const std::string& library_path);

}  // namespace tavry::ortsession

#endif  // TAVRY_ORTSESSION_CONVERT_H_
