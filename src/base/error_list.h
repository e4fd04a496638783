// The errors of an operation over many items, collected so that one failing item never stops the
// others, and returned as one error: the texts one per line, every collected error still
// recognisable with Is.
//
//   ErrorList errors;
//   for (...) if (auto r = Step(rel); !r.ok()) errors.Add(rel, r.error());   // "rel: text"
//   return errors.Joined();                                                  // Ok when none
//
// Thread safety: one thread at a time.
#ifndef TAVRY_BASE_ERROR_LIST_H_
#define TAVRY_BASE_ERROR_LIST_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::base {

class ErrorList {
 public:
  void Add(const Error& err) { errors_.push_back(err); }
  // "%s: %w" of the item and its error.
  void Add(const std::string& item, const Error& err) { Add(Error::Wrap(item + ": ", err)); }
  // Every error of `result` when it failed.
  void Add(const Result<void>& result) {
    if (!result.ok()) Add(result.error());
  }
  bool empty() const { return errors_.empty(); }

  // Ok when nothing was collected; the one error; else the texts joined by newlines, wrapping
  // every collected error (as a balanced tree, so that Is stays shallow for long lists).
  Result<void> Joined() const;

 private:
  std::vector<Error> errors_;
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_ERROR_LIST_H_
