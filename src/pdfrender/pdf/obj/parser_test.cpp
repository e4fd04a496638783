/*
 * Checks the parser through tables of short inputs. Most results are turned into text by Show and
 * compared together with the position the parser ends at, since callers continue reading from
 * there. Separate tests cover the failures, the sharing of name bytes, and indirect objects with
 * their stream offsets.
 */
#include "pdfrender/pdf/obj/parser.h"

#include <gtest/gtest.h>

namespace tavry::pdfrender::obj {
namespace {

// A failed parse is recorded without stopping the test, and null is returned so that the caller
// still has an object to look at.
Object MustParse(std::string_view in) {
  Parser p(in, 0);
  base::Result<Object> r = p.ParseObject();
  EXPECT_TRUE(r.ok()) << in << ": " << r.error().Text();
  return r.ok() ? *r : Object();
}

// A compact text form for comparing parsed values in tables.
std::string Show(const Object& o) {
  switch (o.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return o.Bool().first ? "true" : "false";
    case Kind::kInt:
      return std::to_string(o.Int().first);
    case Kind::kReal:
      // The "r" keeps a real apart from an integer, and std::to_string writes six decimals, so 3.5
      // shows as "r3.500000".
      return "r" + std::to_string(o.Number().first);
    case Kind::kString:
      return "(" + std::string(o.Str().first) + ")";
    case Kind::kName:
      return "/" + std::string(o.Name().first);
    case Kind::kRef:
      return o.Ref().first.String();
    case Kind::kArray: {
      std::string s = "[";
      // The text is just "[" before the first element, so a size above 1 means that a separating
      // space is due.
      for (const Object& e : o.Array().first) s += (s.size() > 1 ? " " : "") + Show(e);
      return s + "]";
    }
    case Kind::kDict:
    case Kind::kStream: {
      const Dict* d = o.Dict().first;
      std::string s = o.kind() == Kind::kStream ? "stream<<" : "<<";
      // Entries are shown by index, which makes the expected text depend on insertion order as
      // well as on content.
      for (size_t i = 0; i < d->Len(); i++) {
        s += "/" + std::string(d->At(i).first) + " " + Show(d->At(i).second) + ";";
      }
      return s + ">>";
    }
  }
  return "?";
}

TEST(ParserTest, Values) {
  // The positions tell the kinds of ending apart. "5 0 S" stops at 1, since the two tokens read
  // ahead are given back. "<< /A 1 endobj" stops at 8, the first byte of the keyword, while "<< /A
  // 1 /B >>" stops at 13, after the closing token.
  struct Case {
    std::string in, want;
    int64_t pos;  // where the parser stands afterwards
  } cases[] = {
      {"5 0 R", "5 0 R", 5},
      {"5 0 S", "5", 1},
      {"2147483648 0 R", "2147483648 0 R", 14},
      {"2147483649 0 R", "null", 14},
      {"-1 0 R", "null", 6},
      {"1 65536 R", "null", 9},
      {"3.5", "r3.500000", 3},
      {"(a\\nb)", "(a\nb)", 6},
      {"<4142>", "(AB)", 6},
      {"/A#20B", "/A B", 6},
      {"true false null", "true", 4},
      {"bogus 1", "null", 5},
      {"endobj", "null", 0},
      {") 1", "null", 1},
      {"[1 (a) /N [2] 3 0 R]", "[1 (a) /N [2] 3 0 R]", 20},
      {"[1 2", "[1 2]", 4},
      {"[null bogus ) 9 0 R]", "[null null null 9 0 R]", 20},
      {"<< /A [1 2 >> /B 3", "<</A [1 2];>>", 13},
      {"<< /A 1 /B >>", "<</A 1;/B null;>>", 13},
      {"<< /A null >>", "<<>>", 13},
      {"<< /A 1 /A 2 >>", "<</A 2;>>", 15},
      {"<< /A 1 /A null >>", "<</A 1;>>", 18},
      {"<< /A 1 endobj", "<</A 1;>>", 8},
      {"<< /A endobj", "<<>>", 6},
      {"<< /A 1", "<</A 1;>>", 7},
      {"<< 1 (s) kw ] } /A 1 >>", "<</A 1;>>", 23},
      {"<< [1 2] <</X 1>> /A 1 >>", "<</A 1;>>", 25},
      {"<< /A << /B 1 >> >>", "<</A <</B 1;>>;>>", 19},
  };
  for (const Case& c : cases) {
    Parser p(c.in, 0);
    base::Result<Object> r = p.ParseObject();
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
    EXPECT_EQ(Show(*r), c.want) << c.in;
    EXPECT_EQ(p.Pos(), c.pos) << c.in;
  }
  // The same parser goes on from offset 1, so the 0 that was read ahead for the first value is
  // returned as the second.
  Parser two("5 0 S", 0);
  EXPECT_EQ(Show(*two.ParseObject()), "5");
  EXPECT_EQ(Show(*two.ParseObject()), "0");
}

TEST(ParserTest, Failures) {
  // The outermost array is at depth 0, so the 65th is at depth 64, the deepest allowed. Being
  // empty, it holds no value at depth 65.
  std::string deep_ok = std::string(65, '[') + std::string(65, ']');
  EXPECT_EQ(MustParse(deep_ok).kind(), Kind::kArray);
  // Input that ends where a value is due fails even inside open containers, whereas "<< /A 1"
  // merely closes early. The 80 "<" characters make 40 dictionary openings, which pass the limit
  // together with the 40 arrays. The last case shows that a container skipped for standing in a
  // key's place still counts toward the depth.
  struct Case {
    std::string in;
    base::Error want;
  } cases[] = {
      {"", ErrUnexpectedEnd},
      {"  % only a comment", ErrUnexpectedEnd},
      {"<< /A", ErrUnexpectedEnd},
      {"[1 << /A", ErrUnexpectedEnd},
      {std::string(65, '[') + "1" + std::string(65, ']'), ErrNestingTooDeep},
      {std::string(66, '['), ErrNestingTooDeep},
      {std::string(40, '[') + std::string(80, '<') + "/A 1", ErrNestingTooDeep},
      {"<< " + std::string(70, '[') + " >>", ErrNestingTooDeep},
  };
  for (const Case& c : cases) {
    Parser p(c.in, 0);
    base::Result<Object> r = p.ParseObject();
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error(), c.want) << c.in << ": " << r.error().Text();
  }
}

TEST(ParserTest, NamesAreShared) {
  // "#70" decodes to "p", so the second name goes through the decoding buffer and must still
  // arrive at the shared copy.
  Object a = MustParse("/Type"), b = MustParse("/Ty#70e");
  EXPECT_EQ(a.Name().first.data(), b.Name().first.data());
  EXPECT_EQ(a.Name().first.data(), Intern("Type")->data());
}

TEST(ParserTest, Indirect) {
  // "stream" ends at offset 28 in the first four cases. CR LF moves the data to 30, and a lone LF
  // or the first of two CRs to 29. A space is not skipped and belongs to the data. An array before
  // "stream" stays an array, with no data offset.
  struct Case {
    std::string in, want;
    int64_t data_offset;
  } cases[] = {
      {"7 0 obj <</Length 3>> stream\r\nabc", "stream<</Length 3;>>", 30},
      {"7 0 obj <</Length 3>> stream\nabc", "stream<</Length 3;>>", 29},
      {"7 0 obj <</Length 3>> stream abc", "stream<</Length 3;>>", 28},
      {"7 0 obj <</Length 3>> stream\r\rabc", "stream<</Length 3;>>", 29},
      {"7 0 obj <</A 1>> endobj", "<</A 1;>>", -1},
      {"7 0 obj endobj", "null", -1},
      {"7 0 obj [1] stream\n", "[1]", -1},
  };
  for (const Case& c : cases) {
    Parser p(c.in, 0);
    base::Result<Indirect> r = p.ParseIndirect();
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
    EXPECT_EQ(r->ref, (Ref{7, 0}));
    EXPECT_EQ(Show(r->object), c.want) << c.in;
    EXPECT_EQ(r->data_offset, c.data_offset) << c.in;
    if (auto [s, ok] = r->object.Stream(); ok) {
      EXPECT_EQ(s->offset, c.data_offset);
      // The parser leaves the length at -1; File::ParseAt fills it in later.
      EXPECT_EQ(s->length, -1);
      EXPECT_EQ(s->ref, (Ref{7, 0}));
    }
  }
  Parser after("7 0 obj <</A 1>> endobj 8", 0);
  ASSERT_TRUE(after.ParseIndirect().ok());
  // The header and the dictionary take 8 bytes each, and "endobj" is left unread.
  EXPECT_EQ(after.Pos(), 16);

  // The offset reported is where parsing began, before any white space, so "  7 obj 1" gives 0. A
  // valid header with nothing behind it passes on the error of the missing object.
  struct Bad {
    std::string in, want;
  } bad[] = {
      {"7 0 R", "obj: no object header at offset 0"},
      {"  7 obj 1", "obj: no object header at offset 0"},
      {"x 7 0 obj", "obj: no object header at offset 0"},
      {"-1 0 obj 1", "obj: bad object number at offset 0"},
      {"2147483649 0 obj 1", "obj: bad object number at offset 0"},
      {"1 65536 obj 1", "obj: bad object number at offset 0"},
      {"1 0 obj", "obj: unexpected end of input"},
  };
  for (const Bad& c : bad) {
    Parser p(c.in, 0);
    base::Result<Indirect> r = p.ParseIndirect();
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  Parser offset("xx 5 0 R", 2);
  EXPECT_EQ(offset.ParseIndirect().error().Text(), "obj: no object header at offset 2");
  // Both numbers are the largest a header may carry, 2^31 and 65535.
  Parser big("2147483648 65535 obj 1", 0);
  EXPECT_EQ(big.ParseIndirect()->ref, (Ref{1u << 31, 65535}));
}

}  // namespace
}  // namespace tavry::pdfrender::obj
