/*
 * Keeps a person's roots as a list sorted by creation time, whose first entry is the primary root.
 * RootsOf does the sorting, and Merge passes its extended copy through it, so an older incoming
 * root can become the primary.
 */
#include "vident/roots.h"

#include <algorithm>

namespace tavry::vident {
namespace {

Root ToRoot(const base::SecretBytes& bytes) {
  Root root;
  // The bound keeps a source longer than 32 bytes from overrunning the root.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 32), root.data());
  return root;
}

bool SameBytes(const base::SecretBytes& a, const base::SecretBytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Roots RootsOf(std::vector<RootEntry> entries) {
  // Equal times fall back to the bytes, so devices holding the same entries agree on the primary
  // root whatever order they received them in.
  std::stable_sort(entries.begin(), entries.end(), [](const RootEntry& a, const RootEntry& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return std::lexicographical_compare(a.root.begin(), a.root.end(), b.root.begin(), b.root.end());
  });
  Roots roots;
  roots.entries_ = std::move(entries);
  return roots;
}

Root Roots::Primary() const { return ToRoot(entries_.front().root); }

std::vector<Root> Roots::Others() const {
  std::vector<Root> out;
  for (size_t i = 1; i < entries_.size(); ++i) out.push_back(ToRoot(entries_[i].root));
  return out;
}

std::vector<Root> Roots::All() const {
  std::vector<Root> out;
  for (const RootEntry& e : entries_) out.push_back(ToRoot(e.root));
  return out;
}

Roots::Merged Roots::Merge(const std::vector<RootEntry>& incoming) const {
  std::vector<RootEntry> list = entries_;
  bool changed = false;
  for (const RootEntry& e : incoming) {
    if (e.root.size() != 32) continue;
    // Searches the growing list, not just the original entries, so a root repeated within
    // `incoming` is added once, with the time of its first appearance.
    bool known = std::any_of(list.begin(), list.end(),
                             [&](const RootEntry& have) { return SameBytes(have.root, e.root); });
    if (known) continue;
    list.push_back(e);
    changed = true;
  }
  if (list.empty()) return {};
  return {RootsOf(std::move(list)), changed};
}

}  // namespace tavry::vident
