// A small pull reader of XML text, made for board files.
//
//   XmlReader r(text);
//   XmlToken tok;
//   while (true) {
//     TAVRY_RETURN_IF_ERROR(r.Next(&tok));
//     if (tok.kind == XmlToken::kEof) break;
//     if (tok.kind == XmlToken::kStart && tok.name.local == "defs") {
//       TAVRY_ASSIGN_OR_RETURN(std::string_view inner, r.SkipElement());
//     }
//   }
//
// Written here rather than taken from a library because the board reader needs what the Debian
// XML libraries do not give together: the raw text of an element's inner XML exactly as it stood,
// a repeated attribute resolved to its later value, prefixes accepted without a declaration, and
// content after the root element tolerated.
//
// It is strict about the rest: every element closed by its own name, quoted attribute values, no
// "<" inside them, valid UTF-8 and XML characters only. It expands only the five predefined
// entities and character references; a document type declaration is passed over whole and its
// entities are never expanded, so "&name;" of any other name is an error. It never recurses and
// refuses nesting deeper than kMaxXmlDepth. Line ends "\r\n" and "\r" read as "\n" in decoded
// text, as XML asks; raw spans are untouched.
//
// Errors read "XML syntax error on line N: ..."; after an error every call returns it again.
#ifndef TAVRY_CANVAS_XML_READER_H_
#define TAVRY_CANVAS_XML_READER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tavry::canvas {

inline constexpr size_t kMaxXmlDepth = 10000;

// A qualified name split at its colon; `prefix` is empty, and the whole name is `local`, when there
// is no colon, the colon is first or last, there is more than one, or what follows it cannot
// start a name.
struct XmlName {
  std::string_view prefix;
  std::string_view local;
  std::string_view full;
};

struct XmlAttr {
  XmlName name;
  std::string value;  // entities decoded
};

struct XmlToken {
  enum Kind { kStart, kEnd, kText, kComment, kProcInst, kDirective, kEof };
  Kind kind = kEof;
  XmlName name;                // kStart and kEnd
  std::vector<XmlAttr> attrs;  // kStart, in document order
  std::string text;            // kText: decoded character data (CDATA sections included)
  size_t begin = 0;            // byte span of the token in the input
  size_t end = 0;

  // The value of the last attribute with this local name, or null.
  const std::string* Attr(std::string_view local) const;
};

// Splits `name` at its first colon as XmlName does.
XmlName SplitXmlName(std::string_view name);

// The namespace prefixes that names in a text use, each once. The prefix "xml", which every
// document binds, and "xmlns", which declares, are no uses and are not kept.
class XmlPrefixes {
 public:
  void Add(std::string_view prefix) {
    if (!prefix.empty()) AddPrefix(prefix);
  }
  // Adds the prefix of a qualified name, as SplitXmlName splits it.
  void AddPrefixOf(std::string_view name) { Add(SplitXmlName(name).prefix); }
  void Add(const XmlPrefixes& other);
  bool Has(std::string_view prefix) const;
  void Clear() { prefixes_.clear(); }

 private:
  void AddPrefix(std::string_view prefix);

  std::vector<std::string> prefixes_;  // few: a linear search beats hashing
};

class XmlReader {
 public:
  // REQUIRES: `text` outlives the reader and every view it hands out.
  explicit XmlReader(std::string_view text) : text_(text) {}

  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The next token into `tok`. A self-closing tag gives a kStart and then a kEnd with an empty
  // span. At the end of the input: kEof, or an error when an element is still open.
  base::Result<void> Next(XmlToken* tok);

  // Called right after a kStart token: reads up to and including its end tag and returns the
  // inner XML as it stood (empty for a self-closing tag).
  base::Result<std::string_view> SkipElement();

  // Number of elements open.
  size_t depth() const { return open_.size(); }

  // The byte offset in the input of what the next call reads: right after a SkipElement, the end
  // of the element skipped.
  size_t offset() const { return pos_; }

  // From now on, the prefixes of the element and attribute names of every start tag read go into
  // `used`; null stops it. REQUIRES: `used` outlives its use.
  void GatherPrefixes(XmlPrefixes* used) { gather_ = used; }

 private:
  base::Result<void> Fail(size_t at, std::string_view message);
  base::Result<void> ReadMarkup(XmlToken* tok);
  base::Result<void> ReadStartTag(XmlToken* tok);
  base::Result<void> ReadEndTag(XmlToken* tok);
  base::Result<void> ReadText(XmlToken* tok);
  base::Result<void> ReadBang(XmlToken* tok);
  base::Result<void> ReadProcInst(XmlToken* tok);
  // Reads a name at pos_; false when none starts there.
  bool ReadName(XmlName* name);
  void SkipSpace();
  // Decodes raw text (character data or an attribute value) into `out`, appending.
  base::Result<void> Decode(std::string_view raw, size_t at, std::string* out);

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;  // full names of the open elements
  std::optional<base::Error> error_;
  bool pending_end_ = false;  // a self-closing tag's end is still to be reported
  XmlName pending_name_;
  size_t last_start_end_ = 0;  // end of the last start tag
  bool last_self_closing_ = false;
  XmlToken scratch_;  // the tokens SkipElement passes over, its buffers kept from call to call
  XmlPrefixes* gather_ = nullptr;
};

// True when `name` is a name this reader accepts for an element or attribute.
bool IsXmlName(std::string_view name);

// True when `text` reads as XML content: text and balanced, well-formed elements. Then, with
// `used`, the prefixes of its element and attribute names are added to it.
bool IsWellFormedContent(std::string_view text, XmlPrefixes* used = nullptr);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_XML_READER_H_
