/*
 * Feeds short content streams to a Scanner and compares the operators, operands and inline images
 * it gives. All runs a scanner to its end and renders each step with Show, so that a table row can
 * state the whole result as text. The inline image test steps the scanner itself, because it reads
 * Inline right after the BI. Operand spans are read before the next call of Next, which makes them
 * invalid.
 */
#include "pdfrender/content/content.h"

#include <gtest/gtest.h>

namespace tavry::pdfrender::content {
namespace {

// One operator and its operands as text: numbers, (strings), <hex>, /names, [ ], << >>.
std::string Show(Op op, std::span<const Operand> operands) {
  std::string s;
  for (const Operand& o : operands) {
    switch (o.kind) {
      case Kind::kNumber: {
        std::string n = std::to_string(o.num);
        // to_string writes six decimals, so 5 arrives as "5.000000" and loses its zeros, then the
        // point. The point stops the erasing, which is why the zero of 10 survives.
        n.erase(n.find_last_not_of('0') + 1);
        if (n.back() == '.') n.pop_back();
        s += n;
        break;
      }
      case Kind::kString:
        s += "(" + std::string(o.raw) + ")";
        break;
      case Kind::kHex:
        s += "<" + std::string(o.raw) + ">";
        break;
      case Kind::kName:
        s += "/" + std::string(o.raw);
        break;
      case Kind::kBool:
        s += o.num != 0 ? "true" : "false";
        break;
      case Kind::kNull:
        s += "null";
        break;
      case Kind::kArrayBegin:
        s += "[";
        break;
      case Kind::kArrayEnd:
        s += "]";
        break;
      case Kind::kDict:
        // A dictionary shows only its number of entries: <</MCID 3>> becomes <<1>>.
        s += "<<" + std::to_string(o.obj.Dict().first->Len()) + ">>";
        break;
    }
    s += " ";
  }
  return s + std::string(ToString(op));
}

std::vector<std::string> All(std::string_view bytes) {
  Scanner s(bytes);
  std::vector<std::string> out;
  for (;;) {
    auto [op, operands] = s.Next();
    // Stored before the test for the end, so operands with no operator after them show up, as in
    // "1 2 EOF".
    out.push_back(Show(op, operands));
    if (op == Op::kEOF) break;
  }
  return out;
}

TEST(ContentTest, OperatorsAndOperands) {
  std::string seventy, seventy_in_array = "[";
  for (int i = 0; i < 70; i++) {
    seventy += std::to_string(i) + " ";
    seventy_in_array += "1 ";
  }
  // Damaged rows lose as little as possible: a stray "]" or ">" vanishes, "[[1] [2 TJ" gets both
  // of its open arrays closed, and a dictionary cut off by the end of the stream is dropped.
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"1 2 3 re", {"1 2 3 re", "EOF"}},
      {"[1 2 TJ", {"[ 1 2 ] TJ", "EOF"}},
      {"] (a) Tj", {"(a) Tj", "EOF"}},
      {"[(a) -5 (b)] TJ", {"[ (a) -5 (b) ] TJ", "EOF"}},
      {"[[1] [2 TJ", {"[ [ 1 ] [ 2 ] ] TJ", "EOF"}},
      {"/P <</MCID 3>> BDC", {"/P <<1>> BDC", "EOF"}},
      {"true false null foo", {"true false null ?", "EOF"}},
      {"1 0 0 1 0 0 cm q Q", {"1 0 0 1 0 0 cm", "q", "Q", "EOF"}},
      {"(a) ' 1 2 (b) \"", {"(a) '", "1 2 (b) \"", "EOF"}},
      {"<</A [1 >> } { ) > f*", {"<<1>> f*", "EOF"}},
      {"<</A", {"EOF"}},
      {"<< /A >> n", {"<<1>> n", "EOF"}},
      {"ID EI 5 T*", {"?", "?", "5 T*", "EOF"}},
      {"1 2", {"1 2 EOF"}},
      {"/A#20B Do <4142> Tj", {"/A#20B Do", "<4142> Tj", "EOF"}},
  };
  for (const Case& c : cases) EXPECT_EQ(All(c.in), c.want) << c.in;

  const std::string both = seventy + "n " + seventy_in_array + "] TJ";
  Scanner many(both);
  auto [op, top] = many.Next();
  ASSERT_EQ(top.size(), 64u);
  // The first 64 operands stay and later ones are dropped; counting from 0, the last one kept is
  // 63.
  EXPECT_EQ(top.back().num, 63);
  auto [op2, in_array] = many.Next();
  EXPECT_EQ(op2, Op::kTJ);
  // 70 numbers and two brackets: the limit of 64 does not apply inside an array.
  EXPECT_EQ(in_array.size(), 72u);

