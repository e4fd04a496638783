// Arbitrary bytes through the PDF tokenizer: every token is a view at its own position, scanning
// again from a token's position reads the same token, the end comes at the data's length, and
// the body decoders agree with what they were given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdfrender/pdf/lex/lex.h"

namespace {

using namespace tavry::pdfrender::lex;

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t HexDigits(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += HexVal(static_cast<uint8_t>(c)) >= 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Scanner s(in);
  int64_t last = -1;
  std::string buf;
  for (;;) {
    Token t = s.Next();
    Check(t.pos > last && t.pos <= static_cast<int64_t>(size));
    last = t.pos;
    if (t.kind == Kind::kEOF) {
      Check(t.pos == static_cast<int64_t>(size) && s.Next().kind == Kind::kEOF);
      break;
    }
    Check(t.raw.data() >= in.data() && t.raw.data() + t.raw.size() <= in.data() + size);
    Check(s.Pos() > t.pos);
    Scanner again(in);
    again.SetPos(t.pos);
    Token u = again.Next();
    Check(u.kind == t.kind && u.pos == t.pos && u.raw.data() == t.raw.data() &&
          u.raw.size() == t.raw.size() && again.Pos() == s.Pos());
    buf.clear();
    switch (t.kind) {
      case Kind::kString:
        AppendLiteral(buf, t.raw);
        Check(buf.size() <= t.raw.size());
        break;
      case Kind::kHexString:
        AppendHex(buf, t.raw);
        Check(buf.size() == (HexDigits(t.raw) + 1) / 2);
        break;
      case Kind::kName:
        AppendName(buf, t.raw);
        Check(NeedsNameDecode(t.raw) ? buf.size() <= t.raw.size() : buf == t.raw);
        break;
      case Kind::kInteger:
      case Kind::kReal:
        (void)ParseInt(t.raw);
        (void)ParseNumber(t.raw);
        break;
      default:
        break;
    }
  }
  return 0;
}
