// Two texts from arbitrary bytes (split at the first zero byte, or in the middle): every diff of
// them must rebuild both, clean-ups must keep it so, and patches made from the first to the
// second must turn the first into the second. Applying them to a third text (the second half
// again, shifted) may fail to place a patch but must not crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "textdiff/diff.h"
#include "textdiff/internal.h"
#include "textdiff/patch.h"

using namespace tavry::textdiff;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckRebuilds(const Diffs& diffs, const std::u32string& a, const std::u32string& b) {
  Check(internal::DiffText1(diffs) == a);
  Check(internal::DiffText2(diffs) == b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  if (cut == std::string_view::npos) cut = input.size() / 2;
  const std::u32string a = ToCodePoints(input.substr(0, cut));
  const std::u32string b = ToCodePoints(input.substr(std::min(cut + 1, input.size())));

  for (bool lines : {false, true}) {
    Diffs diffs = DiffMain(a, b, {.check_lines = lines, .deadline = {}});
    CheckRebuilds(diffs, a, b);
    DiffCleanupSemantic(diffs);
    CheckRebuilds(diffs, a, b);
    DiffCleanupEfficiency(diffs);
    CheckRebuilds(diffs, a, b);
  }
  // So must a search cut short by its edit limit, and a diff by lines refined within them.
  const DiffOptions limited{.check_lines = false, .deadline = {}, .max_edits = 8};
  CheckRebuilds(DiffMainLimited(a, b, limited).diffs, a, b);
  CheckRebuilds(DiffLinesThenCodePoints(a, b, limited), a, b);
  // A deadline that has already passed must still give a valid diff.
  CheckRebuilds(DiffMain(a, b, {.deadline = Clock::now()}), a, b);

  const std::vector<Patch> patches = PatchMake(a, b, std::chrono::milliseconds(0));
  Check(PatchApply(patches, a, std::chrono::milliseconds(0)).text == b);
  (void)PatchApply(patches, b + a, std::chrono::milliseconds(0));
  return 0;
}
