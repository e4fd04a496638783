// The lenient object parser: tokens into Objects.
//
//   obj::Parser p(bytes, offset);
//   base::Result<obj::Indirect> o = p.ParseIndirect();   // "7 0 obj << ... >> stream"
//   base::Result<obj::Object> v = p.ParseObject();       // one direct value
//
// Only four things fail: the end of the input where a value is needed, nesting deeper than 64,
// and the two header errors of ParseIndirect. Every other damage turns into null values, skipped
// tokens or containers closed early; the keywords that begin or end the file's structure ("obj",
// "endobj", "stream", "endstream", "xref", "trailer", "startxref") close any container still open,
// so that one damaged object cannot swallow the next. A failed parse never returns a partial
// container.
//
// After a call the position stands right after the object's last token, or at the first byte of
// the structural keyword or closing token that ended a container.
//
// Thread safety: a Parser is used by one thread at a time; Intern may be called from any thread.
#ifndef TAVRY_PDFRENDER_PDF_OBJ_PARSER_H_
#define TAVRY_PDFRENDER_PDF_OBJ_PARSER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::obj {

inline const base::Error ErrNestingTooDeep = base::Error::New("obj: nesting too deep");
inline const base::Error ErrUnexpectedEnd = base::Error::New("obj: unexpected end of input");

// Values nested deeper than this fail to parse; a top-level value is at depth 0.
inline constexpr int kMaxDepth = 64;

// The largest object number a header or reference may carry: 2^31, one past the signed 32-bit
// range, which real files use.
inline constexpr int64_t kMaxObjectNumber = int64_t{1} << 31;

struct Indirect {
  obj::Ref ref;
  Object object;
  int64_t data_offset = -1;  // where a stream's data begins; -1 when the object is no stream
};

class Parser {
 public:
  // Reads `data`, which must outlive the parser and the tokens it hands out, from `pos`.
  Parser(std::string_view data, int64_t pos) : scanner_(data) { scanner_.SetPos(pos); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  int64_t Pos() const { return pending_count_ > 0 ? pending_[0].before : scanner_.Pos(); }
  void SetPos(int64_t pos) { Rewind(pos); }
  lex::Scanner& Scanner() { return scanner_; }

  // One object at depth 0.
  base::Result<Object> ParseObject() {
    base::Result<Object> r = Parse(0);
    Settle();
    return r;
  }

  // "N G obj" and its object; for a dictionary followed by "stream", a Stream whose data begins
  // after one CR and then one LF, if present. "endobj" is neither read nor required. Errors: "obj:
  // no object header at offset %d", "obj: bad object number at offset %d", or the object's own.
  base::Result<Indirect> ParseIndirect();

 private:
  // A token read ahead and the position before it, which is where the parser stands when the
  // token turns out not to belong to the object.
  struct Lookahead {
    lex::Token token;
    int64_t before = 0;
  };

  Lookahead NextToken();
  void PushFront(const Lookahead& t) {
    pending_[1] = pending_[0];
    pending_[0] = t;
    pending_count_++;
  }
  void Rewind(int64_t pos) {
    pending_count_ = 0;
    scanner_.SetPos(pos);
  }
  // Moves the scanner back to the first token read ahead, so that callers see the position the
  // grammar defines.
  void Settle() {
    if (pending_count_ > 0) Rewind(pending_[0].before);
  }

  base::Result<Object> Parse(int depth);
  base::Result<Object> ParseFrom(const lex::Token& t, int depth);
  Object IntegerOrRef(const lex::Token& first);
  SharedBytes Name(std::string_view raw);
  base::Result<Object> Array(int depth);
  base::Result<Object> DictBody(int depth);

  lex::Scanner scanner_;
  // An integer is a reference only when "G R" follows; the two tokens read to find out are kept
  // here instead of being scanned again, since arrays of numbers are common.
  std::array<Lookahead, 2> pending_;
  int pending_count_ = 0;
  std::string buf_;  // decoding scratch; no object refers to it
  // Elements of the arrays being parsed, outermost first; empty between objects.
  std::vector<Object> elems_;
};

// Whether `t` is one of the keywords that begin or end the file's structure.
bool IsStructuralKeyword(const lex::Token& t);

}  // namespace tavry::pdfrender::obj

#endif  // TAVRY_PDFRENDER_PDF_OBJ_PARSER_H_
