/*
 * Turns tokens into objects by recursive descent. ParseFrom picks the case by the token's kind,
 * and Array and DictBody call it back with depth + 1 for what they contain. Tokens come through
 * NextToken, which serves those put back by IntegerOrRef before it asks the scanner for new ones.
 * A container that meets a structural keyword rewinds to that keyword, so each enclosing container
 * sees it in turn and closes as well. ParseIndirect reads its header and the "stream" keyword
 * straight from the scanner, which is correct only while no token is pending.
 */
#include "pdfrender/pdf/obj/parser.h"

#include <fmt/format.h>

namespace tavry::pdfrender::obj {
namespace {

using Tok = lex::Kind;

bool IsKeyword(const lex::Token& t, std::string_view word) {
  return t.kind == Tok::kKeyword && t.raw == word;
}

}  // namespace

bool IsStructuralKeyword(const lex::Token& t) {
  if (t.kind != Tok::kKeyword) return false;
  std::string_view w = t.raw;
  return w == "obj" || w == "endobj" || w == "stream" || w == "endstream" || w == "xref" ||
         w == "trailer" || w == "startxref";
}

// Takes the oldest pending token first, then scans. The position before the token is kept because
// it lies ahead of any skipped white space, whereas the token's own pos is its first byte.
Parser::Lookahead Parser::NextToken() {
  if (pending_count_ > 0) {
    Lookahead t = pending_[0];
    pending_[0] = pending_[1];
    pending_count_--;
    return t;
  }
  const int64_t before = scanner_.Pos();
  return {scanner_.Next(), before};
}

base::Result<Object> Parser::Parse(int depth) {
  if (depth > kMaxDepth) return ErrNestingTooDeep;
  return ParseFrom(NextToken().token, depth);
}

// Names without escapes are interned straight from the input; the others are decoded into buf_
// first. The interned result does not depend on buf_, so the next string or name may overwrite it.
SharedBytes Parser::Name(std::string_view raw) {
  if (!lex::NeedsNameDecode(raw)) return Intern(raw);
  buf_.clear();
  lex::AppendName(buf_, raw);
  return Intern(buf_);
}

// Looks up to two tokens ahead for "G R". In "1 2 3" the tokens 2 and 3 are put back, and the next
// call takes 2 from the queue, so at most two are ever pending.
Object Parser::IntegerOrRef(const lex::Token& first) {
  Lookahead gen = NextToken();
  if (gen.token.kind == Tok::kInteger) {
    Lookahead r = NextToken();
    if (r.token.kind == Tok::kKeyword && r.token.raw == "R") {
      int64_t num = lex::ParseInt(first.raw), g = lex::ParseInt(gen.token.raw);
      if (num >= 0 && num <= kMaxObjectNumber && g >= 0 && g <= 0xFFFF) {
        return Object::MakeRef(static_cast<uint64_t>(num), static_cast<uint16_t>(g));
      }
      // An out-of-range reference has used up its three tokens and becomes one null, so "[-1 0 R]"
      // has one element, not three.
      return Object();
    }
    // The later token goes back first, because PushFront puts each one ahead of those already
    // there.
    PushFront(r);
  }
  PushFront(gen);
  return Object::Int(lex::ParseInt(first.raw));
}

// The depth test covers scalars as well: a number inside 65 nested arrays is at depth 65 and
// fails.
base::Result<Object> Parser::ParseFrom(const lex::Token& t, int depth) {
  if (depth > kMaxDepth) return ErrNestingTooDeep;
  switch (t.kind) {
    case Tok::kEOF:
      return ErrUnexpectedEnd;
    case Tok::kInteger:
      return IntegerOrRef(t);
    case Tok::kReal:
      return Object::Real(lex::ParseNumber(t.raw));
    case Tok::kString:
      buf_.clear();
      lex::AppendLiteral(buf_, t.raw);
      return Object::String(buf_);
    case Tok::kHexString:
      buf_.clear();
      lex::AppendHex(buf_, t.raw);
      return Object::String(buf_);
    case Tok::kName:
      return Object::NameShared(Name(t.raw));
    case Tok::kKeyword:
      if (t.raw == "null") return Object();
      if (t.raw == "true") return Object::Bool(true);
      if (t.raw == "false") return Object::Bool(false);
      // A structural keyword is left for the caller to see next.
      if (IsStructuralKeyword(t)) Rewind(t.pos);
      // An unknown word counts as one null value, which keeps the positions of later array
      // elements.
      return Object();
    case Tok::kArrayOpen:
      return Array(depth);
    case Tok::kDictOpen:
      return DictBody(depth);
    default:
      return Object();
  }
}

base::Result<Object> Parser::Array(int depth) {
  // The elements gather on the parser's own stack, nested arrays above their parents', so that
  // each array is made once at its exact size.
  const size_t first = elems_.size();
  for (;;) {
    lex::Token t = NextToken().token;
    if (t.kind == Tok::kEOF || t.kind == Tok::kArrayClose) break;
    // A "]" missing before ">>" or a structural keyword closes the array there.
    if (t.kind == Tok::kDictClose || IsStructuralKeyword(t)) {
      Rewind(t.pos);
      break;
    }
    base::Result<Object> e = ParseFrom(t, depth + 1);
    if (!e.ok()) {
      // Drops this array's elements and leaves the parents' in place; each level does the same as
      // the error travels up, so elems_ ends empty.
      elems_.resize(first);
      return e.error();
    }
    elems_.push_back(*std::move(e));
  }
  Object array = Object::ArrayOf(std::span<Object>(elems_).subspan(first));
  elems_.resize(first);
  return array;
}

base::Result<Object> Parser::DictBody(int depth) {
  auto dict = std::make_shared<Dict>(8);
  for (;;) {
    lex::Token t = NextToken().token;
    if (t.kind == Tok::kEOF || t.kind == Tok::kDictClose) break;
    if (t.kind == Tok::kName) {
      SharedBytes key = Name(t.raw);
      lex::Token v = NextToken().token;
      if (v.kind == Tok::kDictClose) {
        // A key right before ">>" is kept with a null value, unlike an explicit null, which is not
        // stored.
        dict->Set(std::move(key), Object());
        break;
      }
      if (IsStructuralKeyword(v)) {
        Rewind(v.pos);
        break;
      }
      TAVRY_ASSIGN_OR_RETURN(Object value, ParseFrom(v, depth + 1));
      // Skipping null also means that "/A 1 /A null" keeps 1.
      if (!value.IsNull()) dict->Set(std::move(key), std::move(value));
      continue;
    }
    if (IsStructuralKeyword(t)) {
      Rewind(t.pos);
      break;
    }
    // A container where a key is expected is parsed and thrown away, so that names inside it are
    // not taken for keys of this dictionary. Other stray tokens are skipped singly.
    if (t.kind == Tok::kArrayOpen || t.kind == Tok::kDictOpen) {
      TAVRY_RETURN_IF_ERROR(ParseFrom(t, depth + 1));
    }
  }
  return Object::DictOf(std::move(dict));
}

base::Result<Indirect> Parser::ParseIndirect() {
  // The reads below bypass the pending queue, so it has to be emptied first.
  Settle();
  const int64_t s = scanner_.Pos();
  lex::Token num = scanner_.Next();
  lex::Token gen = scanner_.Next();
  lex::Token kw = scanner_.Next();
  if (num.kind != Tok::kInteger || gen.kind != Tok::kInteger || !IsKeyword(kw, "obj")) {
    return base::Error::New(fmt::format("obj: no object header at offset {}", s));
  }
  int64_t n = lex::ParseInt(num.raw), g = lex::ParseInt(gen.raw);
  if (n < 0 || n > kMaxObjectNumber || g < 0 || g > 0xFFFF) {
    return base::Error::New(fmt::format("obj: bad object number at offset {}", s));
  }
  Indirect out;
  out.ref = Ref{static_cast<uint32_t>(n), static_cast<uint16_t>(g)};
  TAVRY_ASSIGN_OR_RETURN(out.object, ParseObject());
  if (out.object.kind() == obj::Kind::kDict) {
    // ParseObject has settled the scanner right behind the dictionary; any word but "stream" is
    // given back by returning to this point.
    const int64_t m = scanner_.Pos();
    if (IsKeyword(scanner_.Next(), "stream")) {
      scanner_.SkipEOL();
      out.data_offset = scanner_.Pos();
      auto stream = std::make_shared<Stream>();
      stream->dict = out.object.SharedDict();
      stream->offset = out.data_offset;
      stream->ref = out.ref;
      out.object = Object::StreamOf(std::move(stream));
    } else {
      scanner_.SetPos(m);
    }
  }
  return out;
}

}  // namespace tavry::pdfrender::obj
