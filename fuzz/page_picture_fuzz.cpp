// Stored page pictures from any device, as they are shown and cut: expanding a picture that is no
// compact container is refused, paper only ever adds one element after the root tag, and a
// height cut that succeeds can be made again on its own result to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pagerender/pagerender.h"
#include "pagerender/root_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pr = tavry::pagerender;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  auto shown = pr::ExpandPicture(in, 0);
  if (!in.starts_with(tavry::pdfrender::compact::kCompactMagic) &&
      (shown.ok() || !tavry::base::Is(shown.error(), pr::ErrNotCompactPicture))) {
    std::abort();
  }

  std::string papered = pr::WithPaper(in);
  if (papered != in) {
    // The root tag ends at the first ">": only white space and "<svg" stand before it.
    size_t rect = in.find('>') + 1;
    size_t end = papered.find("/>", rect);
    if (papered.compare(rect, 6, "<rect ") != 0 || end == std::string::npos) std::abort();
    if (papered.substr(0, rect) + papered.substr(end + 2) != in) std::abort();
  }

  // The cut may lengthen the tag by a few bytes, past the limit when it closed just before it.
  auto cut = pr::Reheight(in, 612, 792, 100);
  if (cut && in.find('>') + 16 < pr::kRootTagLimit) {
    auto again = pr::Reheight(*cut, 612, 100, 100);
    if (!again || *again != *cut) std::abort();
  }
  return 0;
}
