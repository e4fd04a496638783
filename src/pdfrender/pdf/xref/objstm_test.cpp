/*
 * Checks how objects packed in object streams are found, what a malformed stream header yields,
 * and how decoding is shared between threads. Each test assembles a PDF in memory whose
 * cross-reference stream sends some object numbers to object stream 5, opens it, and asks for
 * those numbers. Expected values follow from the header pairs of number and offset, where offsets
 * count from /First.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;
using ::testing::IsEmpty;
using testing::MustOpen;
using testing::PdfBuilder;

TEST(ObjStmTest, MembersByIndexOrNumber) {
  std::string data = testing::WithObjStm(
      testing::WithCatalog(), 5, {{10, "(ten)"}, {11, "[1 2"}, {12, "(twelve)"}}, "/Root 1 0 R");
  testing::Opened f = MustOpen(data);
  EXPECT_THAT(f->Diagnostics(), IsEmpty());
  EXPECT_EQ(f->Resolve(Object::MakeRef(10, 0)).Str().first, "ten");
  EXPECT_EQ(f->Resolve(Object::MakeRef(12, 0)).Str().first, "twelve");
  // An unclosed array ends at the next member's offset.
  EXPECT_EQ(f->Resolve(Object::MakeRef(11, 0)).Array().first.size(), 2u);
  // The index comes from the cross-reference row and counts from 0, so the third member has 2.
  EXPECT_EQ(f->EntryOf(12).idx, 2u);
}

// A stream named by a compressed entry, read directly through DecodeObjStm's rules.
struct StmCase {
  // The body is stored as object 5, and ask is the number that the cross-reference data places in
  // that stream at index 0.
  std::string name, body;
  uint32_t ask;
  std::string want;  // the member's string, or the error text
};

TEST(ObjStmTest, HeadersAndErrors) {
  const std::string first_beyond = testing::StreamBody("/Type /ObjStm /N 1 /First 500", "10 0 (x)");
  // In "10 0 (x)" the header "10 0 " is 5 bytes long, hence /First 5. With /First 14 the data has
  // 3 bytes after the header, so offset 900 is dropped and the pair for object 10 still counts.
  // 1048576 is the largest /N accepted; reading stops at the first token that is not an integer,
  // so a count that is too high does no harm.
  const StmCase cases[] = {
      {"the index names another member", testing::ObjStmBody({{11, "(y)"}, {10, "(x)"}}), 10, "x"},
      {"not listed", testing::ObjStmBody({{10, "(x)"}}), 11,
       "xref: object 11 not in object stream 5"},
      {"N 0", testing::StreamBody("/Type /ObjStm /N 0 /First 5", "10 0 (x)"), 10,
       "xref: object 10 not in object stream 5"},
      {"N 1048576", testing::StreamBody("/Type /ObjStm /N 1048576 /First 5", "10 0 (x)"), 10, "x"},
      {"N too large", testing::StreamBody("/Type /ObjStm /N 1048577 /First 5", "10 0 (x)"), 10,
       "xref: object stream header out of range"},
      {"N negative", testing::StreamBody("/Type /ObjStm /N -1 /First 5", "10 0 (x)"), 10,
       "xref: object stream header out of range"},
      {"First beyond", first_beyond, 10, "xref: object stream /First beyond its data"},
      {"a pair past the end is skipped",
       testing::StreamBody("/Type /ObjStm /N 2 /First 14", "11 900 10 0   (x)"), 10, "x"},
      {"fewer pairs than N", testing::StreamBody("/Type /ObjStm /N 9 /First 5", "10 0 (x)"), 10,
       "x"},
      {"not a stream", "(just a string)", 10, "xref: object 5 is not an object stream"},
  };
  for (const StmCase& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b = testing::WithCatalog();
    b.Obj(5, c.body);
    // /Index splits the five rows into runs: objects 0 to 2, object 5, then the number asked for.
    // That last row says type 2, stream 5, index 0, whatever the stream really lists there.
    std::string data =
        b.Bytes() +
        testing::XrefStream(6,
                            {{0, 0, 0},
                             {1, static_cast<uint64_t>(b.Offset(1)), 0},
                             {1, static_cast<uint64_t>(b.Offset(2)), 0},
                             {1, static_cast<uint64_t>(b.Offset(5)), 0},
                             {2, 5, 0}},
                            "[1 4 2]",
                            "/Index [0 3 5 1 " + std::to_string(c.ask) + " 1] /Root 1 0 R") +
        fmt::format("startxref\n{}\n%%EOF\n", b.Size());
    testing::Opened f = MustOpen(data);
    base::Result<Object> o = f->Get({c.ask, 0});
    // The prefix tells an expected error text from an expected string value.
    if (c.want.starts_with("xref: ")) {
      ASSERT_FALSE(o.ok());
      EXPECT_EQ(o.error().Text(), c.want);
    } else {
      ASSERT_TRUE(o.ok()) << o.error().Text();
      EXPECT_EQ(o->Str().first, c.want);
    }
  }
}

TEST(ObjStmTest, CutShortFlateKeepsTheMembersDecoded) {
  // Letters that do not compress away, so that half the compressed data is most of the text.
  std::string members, header;
  uint32_t seed = 1;
  for (uint32_t n = 10; n < 60; n++) {
    // The offset is taken before the member is appended, so it is relative to the first member, as
    // /First requires.
    header += fmt::format("{} {} ", n, members.size());
    std::string text;
    for (int i = 0; i < 200; i++) {
      seed = seed * 1103515245 + 12345;
      // A fixed seed gives the same text on every run, and the upper bits are used because the low
      // bits of such a generator repeat quickly.
      text.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    }
    members += fmt::format("({} {})\n", n, text);
  }
  std::string z = testing::Deflate(header + members);
  // Decoding now ends in an error but with bytes in hand, which DecodeObjStm accepts for a known
  // filter. A member takes 206 bytes, so object 59 would start 49 * 206 = 10094 bytes after
  // /First, beyond the cut.
  z.resize(z.size() / 2);
  PdfBuilder b = testing::WithCatalog();
  b.Obj(5,
        testing::StreamBody(
            fmt::format("/Type /ObjStm /N 50 /First {} /Filter /FlateDecode", header.size()), z));
  std::vector<std::vector<uint64_t>> rows = {{0, 0, 0},
                                             {1, static_cast<uint64_t>(b.Offset(1)), 0},
                                             {1, static_cast<uint64_t>(b.Offset(2)), 0},
                                             {0, 0, 0},
                                             {0, 0, 0},
                                             {1, static_cast<uint64_t>(b.Offset(5)), 0}};
  // Rows are placed by object number from 0, so 6 to 9 need free rows as filler; object 10 has
  // index 0 and object 59 index 49.
  for (uint32_t n = 6; n < 60; n++)
    rows.push_back(n >= 10 ? std::vector<uint64_t>{2, 5, n - 10} : std::vector<uint64_t>{0, 0, 0});
  std::string data = b.Bytes() + testing::XrefStream(60, rows, "[1 4 2]", "/Size 60 /Root 1 0 R") +
                     fmt::format("startxref\n{}\n%%EOF\n", b.Size());
  testing::Opened f = MustOpen(data);
  EXPECT_EQ(f->Resolve(Object::MakeRef(10, 0)).Str().first.substr(0, 3), "10 ");
  // Members beyond the decoded part are not found.
  EXPECT_FALSE(f->Get({59, 0}).ok());
}

// One decoding however many threads miss the stream at once: the budget of decoded bytes has
// room for the object stream once and for one more stream, which must still decode in full.
TEST(ObjStmTest, ThreadsShareOneDecoding) {
  std::vector<std::pair<uint32_t, std::string>> members;
  for (uint32_t n = 10; n < 400; n++) members.emplace_back(n, fmt::format("({})", n));
  const std::string after(1000, 'a');
  PdfBuilder b = testing::WithCatalog();
  b.Obj(3, testing::StreamBody("/Filter /FlateDecode", testing::Deflate(after)));
  const std::string data = testing::WithObjStm(b, 5, members, "/Root 1 0 R", true);
  // Measures the decoded size on a separate file, so that the budget of the file under test is
  // still whole.
  testing::Opened probe = MustOpen(data);
  const int64_t stm_size = static_cast<int64_t>(
      probe->Decode(*probe->Resolve(Object::MakeRef(5, 0)).Stream().first).bytes.size());
  testing::Opened f =
      MustOpen(data, Options{.max_stream = 0, .password = "", .max_decoded = stm_size + 1000});
  std::atomic<int> wrong = 0;
  {
    // Leaving this block joins the threads, so the counter and the remaining budget are read after
    // all of them have finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 16; t++) {
      threads.emplace_back([&, t] {
        for (uint32_t i = 0; i < members.size(); i++) {
          // 7 shares no factor with the 390 members, so each thread asks for every member once; t
          // * 13 gives each a different start, such as 10 for thread 0 and 23 for thread 1.
          const uint32_t n = 10 + (i * 7 + t * 13) % members.size();
          if (f->Resolve(Object::MakeRef(n, 0)).Str().first != std::to_string(n)) wrong++;
        }
      });
    }
  }
  EXPECT_EQ(wrong, 0);
  // Object 3 needs exactly the 1000 bytes left over. A second decoding of stream 5 would have
  // drawn on them and cut this result short.
  EXPECT_EQ(f->Decode(*f->Resolve(Object::MakeRef(3, 0)).Stream().first).bytes, after);
}

}  // namespace
}  // namespace tavry::pdfrender::xref
