#include "wsconn/node_text.h"

#include "base/quote.h"

namespace tavry::wsconn {

std::string QuoteNodeText(std::string_view text) {
  if (text.size() <= kMaxShownNodeText) return base::Quote(text);
  size_t cut = kMaxShownNodeText;
  // Back up over continuation bytes to the lead byte of the cut sequence (at most three).
  for (int i = 0; i < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i) --cut;
  return base::Quote(text.substr(0, cut)) + "...";
}

}  // namespace tavry::wsconn
