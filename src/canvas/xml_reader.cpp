/*
 * Reads XML text as a stream of tokens, one per call of Next, which looks at the byte at pos_ and
 * hands over to the reader for that kind of markup or text. The stack open_ holds the full names
 * of the elements not yet closed, and end tags are matched against it. A self-closing tag yields a
 * start token and then an end token that has no text of its own. Text and attribute values pass
 * through Decode, which resolves entities and checks characters. The first failure is kept in
 * error_, and later calls return it again.
 */
#include "canvas/xml_reader.h"

#include <algorithm>

#include "base/hex_digit.h"
#include "base/utf8.h"
#include "fmt/format.h"

namespace tavry::canvas {
namespace {

constexpr size_t kNone = std::string_view::npos;

// From 0x80 up everything but kRuneError counts, which is looser than the ranges in the XML
// grammar.
bool IsNameStart(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_' || r == ':' ||
         (r >= 0x80 && r != base::kRuneError);
}

bool IsNameChar(char32_t r) {
  return IsNameStart(r) || (r >= '0' && r <= '9') || r == '-' || r == '.';
}

// The byte length of the name at the start of `s`; 0 when none starts there.
size_t NameLength(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // A misfit ends the name instead of failing: "a-1=" gives 3, and "1a" gives 0 because a
      // digit can't come first.
      if (i == 0 ? !IsNameStart(c) : !IsNameChar(c)) break;
      ++i;
      continue;
    }
    base::DecodedRune d = base::DecodeRune(s, i);
    if (d.rune == base::kRuneError && d.width == 1) break;
    if (i == 0 ? !IsNameStart(d.rune) : !IsNameChar(d.rune)) break;
    i += d.width;
  }
  return i;
}

// Leaves out the control characters other than tab, line feed and carriage return, and also the
// surrogates, 0xFFFE and 0xFFFF.
bool IsXmlChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The code point of a character reference body ("#65", "#x41"); nullopt when it is malformed or
// not an XML character.
std::optional<char32_t> CharRef(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    int d = base::HexDigitValue(c);
    if (d < 0 || (!hex && d > 9)) return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
    // Checked after every digit, so v can't overflow: at most 0x10FFFF goes into the next step,
    // and sixteen times that still fits 32 bits. "x41" runs 4, then 4 * 16 + 1 = 65.
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (!IsXmlChar(v)) return std::nullopt;
  return static_cast<char32_t>(v);
}

std::optional<char> PredefinedEntity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return std::nullopt;
}

// The longest entity body read between "&" and ";"; longer ones are refused unread.
constexpr size_t kMaxEntityBody = 16;

}  // namespace

// "a:b" splits into "a" and "b". ":b", "a:" and "a:1" stay whole with an empty prefix, because one
// side is empty or the local part could not start a name.
XmlName SplitXmlName(std::string_view name) {
  size_t c = name.find(':');
  // A name of more than one colon has no prefix: written back without a prefix, it must not
  // split again into another one.
  if (c == kNone || c == 0 || c + 1 == name.size() || name.find(':', c + 1) != kNone ||
      NameLength(name.substr(c + 1)) == 0) {
    return XmlName{{}, name, name};
  }
  return XmlName{name.substr(0, c), name.substr(c + 1), name};
}

bool IsXmlName(std::string_view name) { return !name.empty() && NameLength(name) == name.size(); }

// Keeps prefixes in the order first seen, without repeats. "xml" and "xmlns" are reserved by XML
// namespaces and need no declaration, so they are not listed.
void XmlPrefixes::AddPrefix(std::string_view prefix) {
  if (Has(prefix) || prefix == "xml" || prefix == "xmlns") return;
  prefixes_.emplace_back(prefix);
}

void XmlPrefixes::Add(const XmlPrefixes& other) {
  for (const std::string& p : other.prefixes_) Add(p);
}

bool XmlPrefixes::Has(std::string_view prefix) const {
  for (const std::string& p : prefixes_) {
    if (std::string_view(p) == prefix) return true;
  }
  return false;
}

// Runs the whole text through a reader. No single root is asked for: "a<b/>c" and the empty string
// both pass. `used` may be null, and it gains prefixes only if the whole text is well formed,
// which is why they are gathered in `seen` first.
bool IsWellFormedContent(std::string_view text, XmlPrefixes* used) {
  XmlReader r(text);
  XmlPrefixes seen;
  if (used != nullptr) r.GatherPrefixes(&seen);
  XmlToken tok;
  while (true) {
    if (!r.Next(&tok).ok()) return false;
    if (tok.kind == XmlToken::kEof) break;
  }
  if (used != nullptr) used->Add(seen);
  return true;
}