  // Past the total limit entries are dropped, yet every open array is still closed when room
  // is left for its end.
  std::string huge = "[";
  for (int i = 0; i < 70'000; i++) huge += "1 ";
  huge += "TJ";
  Scanner capped(huge);
  // The bracket and 70,000 numbers would make 70,001 entries, so the list is cut at the total
  // limit.
  EXPECT_EQ(capped.Next().second.size(), 65'536u);

  Scanner after_eof("q");
  EXPECT_EQ(after_eof.Next().first, Op::kq);
  EXPECT_EQ(after_eof.Next().first, Op::kEOF);
  EXPECT_EQ(after_eof.Next().first, Op::kEOF);
  EXPECT_EQ(ToString(Op::kDoubleQuote), "\"");
  EXPECT_EQ(ToString(Op::kEX), "EX");
  EXPECT_EQ(internal::Lookup("EI"), Op::kUnknown);
  EXPECT_EQ(internal::Lookup("scn"), Op::kscn);
}

TEST(ContentTest, OperandDecoding) {
  Scanner s("<48 65 6C 6C 6F7> Tj (a\\)b) Tj /A#20B Do /Type Do");
  std::string out;
  // The odd last digit 7 is read as 70, the code of "p".
  s.Next().second[0].Str(out);
  EXPECT_EQ(out, "Hellop");
  // Str appends, so the buffer must be emptied between strings.
  out.clear();
  s.Next().second[0].Str(out);
  EXPECT_EQ(out, "a)b");
  auto [op, name] = s.Next();
  EXPECT_EQ(*name[0].NameStr(), "A B");
  out = "keep";
  name[0].Str(out);
  EXPECT_EQ(out, "keep");
  // Compares pointers, not text: a common name must give the shared copy.
  EXPECT_EQ(s.Next().second[0].NameStr().get(), obj::Intern("Type").get());
}

// An empty `after` marks a row that yields no image, where the first call already gives kEOF.
struct ImageCase {
  std::string label, in;
  std::string data;                // the inline image's data
  std::vector<std::string> after;  // what the following calls give
};

TEST(ContentTest, InlineImages) {
  // The first EI has blanks around it, but 0x90 and 0x91 after it are not text-like, so the data
  // runs on to the second. substr(1, 12) leaves out the line end that separates ID from the data
  // and stops before the blank ahead of the second EI.
  const std::string binary_ei = "\n\x01 EI \x90\x91 more EI Q";
  // A length hint counts only if an EI follows where it points: /L 2 ends the data after "ab"
  // although that EI is glued to "xx", while /L 1 points at "b", so the search finds the end
  // instead.
  ImageCase cases[] = {
      {"plain", "q BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI Q", "\x01\x02", {"Q", "EOF"}},
      {"EI followed by binary", "BI /W 2 ID" + binary_ei, binary_ei.substr(1, 12), {"Q", "EOF"}},
      {"length hint", "BI /L 2 ID abEIxx\n EI Q", "ab", {"?", "?", "Q", "EOF"}},
      {"length hint points nowhere", "BI /L 1 ID ab EI Q", "ab", {"Q", "EOF"}},
      {"/Length as integer", "BI /Length 3 ID a E EI Q", "a E", {"Q", "EOF"}},
      {"no EI", "BI /W 1 ID \x01\x02\x03 E", "\x01\x02\x03 E", {"EOF"}},
      {"CR LF after ID", "BI ID\r\nxy EI", "xy", {"EOF"}},
      {"EI at the data start", "BI ID EI Q", "", {"Q", "EOF"}},
      {"EI glued to a word", "BI ID aEI bEIc EI n", "aEI bEIc", {"n", "EOF"}},
      {"no value for the last key", "BI /W 1 /H", "", {"EOF"}},
      {"end inside the dictionary", "BI /W 1", "", {}},
  };
  for (const ImageCase& c : cases) {
    Scanner s(c.in);
    auto [op, operands] = s.Next();
    if (op == Op::kq) std::tie(op, operands) = s.Next();
    if (c.after.empty()) {
      EXPECT_EQ(op, Op::kEOF) << c.label;
      continue;
    }
    ASSERT_EQ(op, Op::kBI) << c.label;
    EXPECT_TRUE(operands.empty());
    EXPECT_EQ(s.Inline().data, c.data) << c.label;
    std::vector<std::string> rest;
    for (;;) {
      auto [next, ops] = s.Next();
      rest.push_back(Show(next, ops));
      if (next == Op::kEOF) break;
    }
    EXPECT_EQ(rest, c.after) << c.label;
  }

  // The numbers before BI are dropped. The repeated /W keeps its first place but takes the later
  // value, so the dictionary has three entries and W is 3.
  Scanner s("1 2 BI /W 2 /W 3 /F /AHx /D [1 0] ID 00 EI");
  auto [op, operands] = s.Next();
  ASSERT_EQ(op, Op::kBI);
  EXPECT_TRUE(operands.empty());
  const obj::Dict& dict = *s.Inline().dict;
  ASSERT_EQ(dict.Len(), 3u);
  EXPECT_EQ(dict.At(0).first, "W");
  EXPECT_EQ(dict.Get("W").Int().first, 3);
  EXPECT_EQ(dict.Get("F").Name().first, "AHx");
  // The raw view starts with the blank after BI and ends with the data, before the blank ahead of
  // EI.
  EXPECT_EQ(s.Inline().raw, " /W 2 /W 3 /F /AHx /D [1 0] ID 00");
}

}  // namespace
}  // namespace tavry::pdfrender::content
