// Marks: named values laid over ranges of a text object. Documents here read marks that came
// from documents written elsewhere; they never write one.
//
//   TAVRY_ASSIGN_OR_RETURN(MarkSet here, doc.MarksAtPosition(body, 4));
//   if (auto bold = here.Get("bold")) { ... }
#ifndef TAVRY_CRDT_MARKS_H_
#define TAVRY_CRDT_MARKS_H_

#include <absl/functional/function_ref.h>

#include <map>
#include <optional>
#include <string>

#include "crdt/doc_types.h"
#include "crdt/types/mark.h"

namespace tavry::crdt {

// One marked range: Start is the first marked element's index, End the index after the last,
// counting the text's visible elements.
using Mark = types::Mark;

// How a mark would grow with text typed at its ends; taken by the mark writer, which refuses.
enum class ExpandMark { kBefore, kAfter, kBoth, kNone };

// The marks in force at one position: at most one value per name.
class MarkSet {
 public:
  std::optional<ScalarValue> Get(const std::string& name) const;
  int64_t Len() const { return static_cast<int64_t>(marks_.size()); }
  // Each name with its value, in bytewise order of names, until `visit` returns false.
  void Range(
      absl::FunctionRef<bool(const std::string& name, const ScalarValue& value)> visit) const;
  // A later value of a name replaces the earlier.
  void Set(const std::string& name, ScalarValue value) { marks_[name] = std::move(value); }

 private:
  std::map<std::string, ScalarValue> marks_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_MARKS_H_
