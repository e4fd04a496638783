/*
 * Exercises the repair path from two sides. The header matcher is called directly on short
 * strings, while the other tests hand whole files to Open and look at what came out through
 * Resolve, Trailer and EntryOf. Most inputs are written so that two candidates compete, such as
 * two headers for one number or two trailers, and the expected value tells which one won. The last
 * test shares one File among sixteen threads, which is allowed once Open has returned.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "pdfrender/pdf/xref/repair_internal.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;
using testing::MustOpen;
using testing::PdfBuilder;

// The cases sit in pairs on either side of a limit: five generation digits pass and six fail,
// 8388607 is the highest number (2^23 - 1) and 8388608 fails. In "120 obj" the digits are taken as
// the generation, which leaves no number before them.
TEST(HeaderBeforeTest, Shapes) {
  struct Case {
    std::string text;
    int64_t num;  // -1: no header
  } cases[] = {
      {"12 0 obj", 12},
      {"12 0obj", 12},
      {"x12 0 obj", -1},
      {"/12 0 obj", 12},
      {"(12 0 obj", 12},
      {"12 000000 obj", -1},
      {"12 00000 obj", 12},
      {"12345678901 0 obj", -1},
      {"1234567890 0 obj", -1},
      {"8388608 0 obj", -1},
      {"8388607 0 obj", 8388607},
      {"12 0\r\n obj", 12},
      {"120 obj", -1},
      {"a b obj", -1},
  };
  for (const Case& c : cases) {
    std::optional<internal::Header> h = internal::HeaderBefore(c.text, c.text.rfind("obj"));
    if (c.num < 0) {
      EXPECT_FALSE(h.has_value()) << c.text;
    } else {
      ASSERT_TRUE(h.has_value()) << c.text;
      EXPECT_EQ(h->num, c.num) << c.text;
      // In the cases that hold a header, the first digit of the text is also the first digit of
      // the number, so "/12 0 obj" expects offset 1 and "12 0 obj" expects 0.
      EXPECT_EQ(h->offset, static_cast<int64_t>(c.text.find_first_of("0123456789"))) << c.text;
    }
  }
}

// Files with no cross-reference data at all, opened by the scan alone.
TEST(RebuildTest, HeadersTrailersAndCatalogs) {
  struct Case {
    std::string name, bytes;
    std::string root;  // the reference the trailer's /Root ends up naming
  } cases[] = {
      {"later header wins",
       "1 0 obj << /Type /Catalog /Pages 2 0 R /V 1 >> endobj\n"
       "1 0 obj << /Type /Catalog /Pages 2 0 R /V 2 >> endobj\n"
       "trailer << /Root 1 0 R >>\n",
       "1 0 R"},
      {"later trailer wins",
       "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n3 0 obj << /Type /Catalog /Pages 2 0 R "
       ">> endobj\ntrailer << /Root 1 0 R >>\ntrailer << /Root 3 0 R >>\n",
       "3 0 R"},
      {"trailer only as a whole token before <<",
       "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n3 0 obj << /Type /Catalog /Pages 2 0 R "
       ">> endobj\ntrailer << /Root 1 0 R >>\nmytrailer << /Root 3 0 R >>\ntrailer (x) << /Root "
       "3 0 R >>\n",
       "1 0 R"},
      {"no trailer: the xref stream at the higher offset",
       "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n3 0 obj << /Type /Catalog /Pages 2 0 R "
       ">> endobj\n8 0 obj << /Type /XRef /Root 3 0 R >> endobj\n9 0 obj << /Type /XRef /Root 1 "
       "0 R >> endobj\n",
       "1 0 R"},
      {"no trailer at all: the catalog", "3 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n",
       "3 0 R"},
      {"the highest catalog",
       "3 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n40 0 obj << /Type /Catalog /Pages 2 0 "
       "R >> endobj\n41 0 obj << /Type /Catalog >> endobj\n",
       "40 0 R"},
      {"a catalog needs /Pages, and a trailer's /Root that names nothing is replaced",
       "3 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n4 0 obj << /Type /Catalog >> endobj\n"
       "trailer << /Root 9 0 R /Info 3 0 R >>\n",
       "3 0 R"},
      {"an unbalanced ( ends at the next header",
       "1 0 obj (open\n3 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n", "3 0 R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Opened f = MustOpen("%PDF-1.7\n" + c.bytes);
    ASSERT_TRUE(f.file);
    // The reference is compared unresolved, because the competing catalogs have the same contents
    // and would look alike once followed.
    EXPECT_EQ(f->Trailer()->Get("Root").Ref().first.String(), c.root);
    EXPECT_TRUE(f->Resolve(f->Trailer()->Get("Root")).Dict().first->Has("Pages"));
  }
  // Both headers of the first case carry number 1, so /Root reads "1 0 R" whichever was kept. /V
  // tells them apart: 2 comes from the later one.
  testing::Opened twice = MustOpen(std::string("%PDF-1.7\n") + cases[0].bytes);
  EXPECT_EQ(twice->Resolve(Object::MakeRef(1, 0)).Dict().first->Get("V").Int().first, 2);
}

// Number 7 exists as a header and inside stream 5, and number 8 inside streams 5 and 6. The header
// beats the stream member, and stream 5 beats stream 6, which the entry's stream number confirms
// besides the text.
TEST(RebuildTest, HeadersWinOverObjectStreamMembers) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Obj(7, "(seven as a header)");
  b.Obj(5, testing::ObjStmBody({{7, "(seven in the stream)"}, {8, "(eight in the stream)"}}));
  b.Obj(6, testing::ObjStmBody({{8, "(eight in the later stream)"}}));
  testing::Opened f = MustOpen(b.WithoutXref() + "trailer << /Root 1 0 R >>\n");
  EXPECT_EQ(f->Resolve(Object::MakeRef(7, 0)).Str().first, "seven as a header");
  EXPECT_EQ(f->Resolve(Object::MakeRef(8, 0)).Str().first, "eight in the stream");
  EXPECT_EQ(f->EntryOf(8).stm, 5u);
}

// "object" contains the letters "obj" but has no pair of numbers before it, so it must not count
// as a header.
TEST(RebuildTest, NothingToFind) {
  base::Result<std::unique_ptr<File>> f = File::Open("%PDF-1.7\nnothing but words, object\n");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), ErrNoObjects);
}

TEST(ScanTest, RunsOnceForManyThreads) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::string data = b.WithTable("/Root 1 0 R");
  // Objects after the end that no table lists: each thread's first miss wants the scan.
  for (uint32_t n = 3; n < 200; n++) data += fmt::format("{} 0 obj\n({})\nendobj\n", n, n);
  testing::Opened f = MustOpen(data);
  std::atomic<int> wrong = 0;
  {
    // The threads join when this vector is destroyed at the end of the block, so the count is
    // final when it is read below, and the captured locals outlive the threads.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 16; t++) {
      threads.emplace_back([&, t] {
        for (uint32_t n = 3; n < 200; n++) {
          // As n takes 197 consecutive values, the remainder takes each value from 0 to 196 once,
          // so every thread reads all of 3 to 199. The shift by 11 starts them at different
          // objects: thread 0 at 6, thread 1 at 17.
          const uint32_t m = 3 + (n + static_cast<uint32_t>(t) * 11) % 197;
          if (f->Resolve(Object::MakeRef(m, 0)).Str().first != std::to_string(m)) wrong++;
        }
      });
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tavry::pdfrender::xref
