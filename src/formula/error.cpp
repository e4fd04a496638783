/*
 * Wraps a code and argument in a node of base::Error and gets them back by looking for that type.
 */
#include "formula/error.h"

#include <memory>

namespace tavry::formula {
namespace {

std::string MessageOf(const std::string& code, const std::string& arg) {
  std::string text = "formula: " + code;
  if (!arg.empty()) text += ": " + arg;
  return text;
}

}  // namespace

// The base class is initialized first, so the message is made before the strings are moved.
FormulaError::FormulaError(std::string code, std::string arg)
    : base::ErrorNode(MessageOf(code, arg)), code_(std::move(code)), arg_(std::move(arg)) {}

base::Error Fail(std::string code, std::string arg) {
  return base::Error::FromNode(std::make_shared<FormulaError>(std::move(code), std::move(arg)));
}

Failure FailureOf(const base::Error& err) {
  if (const auto* f = base::As<FormulaError>(err)) return {f->code(), f->arg()};
  return {"syntax", ""};
}

}  // namespace tavry::formula
