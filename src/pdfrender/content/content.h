// The content-stream scanner: a content stream's bytes into operators with their operands, and
// inline images (BI ... ID ... EI) cut out of the stream.
//
//   content::Scanner s(bytes);
//   for (auto [op, operands] = s.Next(); op != content::Op::kEOF; std::tie(op, operands) =
//   s.Next()) {
//     if (op == content::Op::kBI) use(s.Inline());
//   }
//
// It never fails: any bytes give operators ending with kEOF, and damage only loses operands or
// gives unknown operators (kUnknown). At most 64 operands are kept outside arrays and 65,536 in
// all; arrays left open at an operator are closed; a dictionary operand that does not parse is
// dropped; an inline image whose end cannot be found takes the rest of the stream.
//
// Operands, their bytes and inline images are views into the content bytes, which the caller
// keeps alive and unchanged while they are used. The operand list is valid until the next call.
//
// Thread safety: a Scanner is used by one thread at a time; several may read the same bytes.
#ifndef TAVRY_PDFRENDER_CONTENT_CONTENT_H_
#define TAVRY_PDFRENDER_CONTENT_CONTENT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/obj/parser.h"

namespace tavry::pdfrender::content {

// An operator; the value indexes the table of names (see ToString). The constants are the
// operators' own names, so that a case reads as the content stream does.
enum class Op : uint8_t {
  kUnknown = 0,  // "?": a keyword that is no operator
  kEOF = 1,
  kw,
  kJ,
  kj,
  kM,
  kd,
  kri,
  ki,
  kgs,
  kq,
  kQ,
  kcm,
  km,
  kl,
  kc,
  kv,
  ky,
  kh,
  kre,
  kS,
  ks,
  kf,
  kF,
  kfStar,
  kB,
  kBStar,
  kb,
  kbStar,
  kn,
  kW,
  kWStar,
  kBT,
  kET,
  kTc,
  kTw,
  kTz,
  kTL,
  kTf,
  kTr,
  kTs,
  kTd,
  kTD,
  kTm,
  kTStar,
  kTj,
  kTJ,
  kQuote,        // '
  kDoubleQuote,  // "
  kd0,
  kd1,
  kCS,
  kcs,
  kSC,
  kSCN,
  ksc,
  kscn,
  kG,
  kg,
  kRG,
  krg,
  kK,
  kk,
  ksh,
  kDo,
  kBI,
  kMP,
  kDP,
  kBMC,
  kBDC,
  kEMC,
  kBX,
  kEX,
};
inline constexpr int kOpCount = 73;

// The operator's name as a content stream writes it ("?" and "EOF" for the first two).
std::string_view ToString(Op op);

enum class Kind : uint8_t {
  kNumber = 0,
  kString = 1,  // a literal string
  kHex = 2,     // a hexadecimal string
  kName = 3,
  kBool = 4,
  kNull = 5,
  kArrayBegin = 6,
  kArrayEnd = 7,
  kDict = 8,
};

// Arrays are runs of operands between kArrayBegin and kArrayEnd in the flat list; nested arrays
// are runs inside runs.
struct Operand {
  Kind kind = Kind::kNumber;
  double num = 0;        // a number's value; 1 for true, 0 for false
  std::string_view raw;  // strings: the bytes between the delimiters, escapes not applied;
                         // names: the bytes after the slash, #xx not applied
  obj::Object obj;       // the parsed dictionary of a kDict operand

  // `dst` with the string's decoded bytes appended; unchanged for kinds other than strings.
  void Str(std::string& dst) const;
  // The name, #xx escapes decoded; the shared copy for a common name. Reads `raw` whatever the
  // kind.
  obj::SharedBytes NameStr() const;
};

struct InlineImage {
  // The keys as written: abbreviations (/W, /BPC, /F, /L ...) are not expanded.
  std::shared_ptr<obj::Dict> dict;
  std::string_view data;  // between ID and EI
  std::string_view raw;   // from just after BI to the end of the data
};

class Scanner {
 public:
  explicit Scanner(std::string_view bytes);
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The next operator and the operands before it. After kEOF every call gives kEOF again.
  std::pair<Op, std::span<const Operand>> Next();
  // The inline image read by the last Next that gave kBI.
  const InlineImage& Inline() const { return inline_; }

 private:
  // Appends an operand while the list is shorter than `limit`; drops it otherwise.
  void Push(Kind kind, double num, std::string_view raw, size_t limit);
  std::pair<Op, std::span<const Operand>> ReadInlineImage();

  std::string_view bytes_;
  lex::Scanner lex_;
  std::vector<Operand> operands_;
  InlineImage inline_;
  obj::Parser parser_;
};

namespace internal {
// The operator named `keyword`, kUnknown for any other keyword (ID and EI included).
Op Lookup(std::string_view keyword);
// Where inline image data that starts at `start` ends, by /L or /Length when they point at an
// EI, else at the first EI framed by white space and followed by text-like bytes.
size_t FindEI(std::string_view bytes, size_t start, const obj::Dict& dict);
}  // namespace internal

}  // namespace tavry::pdfrender::content

#endif  // TAVRY_PDFRENDER_CONTENT_CONTENT_H_
