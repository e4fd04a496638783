/*
 * Exercises opening, lookup, stream extraction and decoding on small PDFs assembled in memory. A
 * PdfBuilder collects numbered objects and writes a cross-reference table for them, and MustOpen
 * turns the bytes into an open file whose results the tests compare. Several tests damage the
 * bytes after the table is written, or give a trailer that names the wrong object, to drive the
 * repair scan and its diagnostics. The last two tests share one decode budget between several
 * calls on the same file, so the order of their calls decides the expected sizes.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MustOpen;
using testing::PdfBuilder;

// Names object 2 as the page tree, so a document using this text has to store kPages under number
// 2.
constexpr std::string_view kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr std::string_view kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

TEST(ResolveTest, ChainsGenerationsAndRetries) {
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages);
  // 10 -> 11 -> ... -> 41 -> (end): 31 references in a row from 10, 32 from 9.
  b.Obj(9, "10 0 R");
  for (uint32_t n = 10; n < 41; n++) b.Obj(n, fmt::format("{} 0 R", n + 1));
  b.Obj(41, "(end)");
  testing::Opened f = MustOpen(b.WithTable("/Root 1 0 R"));
  // Marks both sides of the chain limit. Starting from a reference to 11 takes 31 lookups, 11 to
  // 41, and reaches the string; starting from 10 takes one more and gives null instead of an
  // error.
  EXPECT_EQ(f->Resolve(Object::MakeRef(11, 0)).Str().first, "end");
  EXPECT_TRUE(f->Resolve(Object::MakeRef(10, 0)).IsNull());
  EXPECT_EQ(f->Resolve(Object::Int(5)).Int().first, 5);

  // The generation never makes a lookup fail, and the cache holds one object per number.
  ASSERT_TRUE(f->Get({41, 0}).ok());
  // Object 41 was written with generation 0, yet asking for generation 7 must return the same
  // string.
  base::Result<Object> other_gen = f->Get({41, 7});
  ASSERT_TRUE(other_gen.ok());
  EXPECT_EQ(other_gen->Str().first, "end");

  base::Result<Object> missing = f->Get({99, 0});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "xref: object 99 not found");
  EXPECT_FALSE(f->Get({99, 0}).ok());  // retried, and still missing
}

TEST(ResolveTest, EntriesThatLieAreRepairedByTheScan) {
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, "(three)").Obj(4, "(four)");
  std::string data = b.WithTable("/Root 1 0 R");
  // Entry 3 points at object 4's header; object 5, appended after the end, is in no table.
  auto entry = [&](uint32_t n) { return fmt::format("{:010d} 00000 n \n", b.Offset(n)); };
  // A table row is 20 bytes: 10 digits, a space, 5 digits and " n \n". Swapping one row for
  // another of equal length leaves the table's other rows and the startxref offset correct.
  data.replace(data.find(entry(3)), 20, entry(4));
  data += "5 0 obj\n(five)\nendobj\n";
  testing::Opened f = MustOpen(data);
  // Read before any of the three objects is looked up: opening must succeed without noting the
  // false row, which comes to light when object 3 is fetched.
  EXPECT_THAT(f->Diagnostics(), IsEmpty());
  EXPECT_EQ(f->Resolve(Object::MakeRef(3, 0)).Str().first, "three");
  EXPECT_EQ(f->Resolve(Object::MakeRef(4, 0)).Str().first, "four");
  EXPECT_EQ(f->Resolve(Object::MakeRef(5, 0)).Str().first, "five");

  // Without a header elsewhere to save it: the error names both objects.
  PdfBuilder lone;
  lone.Obj(1, kCatalog).Obj(2, kPages).Obj(4, "(four)");
  std::string lying = lone.WithTable("/Root 1 0 R");
  // "xref\n0 5\n" is 9 bytes and rows 0, 1 and 2 take 60 more, so the replacement lands on the row
  // of object 3, a number the builder was given no object for.
  lying.replace(lying.find("xref\n0 5\n") + 9 + 3 * 20, 20,
                fmt::format("{:010d} 00000 n \n", lone.Offset(4)));
  f = MustOpen(lying);
  base::Result<Object> three = f->Get({3, 0});
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error().Text(),
            fmt::format("xref: offset {} holds object 4, not 3", lone.Offset(4)));
}

TEST(StreamLengthTest, KeptWhenRightSearchedWhenWrong) {
  const std::string hundred(100, 'a');
  struct Case {
    // The object text goes in as object 3, and want is the exact data expected back. One line end
    // before "endstream" belongs to the syntax and not to the data, unless /Length counts it: with
    // /Length 101 the first of two line feeds is kept.
    std::string name, object, want;
  } cases[] = {
      {"right, then CR LF", "<< /Length 100 >>\nstream\n" + hundred + "\r\nendstream", hundred},
      {"right, data ending in LF", "<< /Length 101 >>\nstream\n" + hundred + "\n\nendstream",
       hundred + "\n"},
      {"too short", "<< /Length 100 >>\nstream\n" + hundred + "xyz\r\nendstream", hundred + "xyz"},
      {"too long", "<< /Length 9999 >>\nstream\n" + hundred + "\nendstream", hundred},
      {"negative", "<< /Length -4 >>\nstream\n" + hundred + "\nendstream", hundred},
      {"indirect and missing", "<< /Length 77 0 R >>\nstream\n" + hundred + "\nendstream", hundred},
      {"indirect", "<< /Length 4 0 R >>\nstream\n" + hundred + "\nendstream", hundred},
      {"no endstream", "<< >>\nstream\n" + hundred + "\nendobj", hundred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    // Object 4 supplies the length for the "indirect" case. No object 77 exists, so "indirect and
    // missing" has to find its end by searching.
    b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, c.object).Obj(4, "100");
    testing::Opened f = MustOpen(b.WithTable("/Root 1 0 R"));
    Object o = f->Resolve(Object::MakeRef(3, 0));
    ASSERT_EQ(o.kind(), obj::Kind::kStream);
    // None of the cases has a /Filter, so the raw and the decoded bytes must agree.
    EXPECT_EQ(f->Raw(*o.Stream().first), c.want);
    EXPECT_EQ(f->Decode(*o.Stream().first).bytes, c.want);
  }
  // No "endstream" and no "endobj" at all: to the end of the file, less its line ends.
  std::string tail = "%PDF-1.7\n1 0 obj\n" + std::string(kCatalog) + "\nendobj\n2 0 obj\n" +
                     std::string(kPages) + "\nendobj\n3 0 obj\n<< >>\nstream\nabc\r\n";
  testing::Opened f = MustOpen(tail);
  Object o = f->Resolve(Object::MakeRef(3, 0));
  ASSERT_EQ(o.kind(), obj::Kind::kStream);
  EXPECT_EQ(f->Raw(*o.Stream().first), "abc");
}

TEST(OpenTest, NoObjectsNoCatalogAndDiagnostics) {
  // Without a single object header there is nothing to rebuild from. The next input does have one,
  // but its object is a string, so the failure moves on to the missing catalog.
  base::Result<std::unique_ptr<File>> f = File::Open("no pdf here");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), ErrNoObjects);
  f = File::Open("%PDF-1.7\n1 0 obj\n(just a string)\nendobj\n");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), ErrNoCatalog);

  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages);
  testing::Opened clean = MustOpen(b.WithTable("/Root 1 0 R"));
  EXPECT_THAT(clean->Diagnostics(), IsEmpty());
  EXPECT_EQ(clean->MaxStream(), kDefaultMaxStream);
  // A negative limit falls back to the default, just as leaving the option unset does.
  EXPECT_EQ(MustOpen(b.WithTable("/Root 1 0 R"),
                     Options{.max_stream = -3, .password = "", .max_decoded = 0})
                ->MaxStream(),
            kDefaultMaxStream);

  // /Root naming nothing: rebuilt, the catalog found by its type.
  testing::Opened lost = MustOpen(b.WithTable("/Root 7 0 R"));
  EXPECT_THAT(lost->Diagnostics(),
              ElementsAre("xref: catalog not reachable through the xref; rebuilding from a scan"));
  // An /Encrypt that names nothing leaves the file unencrypted.
  testing::Opened enc = MustOpen(b.WithTable("/Root 1 0 R /Encrypt 8 0 R"));
  EXPECT_THAT(enc->Diagnostics(),
              ElementsAre("xref: /Encrypt is not a dictionary; treating the document as "
                          "unencrypted"));
}

// A file whose catalog sits in an object stream compressed with a filter this reader lacks is
// not damaged: its open error names the filter. The members are not read from the raw bytes.
TEST(OpenTest, CatalogBehindAnUnknownFilterIsUnsupported) {
  PdfBuilder b;
  b.Obj(3, testing::ObjStmBody({{1, std::string(kCatalog)}, {2, std::string(kPages)}},
                               "/Filter /BrotliDecode"));
  // Field widths are 1, 4 and 1 bytes. Rows 1 and 2 place the catalog and the page tree in object
  // stream 3 at indexes 0 and 1; row 3 gives the offset of that stream. The cross-reference stream
  // starts right after the builder's bytes, hence b.Size() as startxref.
  const std::string file =
      b.Bytes() +
      testing::XrefStream(4, {{0, 0, 255}, {2, 3, 0}, {2, 3, 1}, {1, uint64_t(b.Offset(3)), 0}},
                          "[1 4 1]", "/Size 5 /Root 1 0 R") +
      "startxref\n" + std::to_string(b.Size()) + "\n%%EOF\n";
  base::Result<std::unique_ptr<File>> f = File::Open(file);
  ASSERT_FALSE(f.ok());
  EXPECT_TRUE(base::Is(f.error(), ErrUnsupportedFilter)) << f.error().Text();
  EXPECT_EQ(f.error().Text(), "xref: unsupported filter (filter: unknown filter \"BrotliDecode\")");
  // A damaged file without such a filter keeps its own error.
  EXPECT_EQ(File::Open("%PDF-1.7\n1 0 obj\n(just a string)\nendobj\n").error(), ErrNoCatalog);
}

TEST(ScanForCatalogTest, FindsACatalogTheRootDoesNotName) {
  PdfBuilder b;
  // Object 1 has the catalog type but no /Pages, so the scan has to pass it over and settle on
  // object 3.
  b.Obj(1, "<< /Type /Catalog >>").Obj(2, kPages).Obj(3, "<< /Type /Catalog /Pages 2 0 R >>");
  testing::Opened f = MustOpen(b.WithTable("/Root 1 0 R"));
  std::shared_ptr<obj::Dict> cat = f->ScanForCatalog();
  ASSERT_NE(cat, nullptr);
  EXPECT_TRUE(cat->Has("Pages"));
  // The call also changes the file: the trailer's /Root now refers to the catalog that was found.
  EXPECT_EQ(f->Trailer()->Get("Root").Ref().first, (obj::Ref{3, 0}));
}

TEST(DecodePrefixTest, StopsAtTheBytesAsked) {
  const std::string mib(1 << 20, 'x');
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages);
  b.Obj(3, testing::StreamBody("/Filter /FlateDecode", testing::Deflate(mib)));
  b.Obj(4, testing::StreamBody("", "raw bytes"));
  testing::Opened f = MustOpen(b.WithTable("/Root 1 0 R"),
                               Options{.max_stream = 0, .password = "", .max_decoded = 1 << 20});
  // The temporary Object ends with this statement, so the reference stays valid only while f
  // itself still holds the parsed stream.
  const obj::Stream& s3 = *f->Resolve(Object::MakeRef(3, 0)).Stream().first;
  const obj::Stream& s4 = *f->Resolve(Object::MakeRef(4, 0)).Stream().first;
  filter::Decoded head = f->DecodePrefix(s3, 10);
  EXPECT_EQ(head.bytes, mib.substr(0, 10));
  // The size-limit error here marks a cut, not a loss: the bytes that come with it are good.
  // Asking object 4 for 100 bytes when it has 9 gives them all and no error.
  EXPECT_EQ(head.error, filter::ErrSizeLimit);
  filter::Decoded raw = f->DecodePrefix(s4, 3);
  EXPECT_EQ(raw.bytes, "raw");
  EXPECT_EQ(raw.error, filter::ErrSizeLimit);
  EXPECT_EQ(f->DecodePrefix(s4, 100).bytes, "raw bytes");
  EXPECT_FALSE(f->DecodePrefix(s4, 100).error.has_value());
  // The prefix drew only its own ten bytes from the file's budget of 1 MiB.
  EXPECT_EQ(f->Decode(s3).bytes.size(), mib.size() - 10);
}

TEST(DecodeBudgetTest, BoundsAllDecodingOfOneFile) {
  const std::string mib(1 << 20, 'x');
  const std::string body = testing::StreamBody("/Filter /FlateDecode", testing::Deflate(mib));
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, body).Obj(4, body);
  const std::string data = b.WithTable("/Root 1 0 R");
  testing::Opened f =
      MustOpen(data, Options{.max_stream = 0, .password = "", .max_decoded = 3 << 19});  // 1.5 MiB
  const obj::Stream& s3 = *f->Resolve(Object::MakeRef(3, 0)).Stream().first;
  const obj::Stream& s4 = *f->Resolve(Object::MakeRef(4, 0)).Stream().first;
  EXPECT_EQ(f->Decode(s3).bytes, mib);
  filter::Decoded second = f->Decode(s4);
  ASSERT_TRUE(second.error.has_value());
  EXPECT_EQ(*second.error, filter::ErrSizeLimit);
  // The budget is 1572864 bytes and the first stream used 1048576, so the second stops after
  // 524288, which is 1 << 19, and still hands back that part.
  EXPECT_EQ(second.bytes.size(), size_t{1} << 19);
  // Bytes without filters cost nothing.
  EXPECT_EQ(f->Encoded(s4), testing::Deflate(mib));

  // A cross-reference stream decodes only the rows it declares, however far its data inflates.
  PdfBuilder x;
  x.Obj(1, kCatalog).Obj(2, kPages);
  std::string rows;
  for (uint32_t n : {0u, static_cast<uint32_t>(x.Offset(1)), static_cast<uint32_t>(x.Offset(2))}) {
    // The braces build a string from a list of characters, so 1 is the first byte, the in-use
    // type, and not a count. Two bytes of offset follow, high byte first, to match /W [1 2 0]; the
    // third field has no width.
    rows += std::string{1, static_cast<char>(n >> 8), static_cast<char>(n)};
  }
  // Turns row 0 into a free entry; the loop gave it the in-use type like the others.
  rows[0] = 0;
  // Taken before the stream is added, so that startxref points at its "3 0 obj" header.
  const int64_t at = x.Size();
  x.Raw("3 0 obj\n" +
        testing::StreamBody("/Type /XRef /W [1 2 0] /Size 3 /Root 1 0 R /Filter /FlateDecode",
                            testing::Deflate(rows + std::string(64 << 20, '\0'))) +
        "\nendobj\n");
  testing::Opened g = MustOpen(x.Bytes() + fmt::format("startxref\n{}\n%%EOF\n", at),
                               Options{.max_stream = 0, .password = "", .max_decoded = 1 << 20});
  // Three rows of 3 bytes need 9 bytes, while the full data is over 64 MiB against a budget of 1
  // MiB. An empty list shows that the table was read as it stands, with no rebuild.
  EXPECT_THAT(g->Diagnostics(), IsEmpty());
  EXPECT_EQ(g->EntryOf(2).off, x.Offset(2));
}

}  // namespace
}  // namespace tavry::pdfrender::xref
