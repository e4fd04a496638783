/*
 * Checks the typing, reading and writing of front matter values, mostly through tables of input
 * and expected result. Scalar is tested on bare text, ParseValue on what follows a key's colon
 * with and without continuation lines, and the two spellers on values built by hand. Describe
 * turns a parsed value into one string so that a table row can state a whole list. The last test
 * joins both directions: it writes a value, cuts the output into lines as a block would hold them,
 * and parses it again.
 */
#include "frontmatter/value.h"

#include <gtest/gtest.h>

#include "base/quote.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter {
namespace {

using internal::ParseValue;
using internal::SpellValue;

// The expected text differs from the input only where Scalar normalises: empty spellings lose
// their text and bools are lower-cased.
struct KindCase {
  std::string_view in;
  Kind kind;
  std::string_view text;
};

TEST(Scalar, TypesPlainText) {
  // The near misses matter as much as the matches: "007" has a leading zero and "1." no digit
  // after the point, so both stay text, while "2024-13-45" is a date because only the digit layout
  // is checked.
  const KindCase cases[] = {
      {"", Kind::kEmpty, ""},
      {"~", Kind::kEmpty, ""},
      {"null", Kind::kEmpty, ""},
      {"Null", Kind::kEmpty, ""},
      {"NULL", Kind::kEmpty, ""},
      {"nUll", Kind::kText, "nUll"},
      {"TRUE", Kind::kBool, "true"},
      {"False", Kind::kBool, "false"},
      {"tRUE", Kind::kText, "tRUE"},
      {"0", Kind::kNumber, "0"},
      {"-1.5e+10", Kind::kNumber, "-1.5e+10"},
      {"+3", Kind::kNumber, "+3"},
      {"007", Kind::kText, "007"},
      {"1.", Kind::kText, "1."},
      {".5", Kind::kText, ".5"},
      {"2024-13-45", Kind::kDate, "2024-13-45"},
      {"2024-01-02T10:30", Kind::kDatetime, "2024-01-02T10:30"},
      {"2024-01-02 10:30:15.25+0130", Kind::kDatetime, "2024-01-02 10:30:15.25+0130"},
      {"2024-01-02T10:30Z", Kind::kDatetime, "2024-01-02T10:30Z"},
      {"2024-01-02t10:30", Kind::kText, "2024-01-02t10:30"},
      {"[[Home]]", Kind::kLink, "[[Home]]"},
      {"[[a\xFF]]", Kind::kLink, "[[a\xFF]]"},  // an invalid byte is still a character
      {"[[a]b]]", Kind::kText, "[[a]b]]"},
      {"12\n", Kind::kText, "12\n"},  // "$" is the end of the text only
  };
  for (const KindCase& c : cases) {
    Value v = Scalar(c.in);
    EXPECT_EQ(v.kind, c.kind) << base::Quote(c.in);
    EXPECT_EQ(v.text, c.text) << base::Quote(c.in);
  }
}

TEST(Value, KindNamesAndLink) {
  EXPECT_EQ(KindName(Kind::kDatetime), "datetime");
  EXPECT_EQ(KindName(Kind::kList), "list");
  // The enum has a fixed uint8_t base, so casting 9, which no enumerator uses, is well defined and
  // reaches the fallback after the switch.
  EXPECT_EQ(KindName(static_cast<Kind>(9)), "text");
  EXPECT_EQ(Scalar("[[Projects/Alpha]]").Link(), "Projects/Alpha");
  // Built by hand because Scalar would type "x]]" as text; it shows that the closing brackets are
  // cut even when the opening ones are absent.
  EXPECT_EQ((Value{Kind::kLink, "x]]", {}}).Link(), "x");
  EXPECT_EQ(Scalar("Home").Link(), std::nullopt);
}

// Gives "kind:quoted text", and for a list its items in brackets with a comma after each, the last
// included: [a, b] becomes list:""[text:"a",text:"b",]. A failed parse is "not ok", which has no
// colon and so cannot be mistaken for a value.
std::string Describe(const std::optional<Value>& v) {
  if (!v) return "not ok";
  std::string out(KindName(v->kind));
  out.append(":").append(base::Quote(v->text));
  if (v->kind == Kind::kList) {
    out += "[";
    // One level deep only: the members of a list inside a list would not show.
    for (const Value& item : v->items)
      out += std::string(KindName(item.kind)) + ":" + base::Quote(item.text) + ",";
    out += "]";
  }
  return out;
}

TEST(ParseValue, ScalarsQuotesAndFlowLists) {
  struct Case {
    std::string_view after_colon;
    std::string want;
  };
  // Some rows hang on one character. " C#sharp" keeps its "#" because a comment in plain text
  // needs a blank before it, while after a closing quote "#" may follow at once. Plain flow items
  // are not stripped of comments, so "a #b" stays whole. In " [a, ]" the text after the comma is
  // an empty item, whereas " [   ]" has no items. " [[A]], [[B]]" opens a flow list whose first
  // item starts with a single "[", which is refused; a third bracket makes it a list of links.
  const Case cases[] = {
      {"", "empty:\"\""},
      {"   # only a remark", "empty:\"\""},
      {" done # remark", "text:\"done\""},
      {" C#sharp", "text:\"C#sharp\""},
      {" a\t# tab remark", "text:\"a\""},
      {" \"42\"", "text:\"42\""},
      {" 'true'", "text:\"true\""},
      {" \"\"", "text:\"\""},
      {" \"[[Note]]\"", "link:\"[[Note]]\""},
      {" \"a\\\"b\\\\c\\/d\\n\\t\\ e\"", "text:\"a\\\"b\\\\c/d\\n\\t e\""},
      {" \"bad \\x escape\"", "not ok"},
      {" \"unterminated", "not ok"},
      {" \"a\" # fine", "text:\"a\""},
      {" \"a\"#fine", "text:\"a\""},
      {" \"a\" junk", "not ok"},
      {" 'it''s'", "text:\"it's\""},
      {" 'open", "not ok"},
      {" |", "not ok"},
      {" >folded", "not ok"},
      {" &anchor", "not ok"},
      {" *alias", "not ok"},
      {" !tag x", "not ok"},
      {" {a: 1}", "not ok"},
      {" [[Note]] # remark", "link:\"[[Note]]\""},
      {" [a, b]", "list:\"\"[text:\"a\",text:\"b\",]"},
      {" [a, ]", "list:\"\"[text:\"a\",empty:\"\",]"},
      {" [   ]", "list:\"\"[]"},
      {" []", "list:\"\"[]"},
      {" [a] word", "not ok"},
      {" [a] # remark", "list:\"\"[text:\"a\",]"},
      {" [[A]], [[B]]", "not ok"},
      {" [[[A]], [[B]]]", "list:\"\"[link:\"[[A]]\",link:\"[[B]]\",]"},
      {" [[[A]],[[B]]]", "list:\"\"[link:\"[[A]]\",link:\"[[B]]\",]"},
      {" [\"x, y\", 'z', 3, true]",
       "list:\"\"[text:\"x, y\",text:\"z\",number:\"3\",bool:\"true\",]"},
      {" [a #b, c]", "list:\"\"[text:\"a #b\",text:\"c\",]"},
      {" [a", "not ok"},
      {" [a,", "not ok"},
      {" [a {b}]", "not ok"},
      {" [[open, b]", "not ok"},
      {" [\"a\" x]", "not ok"},
  };
  for (const Case& c : cases) {
    // With no continuation lines the block list reader is never entered, so a bare key gives an
    // empty value and not an empty list.
    EXPECT_EQ(Describe(ParseValue(c.after_colon, {})), c.want) << base::Quote(c.after_colon);
  }
}

TEST(ParseValue, BlockLists) {
  struct Case {
    std::string_view after_colon;
    std::vector<std::string_view> lines;
    std::string want;
  };
  const Case cases[] = {
      {"", {"  - a", "  - 2"}, "list:\"\"[text:\"a\",number:\"2\",]"},
      {" # remark", {"  - a"}, "list:\"\"[text:\"a\",]"},
      {"", {"  -", "  - ''"}, "list:\"\"[empty:\"\",text:\"\",]"},
      {"", {"  - a", "  # between", "", "  - b"}, "list:\"\"[text:\"a\",text:\"b\",]"},
      {"", {"  # nothing else"}, "list:\"\"[]"},
      {"", {"  - a", "    - b"}, "not ok"},
      {"", {"\t- a", " - b"}, "list:\"\"[text:\"a\",text:\"b\",]"},  // counted, not compared
      {"", {"  - - nested"}, "not ok"},
      {"", {"  - key: value"}, "not ok"},
      {"", {"  - \"key: value\""}, "list:\"\"[text:\"key: value\",]"},
      {"", {"  - http://x: y"}, "list:\"\"[text:\"http://x: y\",]"},
      {"", {"  - {a}"}, "not ok"},
      {"", {"  - [a, b]"}, "not ok"},
      {"", {"  - [[Note]]"}, "list:\"\"[link:\"[[Note]]\",]"},
      {"", {"  - |"}, "not ok"},
      {"", {"  -x"}, "not ok"},
      {"", {"  - \"open"}, "not ok"},
      {"value", {"  more"}, "not ok"},
  };
  for (const Case& c : cases) {
    // Each row needs at least one line: the failure message reads the first, and an empty list
    // would send ParseValue down its scalar path.
    EXPECT_EQ(Describe(ParseValue(c.after_colon, c.lines)), c.want) << c.lines.front();
  }
}

TEST(SpellScalar, CanonicalForms) {
  struct Case {
    Value v;
    std::string_view want;
  };
  // Text is quoted when reading it bare would change it: "12" would come back as a number, "~" as
  // empty, and "a #b" would lose its tail. "a#b" has no blank before the "#" and stays bare.
  const Case cases[] = {
      {{Kind::kText, "plain words", {}}, "plain words"},
      {{Kind::kText, "-dash", {}}, "\"-dash\""},
      {{Kind::kText, "a: b", {}}, "\"a: b\""},
      {{Kind::kText, "ends:", {}}, "\"ends:\""},
      {{Kind::kText, "a #b", {}}, "\"a #b\""},
      {{Kind::kText, "a#b", {}}, "a#b"},
      {{Kind::kText, "12", {}}, "\"12\""},
      {{Kind::kText, "true", {}}, "\"true\""},
      {{Kind::kText, "~", {}}, "\"~\""},
      {{Kind::kText, "", {}}, "\"\""},
      {{Kind::kText, " pad", {}}, "\" pad\""},
      {{Kind::kText, "back\\slash \"q\"\nline\ttab", {}},
       "\"back\\\\slash \\\"q\\\"\\nline\\ttab\""},
      {{Kind::kText, "@mention", {}}, "\"@mention\""},
      {{Kind::kText, "[[Note]]", {}}, "\"[[Note]]\""},
      {{Kind::kLink, "[[Note]]", {}}, "\"[[Note]]\""},
      {{Kind::kNumber, "1e5", {}}, "1e5"},
      {{Kind::kBool, "true", {}}, "true"},
      {{Kind::kDate, "2024-01-02", {}}, "2024-01-02"},
      {{Kind::kEmpty, "", {}}, "\"\""},
      {{Kind::kList, "", {}}, "\"\""},
      // A kind whose text does not read back as it is quoted rather than written raw.
      {{Kind::kNumber, "1\nid: forged", {}}, "\"1\\nid: forged\""},
      {{Kind::kDate, "soon", {}}, "\"soon\""},
  };
  for (const Case& c : cases) EXPECT_EQ(SpellScalar(c.v), c.want) << base::Quote(c.v.text);
}

TEST(SpellValue, EntryTails) {
  // An empty value adds nothing after the colon, not even a space.
  EXPECT_EQ(SpellValue(Value{}), "");
  EXPECT_EQ(SpellValue(Value{Kind::kList, "", {}}), " []");
  // The second item begins with "-", an indicator character, so it must be quoted; left bare it
  // would read as a nested list and fail the whole entry.
  Value list{Kind::kList, "", {Scalar("a"), Value{Kind::kText, "- b", {}}}};
  EXPECT_EQ(SpellValue(list), "\n  - a\n  - \"- b\"");
  EXPECT_EQ(SpellValue(Scalar("2")), " 2");
}

// What is written reads back with the same kind and text, but for the two documented
// exceptions: an empty list item comes back as empty text, a text shaped like a link as a link.
TEST(SpellValue, ReadsBack) {
  // Each value is already in the form the reader produces, as Scalar("FALSE") holds "false", so
  // plain equality can be asked for. In the list, "b, c" goes out unquoted, since a comma has no
  // meaning in a block list item.
  const Value values[] = {
      Scalar("word"),
      Scalar("2.5"),
      Scalar("FALSE"),
      Scalar("2024-02-30"),
      Scalar("2024-02-03 04:05"),
      Value{Kind::kText, "x: y # z", {}},
      Value{Kind::kText, "\"quoted\" 'both'", {}},
      Value{Kind::kText, "tab\there\nline", {}},
      Value{Kind::kText, "null", {}},
      Value{Kind::kText, "\xFF\xFE bytes", {}},
      Value{Kind::kLink, "[[Target|alias]]", {}},
      Value{Kind::kList, "", {Scalar("a"), Scalar("7"), Value{Kind::kText, "b, c", {}}}},
      Value{Kind::kList, "", {}},
  };
  for (const Value& v : values) {
    std::string tail = SpellValue(v);
    // These views point into tail, which has to stay alive and unchanged until ParseValue returns.
    std::vector<std::string_view> lines;
    std::string_view first = tail;
    size_t lf = tail.find('\n');
    // A line feed inside a text is written as an escape, so a real one in the tail only ever
    // starts a list item. For "\n  - a\n  - 7" the part after the colon is empty and the lines are
    // "  - a" and "  - 7".
    if (lf != std::string::npos) {
      first = std::string_view(tail).substr(0, lf);
      std::string_view rest = std::string_view(tail).substr(lf + 1);
      for (size_t start = 0;;) {
        size_t end = rest.find('\n', start);
        // On the last line end is npos; the length is then far too large and substr cuts it to
        // what is left.
        lines.push_back(rest.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
    std::optional<Value> back = ParseValue(first, lines);
    // Must stop the test here, as the next line dereferences the result.
    ASSERT_TRUE(back.has_value()) << base::Quote(tail);
    EXPECT_EQ(*back, v) << base::Quote(tail);
  }
}

}  // namespace
}  // namespace tavry::frontmatter