// Searches from the back and ignores prefixes, so the last match wins: for a="1" x:a="2",
// Attr("a") finds "2". The pointer goes into attrs and is dead once the token is passed to Next
// again.
const std::string* XmlToken::Attr(std::string_view local) const {
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    if (it->name.local == local) return &it->value;
  }
  return nullptr;
}

base::Result<void> XmlReader::Fail(size_t at, std::string_view message) {
  at = std::min(at, text_.size());
  size_t line = 1 + static_cast<size_t>(std::count(text_.begin(), text_.begin() + at, '\n'));
  error_ = base::Error::New(fmt::format("XML syntax error on line {}: {}", line, message));
  return *error_;
}

base::Result<void> XmlReader::Next(XmlToken* tok) {
  if (error_) return *error_;
  tok->attrs.clear();
  tok->text.clear();
  tok->name = {};
  // Must come before the end-of-text test: after a final "<a/>" pos_ is already at the end, while
  // open_ still holds "a" and would be reported as unclosed.
  if (pending_end_) {
    pending_end_ = false;
    open_.pop_back();
    tok->kind = XmlToken::kEnd;
    tok->name = pending_name_;
    tok->begin = tok->end = pos_;
    return base::Ok();
  }
  if (pos_ >= text_.size()) {
    if (!open_.empty()) return Fail(pos_, "unexpected EOF");
    tok->kind = XmlToken::kEof;
    tok->begin = tok->end = pos_;
    return base::Ok();
  }
  if (text_[pos_] == '<') return ReadMarkup(tok);
  return ReadText(tok);
}

base::Result<void> XmlReader::ReadMarkup(XmlToken* tok) {
  // A lone "<" at the end gives '\0' and falls through to ReadStartTag, which reports the missing
  // name.
  char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
  if (next == '/') return ReadEndTag(tok);
  if (next == '!') return ReadBang(tok);
  if (next == '?') return ReadProcInst(tok);
  return ReadStartTag(tok);
}

bool XmlReader::ReadName(XmlName* name) {
  size_t n = NameLength(text_.substr(pos_));
  if (n == 0) return false;
  *name = SplitXmlName(text_.substr(pos_, n));
  pos_ += n;
  return true;
}

void XmlReader::SkipSpace() {
  while (pos_ < text_.size() && IsSpaceByte(text_[pos_])) ++pos_;
}

base::Result<void> XmlReader::ReadStartTag(XmlToken* tok) {
  size_t begin = pos_++;
  if (!ReadName(&tok->name)) return Fail(pos_, "expected element name after <");
  bool self_closing = false;
  while (true) {
    size_t before = pos_;
    SkipSpace();
    if (pos_ >= text_.size()) return Fail(pos_, "unexpected EOF");
    char c = text_[pos_];
    if (c == '/') {
      if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '>') {
        return Fail(pos_, "expected /> in element");
      }
      pos_ += 2;
      self_closing = true;
      break;
    }
    if (c == '>') {
      ++pos_;
      break;
    }
    // Nothing skipped since the last value means two attributes touch, as in b="1"c="2". The tests
    // for "/" and ">" come first because those may follow a value directly.
    if (pos_ == before) return Fail(pos_, "expected white space before attribute");
    XmlAttr attr;
    if (!ReadName(&attr.name)) return Fail(pos_, "expected attribute name in element");
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '=')
      return Fail(pos_, "attribute name without = in element");
    ++pos_;
    SkipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
      return Fail(pos_, "unquoted or missing attribute value in element");
    }
    char quote = text_[pos_++];
    size_t close = text_.find(quote, pos_);
    if (close == kNone) return Fail(text_.size(), "unexpected EOF");
    std::string_view raw = text_.substr(pos_, close - pos_);
    // Tested on the raw value, before decoding, so "&lt;" is still allowed.
    if (raw.find('<') != kNone) return Fail(pos_, "unescaped < inside quoted string");
    TAVRY_RETURN_IF_ERROR(Decode(raw, pos_, &attr.value));
    pos_ = close + 1;
    tok->attrs.push_back(std::move(attr));
  }
  // Tested before the push, so open_ never grows past kMaxXmlDepth. Self-closing elements count
  // too, as they are also pushed until their end token.
  if (open_.size() >= kMaxXmlDepth) return Fail(begin, "elements nested too deeply");
  if (gather_ != nullptr) {
    gather_->Add(tok->name.prefix);
    for (const XmlAttr& a : tok->attrs) gather_->Add(a.name.prefix);
  }
  open_.push_back(tok->name.full);
  tok->kind = XmlToken::kStart;
  tok->begin = begin;
  tok->end = pos_;
  // SkipElement takes this as the start of the element's content.
  last_start_end_ = pos_;
  last_self_closing_ = self_closing;
  if (self_closing) {
    pending_end_ = true;
    pending_name_ = tok->name;
  }
  return base::Ok();
}

