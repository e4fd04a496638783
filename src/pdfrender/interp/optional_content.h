// Whether optional content is shown: the document's default configuration, read once per page on
// first need, applied to groups, membership dictionaries and visibility expressions, for viewing
// (only the View intent and the View usage count).
//
//   OptionalContent oc(file);
//   if (!oc.Visible(form_dict->Get("OC"))) run_hidden();
//
// Never fails: missing, null or mistyped entries fall back to visible, as a viewer shows them.
// Work is bounded whatever the file holds: groups, membership dictionaries and expressions met
// by reference are answered once per page, and one question evaluates at most
// kMaxOCEvaluations groups and expressions; the rest count as hidden, as expressions nested
// deeper than kMaxOCDepth do.
//
// Thread safety: one page run, one thread.
#ifndef TAVRY_PDFRENDER_INTERP_OPTIONAL_CONTENT_H_
#define TAVRY_PDFRENDER_INTERP_OPTIONAL_CONTENT_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::interp {

inline constexpr int kMaxOCDepth = 32;
inline constexpr int64_t kMaxOCEvaluations = int64_t{1} << 16;

class OptionalContent {
 public:
  // `file` must outlive this object.
  explicit OptionalContent(const xref::File& file) : f_(file) {}

  // `oc` is an /OC value as found (a reference, or a direct dictionary); true: visible.
  bool Visible(const obj::Object& oc);

 private:
  bool Membership(const obj::Dict& d);
  bool GroupVisible(const obj::Object& x);
  bool GroupState(const obj::Object& x, const obj::Dict& d);
  bool Expression(const obj::Object& raw, int depth);
  bool Operand(const obj::Object& raw, int depth);
  void Init();
  // Whether the array `list` holds a reference to the same object as x (a reference).
  static bool Contains(const obj::Object& list, const obj::Object& x);
  // The entry of d (which may be null), resolved.
  obj::Object Get(const obj::Dict* d, std::string_view key) const;
  std::string NameOr(const obj::Dict* d, std::string_view key, std::string_view def) const;
  bool HasIntent(const obj::Dict* d, std::string_view want, std::string_view def) const;

  const xref::File& f_;
  bool ready_ = false;
  obj::Object groups_;  // the /OCGs array of the document
  obj::Object config_;  // the configuration in force, a dictionary, or null
  absl::flat_hash_map<obj::Ref, bool> group_cache_, member_cache_;
  absl::flat_hash_map<std::pair<obj::Ref, int>, bool> expr_cache_;
  int64_t left_ = 0;  // evaluations the current question may still make
};

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_OPTIONAL_CONTENT_H_
