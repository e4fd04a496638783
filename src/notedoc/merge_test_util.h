// Helpers shared by the package's tests.
#ifndef TAVRY_NOTEDOC_MERGE_TEST_UTIL_H_
#define TAVRY_NOTEDOC_MERGE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crdt/doc.h"

namespace tavry::notedoc::testing {

// The messages of the document's changes, oldest first.
inline std::vector<std::string> Messages(const crdt::Doc& doc) {
  std::vector<std::string> out;
  for (const crdt::ChangeMeta& m : doc.ChangeMetadata()) out.push_back(m.message);
  return out;
}

using Edit = std::function<void(crdt::Doc&)>;

// Two forks of `base` edited apart, then each merged with the other and one saved and loaded:
// every copy has the same changes. Returns {a after merging b, b after merging a, a reloaded}.
inline std::vector<crdt::Doc> MergedForks(crdt::Doc& base, const Edit& on_a, const Edit& on_b) {
  crdt::Doc a = base.Fork();
  crdt::Doc b = base.Fork();
  on_a(a);
  on_b(b);
  a.Commit("", 0);  // edits that leave the commit to their caller
  b.Commit("", 0);
  if (!a.Merge(b).ok() || !b.Merge(a).ok()) return {};
  crdt::Doc loaded = crdt::Doc::Load(a.Save().value()).value();
  std::vector<crdt::Doc> out;
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  out.push_back(std::move(loaded));
  return out;
}

// Runs `check` on every merged copy of a new empty document edited apart by `a` and `b`.
inline void CheckMergedCopies(const std::string& name, const Edit& a, const Edit& b,
                              const std::function<void(const crdt::Doc&)>& check) {
  crdt::Doc base = crdt::Doc::New();
  std::vector<crdt::Doc> copies = MergedForks(base, a, b);
  ASSERT_EQ(copies.size(), 3u) << name;
  SCOPED_TRACE(name);
  for (const crdt::Doc& d : copies) check(d);
}

}  // namespace tavry::notedoc::testing

#endif  // TAVRY_NOTEDOC_MERGE_TEST_UTIL_H_
