/*
 * Puts a stable code in front of an error's text and finds it again through any number of
 * wrappers. New and Wrap build a CodedError over a cause, Bare one without; Find and HasCode
 * search the chain of nodes by type and by code.
 */
#include "failure/failure.h"

#include <memory>
#include <utility>

namespace tavry::failure {
namespace {

std::string TextOf(const std::string& code, const std::optional<base::Error>& cause) {
  if (!cause) return "[" + code + "]";
  return "[" + code + "] " + cause->Text();
}

// `code` must point to a std::string_view, as HasCode passes it. The whole code is compared, so a
// prefix does not match.
bool SameCode(const base::ErrorNode& node, const void* code) {
  const auto* coded = dynamic_cast<const CodedError*>(&node);
  return coded != nullptr && coded->code() == *static_cast<const std::string_view*>(code);
}

}  // namespace

// The base is initialised before code_, so TextOf reads `code` before it is moved from.
CodedError::CodedError(std::string code, const std::optional<base::Error>& cause)
    : base::ErrorNode(TextOf(code, cause), cause ? cause->SharedNode() : nullptr),
      code_(std::move(code)) {}

base::Error New(std::string code, std::string message) {
  return Wrap(std::move(code), base::Error::New(std::move(message)));
}

base::Error Wrap(std::string code, const base::Error& cause) {
  return base::Error::FromNode(std::make_shared<CodedError>(std::move(code), cause));
}

base::Error Bare(std::string code) {
  return base::Error::FromNode(std::make_shared<CodedError>(std::move(code), std::nullopt));
}

const CodedError* Find(const base::Error& err) { return base::As<CodedError>(err); }

bool HasCode(const base::Error& err, std::string_view code) {
  return base::FindNode(err, SameCode, &code) != nullptr;
}

const base::Error& ErrNoStore() {
  // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
  static const base::Error* err = new base::Error(
      New("document.no-store", "importing a document needs this vault's history layer"));
  return *err;
}

}  // namespace tavry::failure
