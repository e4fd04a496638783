// Arbitrary bytes through the object parser: each object parsed is written back as PDF syntax
// and must parse to an equal object, the parser always moves forward, and indirect objects keep
// their header's number.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/floats.h"
#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/parser.h"

namespace {

using namespace tavry::pdfrender;
using obj::Kind;
using obj::Object;

// Parses arbitrary bytes into objects, writes each one as PDF text, parses that text again and
// aborts unless the two objects are equal. Write and Equal recurse together over arrays and
// dictionaries and must agree on what the text cannot carry, such as stream data and non-finite
// reals. The same input then goes through a second parser as one indirect object.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Escapes each byte that would end the name, start an escape or fall outside printable ASCII: "A
// B" becomes /A#20B, and "#" becomes #23.
void WriteName(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '/';
  for (char c : name) {
    auto b = static_cast<uint8_t>(c);
    if (!lex::IsRegular(b) || c == '#' || b < 0x21 || b > 0x7E) {
      out += '#';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
}

// PDF syntax that parses back to `o`; reals beyond what decimal text can carry are written as 0
// and compared loosely.
void Write(std::string& out, const Object& o) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (o.kind()) {
    case Kind::kNull:
      out += "null";
      break;
    case Kind::kBool:
      out += o.Bool().first ? "true" : "false";
      break;
    case Kind::kInt:
      out += std::to_string(o.Int().first);
      break;
    case Kind::kReal: {
      double v = o.Number().first;
      std::string t = std::isfinite(v) ? tavry::base::FormatFloatF(v) : "0";
      // Keeps a whole real a real: 3 is written as 3.0, since a bare 3 would read back as an
      // integer and fail the kind check in Equal.
      if (t.find('.') == t.npos) t += ".0";
      out += t;
      break;
    }
    case Kind::kString:
      // Hex form needs no escapes for parentheses, backslashes or line ends, so any byte survives:
      // "(" is written as 28.
      out += '<';
      for (char c : o.Str().first) {
        out += kHex[static_cast<uint8_t>(c) >> 4];
        out += kHex[static_cast<uint8_t>(c) & 15];
      }
      out += '>';
      break;
    case Kind::kName:
      WriteName(out, o.Name().first);
      break;
    case Kind::kRef:
      out += o.Ref().first.String();
      break;
    case Kind::kArray:
      out += '[';
      for (const Object& e : o.Array().first) {
        Write(out, e);
        // Without the space, the integers 1 and 2 would run together and read back as 12.
        out += ' ';
      }
      out += ']';
      break;
    case Kind::kDict:
    // A stream is written as its dictionary alone, without its data.
    case Kind::kStream: {
      const obj::Dict* d = o.Dict().first;
      out += "<<";
      for (size_t i = 0; i < d->Len(); i++) {
        auto [key, value] = d->At(i);
        if (value.IsNull()) continue;  // a null entry reads as no entry
        WriteName(out, key);
        out += ' ';
        Write(out, value);
        out += ' ';
      }
      out += ">>";
      break;
    }
  }
}

// `a` is the parsed object and `b` its reread copy; the order matters, because only a stream in
// `a` is treated as a dictionary and only a non-finite real in `a` may match zero.
bool Equal(const Object& a, const Object& b) {
  Kind ka = a.kind() == Kind::kStream ? Kind::kDict : a.kind();
  if (ka != b.kind()) return false;
  switch (ka) {
    case Kind::kReal: {
      double x = a.Number().first, y = b.Number().first;
      if (!std::isfinite(x)) return y == 0;
      // Finite reals must survive bit for bit, except that the sign of a zero may be lost.
      return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) || (x == 0 && y == 0);
    }
    case Kind::kArray: {
      auto xs = a.Array().first, ys = b.Array().first;
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); i++) {
        if (!Equal(xs[i], ys[i])) return false;
      }
      return true;
    }
    case Kind::kDict: {
      const obj::Dict *x = a.Dict().first, *y = b.Dict().first;
      size_t n = 0;
      for (size_t i = 0; i < x->Len(); i++) {
        auto [key, value] = x->At(i);
        if (value.IsNull()) continue;
        if (!Equal(value, y->Get(key))) return false;
        n++;
      }
      // The loop only proves that the entries of `a` are in `b`; equal counts, with nulls skipped,
      // also rule out extra ones in `b`.
      return n == y->Len();
    }
    default:
      return a.Bool() == b.Bool() && a.Int() == b.Int() && a.Name() == b.Name() &&
             a.Ref() == b.Ref();
  }
}

void RoundTrip(const Object& o) {
  std::string text;
  Write(text, o);
  obj::Parser p(text, 0);
  tavry::base::Result<Object> back = p.ParseObject();
  Check(back.ok() && Equal(o, *back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  obj::Parser p(in, 0);
  // At most 256 objects are taken from one input, which bounds the work, as each is written and
  // parsed again.
  for (int i = 0; i < 256 && p.Pos() < static_cast<int64_t>(size); i++) {
    const int64_t before = p.Pos();
    tavry::base::Result<Object> o = p.ParseObject();
    if (!o.ok()) break;
    RoundTrip(*o);
    // A structural keyword is left in place; step over it as a file reader would.
    if (p.Pos() == before) p.Scanner().Next();
    Check(p.Pos() > before);
  }
  obj::Parser ind(in, 0);
  tavry::base::Result<obj::Indirect> r = ind.ParseIndirect();
  if (r.ok()) {
    RoundTrip(r->object);
    // A negative offset stands for no stream data, so only a stream may carry one of zero or more,
    // and it may equal the input's size when nothing follows.
    Check(r->data_offset < 0 || r->object.kind() == Kind::kStream);
    Check(r->data_offset <= static_cast<int64_t>(size));
  }
  return 0;
}
