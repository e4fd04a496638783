/*
 * Tests the pull reader mostly by flattening its token stream into one string and comparing that
 * with tables of input and wanted output. Trace drives a reader to the end of input or the first
 * error, so a row covers token order, decoding and error text together. Rows of failing input look
 * only for a fragment of the message. Where position or size matters a reader is driven by hand,
 * and the free functions that judge names and fragments are asked directly.
 */
#include "canvas/xml_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavry::canvas {
namespace {

using testing::HasSubstr;

// Every token of `text` as a short line ("<a", ">a", "'text", ...), or the error.
std::string Trace(std::string_view text) {
  XmlReader r(text);
  XmlToken tok;
  std::string out;
  while (true) {
    auto st = r.Next(&tok);
    // The tokens read before the failure stay in front of the message: "<a>" gives "<a|error:
    // ...", so a failed row shows how far the reader came.
    if (!st.ok()) return out + "error: " + st.error().Text();
    switch (tok.kind) {
      case XmlToken::kEof:
        return out;
      case XmlToken::kStart:
        // Elements print their local name but attributes their full one, so a row with prefixes on
        // both shows that the split took place and that the whole name was kept.
        out.append("<").append(tok.name.local);
        for (const XmlAttr& a : tok.attrs) {
          out.append(" ").append(a.name.full).append("=").append(a.value);
        }
        break;
      case XmlToken::kEnd:
        out.append(">").append(tok.name.local);
        break;
      case XmlToken::kText:
        out += "'" + tok.text;
        break;
      default:
        // Comments, processing instructions and directives all print as "#"; a row tells their
        // number and place, not their kind.
        out += "#";
    }
    out += "|";
  }
}

TEST(XmlReaderTest, Tokens) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"<a x='1' y=\"&lt;&amp;&#65;&#x42;\"/>", "<a x=1 y=<&AB|>a|"},
      {"<p:a q:b=\"1\">t</p:a>", "<a q:b=1|'t|>a|"},  // prefixes need no declaration
      {"<p:a:b/>", "<p:a:b|>p:a:b|"},                 // two colons: no prefix
      {"<p:1/>", "<p:1|>p:1|"},                       // no name after the colon: no prefix
      {"<a b='1' b='2'/>", "<a b=1 b=2|>a|"},
      {"<a/>tail<b/>", "<a|>a|'tail|<b|>b|"},  // content after the root
      {"<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e 'x'>]><!--c--><a/>", "#|#|#|<a|>a|"},
      {"<a><![CDATA[<&>]]></a>", "<a|'<&>|>a|"},
      {"<a>1\r\n2\r3</a>", "<a|'1\n2\n3|>a|"},
      {"<a>&quot;&apos;&gt;</a>", "<a|'\"'>|>a|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trace(c.in), c.want) << c.in;
}

TEST(XmlReaderTest, Errors) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"<a>", "unexpected EOF"},
      {"<a></b>", "element <a> closed by </b>"},
      {"</a>", "unexpected end element"},
      {"<a>&e;</a>", "invalid character entity &e;"},
      {"<a>&#0;</a>", "invalid character entity"},
      {"<a>&#x110000;</a>", "invalid character entity"},
      {"<a>&amp</a>", "invalid character entity"},
      {"<a b=1/>", "unquoted"},
      {"<a b='<'/>", "unescaped <"},
      {"<a>\x01</a>", "illegal character code U+0001"},
      {"<a>\xff</a>", "invalid UTF-8"},
      {"<!-- a -- b -->", "not allowed in comments"},
      {"<a b='1'c='2'/>", "white space"},
      {"<a>\n\n<b></a>", "line 3"},
  };
  for (const auto& c : cases) EXPECT_THAT(Trace(c.in), HasSubstr(c.want)) << c.in;
}

TEST(XmlReaderTest, SkipElementGivesInnerXmlAsWritten) {
  std::string text = "<r><a k='v'> <b>x&amp;</b><c/> </a><d/></r>";
  XmlReader r(text);
  XmlToken tok;
  ASSERT_TRUE(r.Next(&tok).ok());
  // The first call reads <r>, the second <a>. SkipElement has to follow directly on the start tag
  // it is to skip.
  ASSERT_TRUE(r.Next(&tok).ok());
  ASSERT_EQ(tok.name.local, "a");
  auto inner = r.SkipElement();
  ASSERT_TRUE(inner.ok());
  // The span is raw input, so "&amp;" stays undecoded and the outer spaces are kept.
  EXPECT_EQ(*inner, " <b>x&amp;</b><c/> ");
  ASSERT_TRUE(r.Next(&tok).ok());
  ASSERT_EQ(tok.name.local, "d");
  // A self-closing tag has no inner text, and skipping it consumes its pending end as well, so the
  // next token is the end of <r>.
  EXPECT_EQ(*r.SkipElement(), "");
  ASSERT_TRUE(r.Next(&tok).ok());
  EXPECT_EQ(tok.kind, XmlToken::kEnd);
}

TEST(XmlReaderTest, HostileInputIsBounded) {
  // Entities defined in a document type are never expanded.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<svg>&lol3;</svg>";
  // The message names lol3, the reference in the content, which shows that it was refused there
  // and not first replaced by its definition.
  EXPECT_THAT(Trace(laughs), HasSubstr("invalid character entity &lol3;"));

  std::string deep;
  // Ten times kMaxXmlDepth and never closed: without the depth check the reader would reach the
  // end and report "unexpected EOF" instead.
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  EXPECT_THAT(Trace(deep), HasSubstr("nested too deeply"));

  std::string ok_depth;
  // Exactly kMaxXmlDepth open elements still pass, so the limit itself is allowed.
  for (size_t i = 0; i < kMaxXmlDepth; ++i) ok_depth += "<g>";
  for (size_t i = 0; i < kMaxXmlDepth; ++i) ok_depth += "</g>";
  EXPECT_THAT(Trace(ok_depth), testing::Not(HasSubstr("error")));

  std::string huge = "<a v=\"" + std::string(100 << 20, 'x') + "\"/>";
  XmlReader r(huge);
  XmlToken tok;
  ASSERT_TRUE(r.Next(&tok).ok());
  EXPECT_EQ(tok.attrs.at(0).value.size(), size_t{100} << 20);
}

TEST(XmlReaderTest, Names) {
  EXPECT_TRUE(IsXmlName("data-v-id"));
  EXPECT_TRUE(IsXmlName("x:a.b_c"));
  EXPECT_FALSE(IsXmlName(""));
  EXPECT_FALSE(IsXmlName("1a"));
  EXPECT_FALSE(IsXmlName("a b"));
  EXPECT_FALSE(IsXmlName("a\"b"));
  EXPECT_TRUE(IsWellFormedContent("text <a><b/></a> more"));
  EXPECT_FALSE(IsWellFormedContent("<a>"));
  // The tags match in number but the end comes first. Such text would close the element it is
  // placed in, so counting tags is not enough.
  EXPECT_FALSE(IsWellFormedContent("</svg><svg>"));
}

}  // namespace
}  // namespace tavry::canvas