base::Result<void> XmlReader::ReadEndTag(XmlToken* tok) {
  size_t begin = pos_;
  pos_ += 2;
  if (!ReadName(&tok->name)) return Fail(pos_, "expected element name after </");
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '>') {
    return Fail(pos_, fmt::format("invalid characters between </{} and >", tok->name.full));
  }
  ++pos_;
  if (open_.empty())
    return Fail(begin, fmt::format("unexpected end element </{}>", tok->name.full));
  // Full names are compared as written, prefix included, so "<a:x>" can't be closed by "</b:x>".
  if (open_.back() != tok->name.full) {
    return Fail(begin, fmt::format("element <{}> closed by </{}>", open_.back(), tok->name.full));
  }
  open_.pop_back();
  tok->kind = XmlToken::kEnd;
  tok->begin = begin;
  tok->end = pos_;
  return base::Ok();
}

// Text runs up to the next "<" or the end of input, and is accepted outside any element too.
base::Result<void> XmlReader::ReadText(XmlToken* tok) {
  size_t begin = pos_;
  size_t lt = text_.find('<', pos_);
  if (lt == kNone) lt = text_.size();
  TAVRY_RETURN_IF_ERROR(Decode(text_.substr(pos_, lt - pos_), pos_, &tok->text));
  pos_ = lt;
  tok->kind = XmlToken::kText;
  tok->begin = begin;
  tok->end = lt;
  return base::Ok();
}

base::Result<void> XmlReader::ReadBang(XmlToken* tok) {
  size_t begin = pos_;
  std::string_view rest = text_.substr(pos_);
  tok->begin = begin;
  if (rest.starts_with("<!--")) {
    // The search starts after the opening "<!--", so its dashes can't also serve as the closing
    // ones. XML forbids "--" inside a comment, hence the first pair found has to be followed by
    // ">".
    size_t dashes = text_.find("--", pos_ + 4);
    if (dashes == kNone) return Fail(text_.size(), "unexpected EOF");
    if (dashes + 2 >= text_.size() || text_[dashes + 2] != '>') {
      return Fail(dashes, "invalid sequence \"--\" not allowed in comments");
    }
    pos_ = dashes + 3;
    tok->kind = XmlToken::kComment;
  } else if (rest.starts_with("<![CDATA[")) {
    size_t close = text_.find("]]>", pos_ + 9);
    if (close == kNone) return Fail(text_.size(), "unexpected EOF in CDATA section");
    std::string_view raw = text_.substr(pos_ + 9, close - pos_ - 9);
    // The section's text is literal: only line ends and characters are checked.
    for (size_t i = 0; i < raw.size();) {
      // Decode would take "&" for an entity, so the section is cut there and the "&" added by
      // hand: "a&b" is decoded as "a" and "b". Adding i to the offset keeps error lines right.
      size_t amp = raw.find('&', i);
      std::string_view piece = raw.substr(i, amp == kNone ? kNone : amp - i);
      TAVRY_RETURN_IF_ERROR(Decode(piece, pos_ + 9 + i, &tok->text));
      if (amp == kNone) break;
      tok->text.push_back('&');
      i = amp + 1;
    }
    pos_ = close + 3;
    tok->kind = XmlToken::kText;
  } else {
    // A declaration such as a document type: passed over whole, nested markup, quoted strings and
    // comments included. Its entity definitions are never used.
    size_t depth = 0;
    // In "<!DOCTYPE a [<!ENTITY b '>'>]>" the quoted ">" is ignored, the inner "<" raises depth to
    // 1, the next ">" lowers it to 0, and the last one ends the declaration.
    char quote = 0;
    size_t i = pos_ + 2;
    for (;; ++i) {
      if (i >= text_.size()) return Fail(i, "unexpected EOF");
      char c = text_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        if (text_.compare(i, 4, "<!--") == 0) {
          size_t close = text_.find("-->", i + 4);
          if (close == kNone) return Fail(text_.size(), "unexpected EOF");
          // Lands on the comment's ">", which the loop's ++i then steps over. Skipping the comment
          // whole keeps an apostrophe in it from opening a quote.
          i = close + 2;
        } else {
          ++depth;
        }
      } else if (c == '>') {
        if (depth == 0) break;
        --depth;
      }
    }
    pos_ = i + 1;
    tok->kind = XmlToken::kDirective;
  }
  tok->end = pos_;
  return base::Ok();
}

