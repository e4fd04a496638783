#include "vident/roots.h"

#include <algorithm>

namespace tavry::vident {
namespace {

Root ToRoot(const base::SecretBytes& bytes) {
  Root root;
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 32), root.data());
  return root;
}

bool SameBytes(const base::SecretBytes& a, const base::SecretBytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Roots rootsOf(std::vector<RootEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const RootEntry& a, const RootEntry& b) {
    if (a.CreatedAt != b.CreatedAt) return a.CreatedAt < b.CreatedAt;
    return std::lexicographical_compare(a.Root.begin(), a.Root.end(), b.Root.begin(), b.Root.end());
  });
  Roots roots;
  roots.entries_ = std::move(entries);
  return roots;
}

Root Roots::Primary() const { return ToRoot(entries_.front().Root); }

std::vector<Root> Roots::Others() const {
  std::vector<Root> out;
  for (size_t i = 1; i < entries_.size(); ++i) out.push_back(ToRoot(entries_[i].Root));
  return out;
}

std::vector<Root> Roots::All() const {
  std::vector<Root> out;
  for (const RootEntry& e : entries_) out.push_back(ToRoot(e.Root));
  return out;
}

Roots::Merged Roots::Merge(const std::vector<RootEntry>& incoming) const {
  std::vector<RootEntry> list = entries_;
  bool changed = false;
  for (const RootEntry& e : incoming) {
    if (e.Root.size() != 32) continue;
    bool known = std::any_of(list.begin(), list.end(),
                             [&](const RootEntry& have) { return SameBytes(have.Root, e.Root); });
    if (known) continue;
    list.push_back(e);
    changed = true;
  }
  if (list.empty()) return {};
  return {rootsOf(std::move(list)), changed};
}

}  // namespace tavry::vident
