// Failures the page must tell apart carry a stable code beside their message: an area, a full
// stop and a name of lower-case words joined by hyphens ("vault.holds-notes"). The page reads the
// code between the brackets at the start of the error's text.
//
//   base::Error err = failure::New("vault.holds-notes", "this folder already holds notes; ...");
//   err.Text();                                      // "[vault.holds-notes] this folder ..."
//   failure::HasCode(base::Error::Wrap("opening: ", err), "vault.holds-notes");   // true
//
// Thread safety: errors are immutable and may be shared between threads.
#ifndef TAVRY_FAILURE_FAILURE_H_
#define TAVRY_FAILURE_FAILURE_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavry::failure {

class CodedError : public base::ErrorNode {
 public:
  // `cause` is the underlying error, whose text is the human message; none gives "[code]".
  CodedError(std::string code, const std::optional<base::Error>& cause);

  const std::string& code() const { return code_; }
  // The underlying error (first()), null when the coded error stands alone.
  const base::ErrorNode* cause() const { return first(); }

 private:
  std::string code_;
};

// A coded error over a plain error of that message.
base::Error New(std::string code, std::string message);
// A coded error over `cause`, whose identity stays findable through it.
base::Error Wrap(std::string code, const base::Error& cause);
// A coded error with no underlying error: its text is "[code]" alone.
base::Error Bare(std::string code);

// The first coded error anywhere in the chain of `err`, depth first from `err` itself; null when
// there is none.
const CodedError* Find(const base::Error& err);
// Whether a coded error with exactly this code is anywhere in the chain.
bool HasCode(const base::Error& err, std::string_view code);

// "document.no-store", made once and shared: answered by the document imports of a vault that has
// no document store.
const base::Error& ErrNoStore();

}  // namespace tavry::failure

#endif  // TAVRY_FAILURE_FAILURE_H_
