// Arbitrary bytes through the content-stream scanner: it ends with EOF and stays there, every
// operand list keeps the limits and balances its arrays, every view lies inside the content, and
// an inline image's data ends where its raw bytes end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdfrender/content/content.h"

namespace {

using namespace tavry::pdfrender::content;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Scanner s(in);
  std::string buf;
  // Every operator but the last consumes at least one byte.
  for (size_t calls = 0;; calls++) {
    Check(calls <= size + 1);
    auto [op, operands] = s.Next();
    Check(operands.size() <= 65'536);
    // Arrays balance unless a limit dropped entries: past 64 operands an array's opening
    // bracket is dropped while its elements and its end are kept.
    size_t top = 0;
    int depth = 0;
    bool balanced = true, arrays = false;
    for (const Operand& o : operands) {
      arrays |= o.kind == Kind::kArrayBegin || o.kind == Kind::kArrayEnd;
      Check(Inside(o.raw, in));
      if (depth == 0) top++;
      if (o.kind == Kind::kArrayBegin) depth++;
      if (o.kind == Kind::kArrayEnd && --depth < 0) balanced = false;
      Check(o.kind != Kind::kDict || o.obj.Dict().second);
      buf.clear();
      o.Str(buf);
      Check(buf.size() <= o.raw.size());
      (void)o.NameStr();
    }
    // Without arrays every operand of an operator is outside one, and at most 64 are kept (at
    // the end an array whose bracket was dropped may still be open).
    if (!arrays && op != Op::kEOF) Check(operands.size() <= 64);
    if (op != Op::kEOF && top < 64 && operands.size() < 65'536) Check(balanced && depth == 0);
    if (op == Op::kBI) {
      Check(operands.empty());
      const InlineImage& img = s.Inline();
      Check(img.dict != nullptr && Inside(img.data, in) && Inside(img.raw, in));
      Check(img.raw.size() >= img.data.size());
      Check(img.data.empty() ||
            img.raw.data() + img.raw.size() == img.data.data() + img.data.size());
    }
    if (op == Op::kEOF) {
      Check(s.Next().first == Op::kEOF);
      break;
    }
  }
  return 0;
}