// The target must be a name but is not passed on: the token's name stays empty. An XML
// declaration, "<?xml ...?>", is read the same way.
base::Result<void> XmlReader::ReadProcInst(XmlToken* tok) {
  size_t begin = pos_;
  pos_ += 2;
  XmlName target;
  if (!ReadName(&target)) return Fail(pos_, "expected target name after <?");
  size_t close = text_.find("?>", pos_);
  if (close == kNone) return Fail(text_.size(), "unexpected EOF");
  pos_ = close + 2;
  tok->kind = XmlToken::kProcInst;
  tok->begin = begin;
  tok->end = pos_;
  return base::Ok();
}

// Appends to `out` without clearing it, which the CDATA loop relies on. `at` is the offset of
// `raw` in text_ and serves error positions only. Decoded output is not scanned again, so
// "&amp;lt;" becomes "&lt;" and not "<".
base::Result<void> XmlReader::Decode(std::string_view raw, size_t at, std::string* out) {
  size_t i = 0;
  while (i < raw.size()) {
    // Plain ASCII runs are copied whole.
    size_t run = i;
    while (run < raw.size()) {
      unsigned char c = static_cast<unsigned char>(raw[run]);
      if (c >= 0x80 || c == '&' || c == '\r' || (c < 0x20 && c != '\t' && c != '\n')) break;
      ++run;
    }
    out->append(raw.substr(i, run - i));
    i = run;
    if (i >= raw.size()) break;
    unsigned char c = static_cast<unsigned char>(raw[i]);
    // Line ends become a single line feed: "a\r\nb\rc" gives "a\nb\nc". A carriage return written
    // as "&#13;" goes through CharRef and is kept.
    if (c == '\r') {
      out->push_back('\n');
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if (c == '&') {
      size_t semi = raw.find(';', i + 1);
      if (semi == kNone || semi - i - 1 > kMaxEntityBody) {
        return Fail(at + i, "invalid character entity & (no semicolon)");
      }
      std::string_view body = raw.substr(i + 1, semi - i - 1);
      if (auto ch = PredefinedEntity(body)) {
        out->push_back(*ch);
      } else if (auto r = CharRef(body)) {
        base::AppendRune(*out, *r);
      } else {
        return Fail(at + i, fmt::format("invalid character entity &{};", body));
      }
      i = semi + 1;
    } else if (c < 0x80) {
      return Fail(at + i, fmt::format("illegal character code U+{:04X}", c));
    } else {
      base::DecodedRune d = base::DecodeRune(raw, i);
      // Width 1 marks a malformed byte; the same code point properly encoded is wider and goes on
      // to the IsXmlChar test.
      if (d.rune == base::kRuneError && d.width == 1) return Fail(at + i, "invalid UTF-8");
      if (!IsXmlChar(d.rune))
        return Fail(at + i,
                    fmt::format("illegal character code U+{:04X}", static_cast<uint32_t>(d.rune)));
      out->append(raw.substr(i, d.width));
      i += d.width;
    }
  }
  return base::Ok();
}

// Call it right after Next has returned a start token. It consumes the element through its end tag
// and returns the raw, undecoded content as a view into the input: after the start of
// "<a><b/>x</a>" that is "<b/>x". The content still goes through Next, so malformed markup inside
// fails, and its prefixes are gathered as usual.
base::Result<std::string_view> XmlReader::SkipElement() {
  if (error_) return *error_;
  // The end token is still waiting, so it is dropped here and the next call of Next goes on after
  // the tag.
  if (last_self_closing_ && pending_end_) {
    pending_end_ = false;
    open_.pop_back();
    return std::string_view();
  }
  if (open_.empty()) return Fail(pos_, "no element to skip").error();
  size_t target = open_.size() - 1;
  // Copied before the loop, because each nested start tag overwrites last_start_end_.
  size_t inner_begin = last_start_end_;
  while (true) {
    TAVRY_RETURN_IF_ERROR(Next(&scratch_));
    // Next pops before it returns an end token, so the size equals target only at this element's
    // own end; nested ends leave it larger.
    if (scratch_.kind == XmlToken::kEnd && open_.size() == target) {
      return text_.substr(inner_begin, scratch_.begin - inner_begin);
    }
  }
}

}  // namespace tavry::canvas
