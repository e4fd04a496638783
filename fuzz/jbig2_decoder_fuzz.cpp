// Embedded streams with globals through the whole decoder under small budgets: every failure
// wraps one of the sentinels, every page is as large as its size says, and a second decoder of
// the same bytes gives the same pages and the same error.
#include <sstream>
#include <string>

#include "jbig2_fuzz.h"
#include "pdfrender/jbig2/decoder.h"

using namespace tavry::jbig2;
using jbig2_fuzz::Check;

namespace {

struct Outcome {
  std::vector<std::vector<uint8_t>> pages;
  std::string error;
};

Outcome DecodeAll(std::span<const uint8_t> stream, std::span<const uint8_t> globals) {
  Outcome out;
  std::istringstream in(std::string(stream.begin(), stream.end()));
  segment::Budgets budgets{uint64_t{1} << 20, uint64_t{1} << 24};
  auto dec = NewDecoderEmbedded(&in, globals, budgets);
  tavry::base::Result<PackedPage> page = dec.ok() ? (*dec)->DecodePacked({}) : dec.error();
  for (int i = 0; i < 8 && page.ok(); ++i) {
    Check(page->stride == (page->width + 7) / 8);
    Check(page->data.size() == static_cast<size_t>(page->stride) * page->height);
    out.pages.push_back(std::move(page->data));
    page = (*dec)->DecodePacked({});
  }
  if (!page.ok() && !(page.error() == ErrEndOfInput)) {
    const tavry::base::Error& e = page.error();
    Check(tavry::base::Is(e, ErrMalformedInput) || tavry::base::Is(e, ErrResourceBudgetExceeded) ||
          tavry::base::Is(e, ErrUnsupportedFeature));
    out.error = e.Text();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jbig2_fuzz::Input in(data, size);
  size_t globals_len = in.Byte();
  std::span<const uint8_t> rest = in.Rest();
  globals_len = std::min(globals_len, rest.size());
  std::span<const uint8_t> globals = rest.subspan(0, globals_len);
  std::span<const uint8_t> stream = rest.subspan(globals_len);
  Outcome first = DecodeAll(stream, globals);
  Outcome second = DecodeAll(stream, globals);
  Check(first.pages == second.pages && first.error == second.error);
  return 0;
}
