/*
 * Splits a content stream into operators, each with the operands written before it. Next clears
 * the operand list, fills it token by token and returns a span over it, so the span holds only
 * until the next call. Two readers walk the same bytes, lex_ for plain tokens and parser_ for
 * whole objects, and the position is handed across at each switch. BI passes control to
 * ReadInlineImage, which leaves the picture in inline_.
 */
#include "pdfrender/content/content.h"

namespace tavry::pdfrender::content {
namespace {

using Tok = lex::Kind;

// Outside arrays a real operator takes a handful of operands; inside, TJ arrays can be long.
constexpr size_t kTopLevelLimit = 64;
constexpr size_t kTotalLimit = 65'536;

}  // namespace

void Operand::Str(std::string& dst) const {
  if (kind == Kind::kString) lex::AppendLiteral(dst, raw);
  if (kind == Kind::kHex) lex::AppendHex(dst, raw);
}

obj::SharedBytes Operand::NameStr() const {
  // A name without escapes is interned as it stands, which avoids building a temporary string.
  if (!lex::NeedsNameDecode(raw)) return obj::Intern(raw);
  std::string decoded;
  lex::AppendName(decoded, raw);
  return obj::Intern(decoded);
}

Scanner::Scanner(std::string_view bytes) : bytes_(bytes), lex_(bytes), parser_(bytes, 0) {
  operands_.reserve(16);
}

// Operands past the limit are dropped silently, so the earliest are kept. The limit counts the
// whole list, not one array.
void Scanner::Push(Kind kind, double num, std::string_view raw, size_t limit) {
  if (operands_.size() >= limit) return;
  Operand& o = operands_.emplace_back();
  o.kind = kind;
  o.num = num;
  o.raw = raw;
}

std::pair<Op, std::span<const Operand>> Scanner::Next() {
  operands_.clear();
  size_t depth = 0;
  for (;;) {
    const size_t limit = depth == 0 ? kTopLevelLimit : kTotalLimit;
    if (double num; lex_.NextShortNumber(num)) {
      Push(Kind::kNumber, num, {}, limit);
      continue;
    }
    lex::Token t = lex_.Next();
    switch (t.kind) {
      case Tok::kEOF:
        return {Op::kEOF, operands_};
      case Tok::kInteger:
      case Tok::kReal:
        Push(Kind::kNumber, lex::ParseNumber(t.raw), {}, limit);
        break;
      case Tok::kString:
        Push(Kind::kString, 0, t.raw, limit);
        break;
      case Tok::kHexString:
        Push(Kind::kHex, 0, t.raw, limit);
        break;
      case Tok::kName:
        Push(Kind::kName, 0, t.raw, limit);
        break;
      case Tok::kArrayOpen:
        Push(Kind::kArrayBegin, 0, {}, limit);
        depth++;
        break;
      case Tok::kArrayClose:
        if (depth > 0) {
          Push(Kind::kArrayEnd, 0, {}, kTotalLimit);
          depth--;
        }
        break;
      case Tok::kDictOpen: {
        // The parser starts again at the opening << and the lexer resumes where the parser
        // stopped, even when the dictionary failed to parse.
        parser_.SetPos(t.pos);
        base::Result<obj::Object> d = parser_.ParseObject();
        lex_.SetPos(parser_.Pos());
        // The size is checked here as well because Push may add nothing, and back() would then be
        // an earlier operand whose obj gets overwritten.
        if (d.ok() && operands_.size() < limit) {
          Push(Kind::kDict, 0, {}, limit);
          operands_.back().obj = *std::move(d);
        }
        break;
      }
      case Tok::kKeyword: {
        if (t.raw == "true" || t.raw == "false") {
          Push(Kind::kBool, t.raw == "true" ? 1.0 : 0.0, {}, limit);
          break;
        }
        if (t.raw == "null") {
          Push(Kind::kNull, 0, {}, limit);
          break;
        }
        // An operator ends any arrays still open: "[1 2 TJ" yields begin, 1, 2, end.
        for (; depth > 0; depth--) Push(Kind::kArrayEnd, 0, {}, kTotalLimit);
        Op op = internal::Lookup(t.raw);
        if (op == Op::kBI) return ReadInlineImage();
        return {op, operands_};
      }
      default:
        break;  // >>, braces and stray closers carry nothing here
    }
  }
}

std::pair<Op, std::span<const Operand>> Scanner::ReadInlineImage() {
  operands_.clear();
  const size_t after_bi = static_cast<size_t>(lex_.Pos());
  auto dict = std::make_shared<obj::Dict>();
  parser_.SetPos(lex_.Pos());
  for (;;) {
    lex::Token t = parser_.Scanner().Next();
    if (t.kind == Tok::kEOF) {
      lex_.SetPos(parser_.Pos());
      return {Op::kEOF, operands_};
    }
    if (t.kind == Tok::kKeyword && t.raw == "ID") break;
    if (t.kind != Tok::kName) continue;
    obj::SharedBytes key = obj::Intern(t.raw);
    base::Result<obj::Object> value = parser_.ParseObject();
    // A value that fails to parse ends the dictionary as ID would, and the keys read so far stay.
    if (!value.ok()) break;
    dict->Set(std::move(key), *value);
  }
  size_t start = static_cast<size_t>(parser_.Pos());
  // Just one line break or space separates ID from the data, with CR LF counting as one. Skipping
  // more could eat samples that look like spaces.
  if (start + 1 < bytes_.size() && bytes_[start] == '\r' && bytes_[start + 1] == '\n') {
    start += 2;
  } else if (start < bytes_.size() && lex::IsSpace(static_cast<uint8_t>(bytes_[start]))) {
    start++;
  }
  const size_t end = internal::FindEI(bytes_, start, *dict);
  // Both views point into bytes_: the picture's data alone, then everything from just after BI to
  // the end of the data.
  inline_ = {dict, bytes_.substr(start, end - start), bytes_.substr(after_bi, end - after_bi)};
  size_t p = end;
  while (p < bytes_.size() && lex::IsSpace(static_cast<uint8_t>(bytes_[p]))) p++;
  // EI is stepped over so that the next call does not meet it as an operator.
  if (bytes_.substr(p, 2) == "EI") p += 2;
  lex_.SetPos(static_cast<int64_t>(p));
  return {Op::kBI, operands_};
}

}  // namespace tavry::pdfrender::content
