// The errors of the formula language: a code the user interface translates and an argument it
// shows inside the translated text.
//
//   base::Error err = Fail("unknownName", "price");   // "formula: unknownName: price"
//   Failure f = FailureOf(err);                        // {"unknownName", "price"}
#ifndef TAVRY_FORMULA_ERROR_H_
#define TAVRY_FORMULA_ERROR_H_

#include <string>

#include "base/error.h"

namespace tavry::formula {

class FormulaError : public base::ErrorNode {
 public:
  FormulaError(std::string code, std::string arg);

  const std::string& code() const { return code_; }
  const std::string& arg() const { return arg_; }

 private:
  std::string code_;
  std::string arg_;
};

// An error with `code` and `arg`; its text is "formula: <code>" and, for a non-empty argument,
// ": <arg>".
base::Error Fail(std::string code, std::string arg = {});

struct Failure {
  std::string code;
  std::string arg;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// The code and argument of a formula error; "syntax" and an empty argument for any other error.
Failure FailureOf(const base::Error& err);

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_ERROR_H_
