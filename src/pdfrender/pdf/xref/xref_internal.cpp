/*
 * Substring searches that report offsets from the start of the data, with -1 for no match, and a
 * test of a filter chain's first Crypt step.
 */
#include "pdfrender/pdf/xref/xref_internal.h"

#include <string.h>

namespace tavry::pdfrender::xref::internal {

bool IdentityCrypt(const std::vector<filter::Step>& chain) {
  for (const filter::Step& step : chain) {
    if (step.name != "Crypt") continue;
    std::string_view name = obj::Get(step.params.get(), "Name").Name().first;
    return name.empty() || name == "Identity";
  }
  return false;
}

int64_t FindFrom(std::string_view data, std::string_view needle, int64_t from) {
  if (from < 0 || static_cast<size_t>(from) > data.size()) return -1;
  // glibc's memmem runs in linear time over whole files, which a plain find does not promise.
  const void* p = memmem(data.data() + from, data.size() - static_cast<size_t>(from), needle.data(),
                         needle.size());
  return p == nullptr ? -1 : static_cast<const char*>(p) - data.data();
}

// Each search resumes past the previous match, so matches don't overlap: "aa" in "aaaa" gives 0
// and 2. `needle` must not be empty, as the search would then stay at one offset.
std::vector<int64_t> FindAll(std::string_view data, std::string_view needle) {
  std::vector<int64_t> out;
  for (int64_t p = FindFrom(data, needle, 0); p >= 0;
       p = FindFrom(data, needle, p + static_cast<int64_t>(needle.size()))) {
    out.push_back(p);
  }
  return out;
}

}  // namespace tavry::pdfrender::xref::internal
