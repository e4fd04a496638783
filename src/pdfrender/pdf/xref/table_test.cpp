/*
 * Builds small PDF files with hand-made tables, cross-reference streams and chains of updates,
 * opens them and checks the entries, the merged trailer and the diagnostics. Open still succeeds
 * on a broken chain by rebuilding from a scan, so the diagnostics are what tells a loaded chain
 * from a repaired one. Update appends a newer section to finished file bytes, and LastStartxref
 * supplies the offset that the next section's /Prev needs. EntryTable is also tested on its own,
 * without a file.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <map>

#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MustOpen;
using testing::PdfBuilder;

// The diagnostic left when the chain fails with the error `why` and the entries come from the scan
// instead.
std::string Rebuilt(std::string_view why) {
  return "xref: " + std::string(why) + "; rebuilding from a scan";
}

TEST(StartxrefTest, TakesTheLastOffsetNearTheEnd) {
  const std::string good = testing::WithCatalog().WithTable("/Root 1 0 R");
  // 10 is the length of "startxref\n", so `at` is the index of the offset's first digit. The cases
  // cut the file there and put something else in place of the number.
  const size_t at = good.rfind("startxref\n") + 10;
  struct Case {
    std::string name, data, diag;  // diag empty: the chain loads
  } cases[] = {
      {"clean", good, ""},
      {"comment before the offset", good.substr(0, at) + "% a comment\n" + good.substr(at), ""},
      {"the later of two counts", good + "startxref\n1\n%%EOF\n",
       Rebuilt("obj: no object header at offset 1")},
      {"without an offset", good.substr(0, at) + "x\n%%EOF\n",
       Rebuilt("startxref without an offset")},
      {"out of range", good.substr(0, at) + "999999\n%%EOF\n",
       Rebuilt("startxref offset 999999 out of range")},
      {"too far from the end", good + std::string(5000, ' '), Rebuilt("no startxref")},
  };
  // Offset 1 lies inside the file, so it passes the range check and fails later, when no section
  // is found there. The 5000 spaces push the keyword out of the 4096 bytes searched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Opened f = MustOpen(c.data);
    ASSERT_TRUE(f.file);
    if (c.diag.empty()) {
      EXPECT_THAT(f->Diagnostics(), IsEmpty());
    } else {
      EXPECT_THAT(f->Diagnostics(), ElementsAre(c.diag));
    }
    // Rebuilt or not, the objects are found.
    EXPECT_EQ(obj::Get(f->Resolve(Object::MakeRef(1, 0)).Dict().first, "Type").Name().first,
              "Catalog");
  }
}

// A table written by hand: `entries` follows "xref\n", then the trailer.
std::string HandTable(const PdfBuilder& b, std::string_view entries,
                      std::string_view trailer = "<< /Root 1 0 R >>") {
  // The table starts right after the builder's bytes, so their size is the offset to write after
  // "startxref".
  return b.Bytes() + "xref\n" + std::string(entries) + "trailer\n" + std::string(trailer) +
         "\nstartxref\n" + std::to_string(b.Size()) + "\n%%EOF\n";
}

// The entry of object 1 has the standard layout, while that of object 2 is spread over three lines
// and has to be read token by token. Both ways must give the same kind of entry for each line end.
TEST(TableTest, LineEndsAndSplitsReadTheSame) {
  PdfBuilder b = testing::WithCatalog();
  const std::string o1 = fmt::format("{:010d}", b.Offset(1)),
                    o2 = fmt::format("{:010d}", b.Offset(2));
  for (std::string_view eol : {"\r", "\n", "\r\n", " \n"}) {
    std::string e(eol);
    std::string entries =
        "0 3" + e + "0000000000 65535 f" + e + o1 + " 00000 n" + e + o2 + e + "00000" + e + "n" + e;
    testing::Opened f = MustOpen(HandTable(b, entries));
    ASSERT_TRUE(f.file);
    EXPECT_THAT(f->Diagnostics(), IsEmpty()) << ::testing::PrintToString(eol);
    EXPECT_EQ(f->EntryOf(2).off, b.Offset(2));
    EXPECT_EQ(f->EntryOf(2).kind, EntryKind::kInUse);
  }
}

// Each case stops at a different check. An entry without its offset reads "00000", "n" and
// "trailer" as its three tokens and fails on the second. A count of 8388608 is just within bounds,
// so the error comes from the missing entry 1, while 8388609 is refused before any entry is read.
TEST(TableTest, Errors) {
  PdfBuilder b = testing::WithCatalog();
  const std::string o1 = fmt::format("{:010d} 00000 n\n", b.Offset(1));
  struct Case {
    std::string entries, error;
  } cases[] = {
      {"0 2\n0000000000 65535 f\n0000000000 00000 x\n", "xref entry 1 has type \"x\""},
      {"0 2\n0000000000 65535 f\n00000 n\n", "malformed xref entry 1"},
      {"0 8388609\n", "xref subsection out of range"},
      {"-1 2\n", "xref subsection out of range"},
      {"0 8388608\n0000000000 65535 f\n", "malformed xref entry 1"},
      {"0 x\n", "malformed xref subsection header"},
      {"/Name\n", "malformed xref table"},
  };
  for (const Case& c : cases) {
    testing::Opened f = MustOpen(HandTable(b, c.entries));
    ASSERT_TRUE(f.file);
    EXPECT_THAT(f->Diagnostics(), Contains(Rebuilt(c.error))) << c.entries;
  }
  // The entries are read before the trailer, so the missing entry 0 is reported and the array is
  // never reached. With one good entry, as in the next file, the array itself is the error.
  testing::Opened f = MustOpen(HandTable(b, "0 2\n", "[1 2]"));
  EXPECT_THAT(f->Diagnostics(), Contains(Rebuilt("malformed xref entry 0")));
  f = MustOpen(HandTable(b, "1 1\n" + o1, "[1 2]"));
  EXPECT_THAT(f->Diagnostics(), Contains(Rebuilt("trailer is not a dictionary")));
  // An in-use entry at offset 0 is a free one.
  f = MustOpen(HandTable(b, "1 2\n" + o1 + "0000000000 00000 n\n"));
  EXPECT_EQ(f->EntryOf(2).kind, EntryKind::kFree);
  // A number that no section lists also reads as not in use; `known` shows that this one was
  // defined as free.
  EXPECT_TRUE(f->EntryOf(2).known);
}

// One subsection far up the number range must not make the table as long as the number.
TEST(TableTest, AHighSubsectionStaysSmall) {
  // Number 8388600 borrows the offset of object 2, which is enough because the test looks at the
  // entry and never reads the object.
  PdfBuilder b = testing::WithCatalog();
  const std::string data =
      HandTable(b, fmt::format("0 3\n0000000000 65535 f\n{:010d} 00000 n\n{:010d} 00000 n\n"
                               "8388600 1\n{:010d} 00000 n\n",
                               b.Offset(1), b.Offset(2), b.Offset(2)));
  // Large blocks are mapped on their own and counted apart from the heap's.
  auto in_use = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
  const size_t before = in_use();
  testing::Opened f = MustOpen(data);
  const size_t used = in_use() - before;
  // One slot per number up to 8388600, at 8 bytes for the offset alone, would take about 64 MiB;
  // the limit here is 4 MiB.
  EXPECT_LT(used, size_t{4} << 20);
  EXPECT_EQ(f->EntryOf(8388600).kind, EntryKind::kInUse);
  EXPECT_EQ(f->KnownNumbers(), (std::vector<uint32_t>{0, 1, 2, 8388600}));
}

// The highest number goes in first, so the low run is filled while an entry far above it already
// exists. Reads must not show where an entry is held, and the gap at 6000 must stay unknown.
TEST(EntryTableTest, DenseAndSparseReadAlike) {
  EntryTable t;
  t.Set(8388607, Entry{.kind = EntryKind::kInUse, .off = 7});
  t.Set(8388608, Entry{.kind = EntryKind::kInUse, .off = 8});  // past the bound: dropped
  for (uint32_t n = 0; n < 5000; n++) t.Set(n, Entry{.kind = EntryKind::kInUse, .off = n});
  t.Set(10, Entry{});  // the first definition wins
  t.Set(9000, Entry{.kind = EntryKind::kCompressed, .stm = 3, .idx = 4});
  EXPECT_EQ(t.Get(10).off, 10);
  EXPECT_EQ(t.Get(4999).off, 4999);
  EXPECT_EQ(t.Get(8388607).off, 7);
  EXPECT_FALSE(t.Get(8388608).known);
  EXPECT_FALSE(t.Get(6000).known);
  EXPECT_EQ(t.Get(9000).idx, 4u);
  // Len is the highest number plus one, not a count of entries. The count is 5000 low numbers plus
  // 9000 and 8388607, which makes 5002.
  EXPECT_EQ(t.Len(), 8388608u);
  EXPECT_EQ(t.Numbers().size(), 5002u);
  EXPECT_EQ(t.Numbers().back(), 8388607u);
}

// Appends an incremental update: each object of `objects` (an empty body frees the number),
// then a table of just those numbers whose trailer names `trailer_keys`.
std::string Update(std::string data, const std::map<uint32_t, std::string>& objects,
                   std::string_view trailer_keys) {
  // Offsets are noted just before each object is appended, as the table written afterwards needs
  // them. Freed numbers get none.
  std::map<uint32_t, int64_t> at;
  for (const auto& [num, body] : objects) {
    if (body.empty()) continue;
    at[num] = static_cast<int64_t>(data.size());
    data += fmt::format("{} 0 obj\n{}\nendobj\n", num, body);
  }
  // Taken before "xref" is appended, so it is the offset of the keyword that "startxref" must
  // name.
  const size_t xref = data.size();
  data += "xref\n";
  for (const auto& [num, body] : objects) {
    // Each number gets a subsection of its own, so the numbers of an update need not be
    // consecutive.
    data += fmt::format("{} 1\n", num);
    data += body.empty() ? "0000000000 00001 f \n" : fmt::format("{:010d} 00000 n \n", at[num]);
  }
  data += fmt::format("trailer\n<< {} >>\nstartxref\n{}\n%%EOF\n", trailer_keys, xref);
  return data;
}

// Searches from the end, so after several updates it gives the offset of the newest section. The
// conversion stops at the line end after the digits.
int64_t LastStartxref(const std::string& data) {
  return std::stoll(data.substr(data.rfind("startxref\n") + 10));
}

// The update replaces object 3, frees object 4 and leaves out /Info, so one file shows all three
// rules: newer definitions win, a freed number stays free, and keys missing from the newer trailer
// come from the older one.
TEST(ChainTest, NewestDefinitionWinsAndOlderKeysFillIn) {
  PdfBuilder b = testing::WithCatalog();
  b.Obj(3, "(old three)");
  b.Obj(4, "(old four)");
  std::string data = b.WithTable("/Root 1 0 R /Info 3 0 R");
  const int64_t first = LastStartxref(data);
  data = Update(data, {{3, "(new three)"}, {4, ""}},
                fmt::format("/Size 5 /Root 1 0 R /Prev {}", first));
  testing::Opened f = MustOpen(data);
  EXPECT_THAT(f->Diagnostics(), IsEmpty());
  EXPECT_EQ(f->Resolve(Object::MakeRef(3, 0)).Str().first, "new three");
  // Freed in the newer section: free, though the older one and the bytes hold it.
  EXPECT_EQ(f->EntryOf(4).kind, EntryKind::kFree);
  const obj::Dict* t = f->Trailer();
  EXPECT_EQ(t->Get("Prev").Int().first, first);  // the newest section's keys, /Prev included
  EXPECT_EQ(t->Get("Info").Ref().first, (obj::Ref{3, 0}));
}

TEST(ChainTest, LoopsLengthAndBrokenOlderSections) {
  std::string data = testing::WithCatalog().WithTable("/Root 1 0 R");
  // The newest section names itself as the one before.
  std::string looped = Update(data, {{3, "(three)"}}, "/Root 1 0 R /Prev SELF");
  // The section's offset is known only once it has been built, hence the placeholder. It stands
  // after the section's start, so replacing it with a number of another length does not move that
  // start.
  const int64_t self = LastStartxref(looped);
  looped.replace(looped.rfind("SELF"), 4, std::to_string(self));
  testing::Opened f = MustOpen(looped);
  EXPECT_THAT(f->Diagnostics(),
              ElementsAre(fmt::format("xref: /Prev chain loops at offset {}", self)));
  // A loop ends the walk without an error, so the entries read before it stay in use and no
  // rebuild happens.
  EXPECT_EQ(f->Resolve(Object::MakeRef(3, 0)).Str().first, "three");

  // An older section that cannot be read ends the chain there.
  std::string broken = Update(data, {{3, "(three)"}}, "/Root 1 0 R /Prev 5");
  // The newest section loads and the older one fails, which leaves a plain diagnostic. The same
  // failure in the newest section would have caused a rebuild.
  f = MustOpen(broken);
  EXPECT_THAT(f->Diagnostics(),
              ElementsAre("xref: section at 5: obj: no object header at offset 5"));

  // 1,100 sections: the chain is refused after 1,025 and the file rebuilt.
  std::string many = data;
  // Together with the first table this makes 1101 sections. Each update defines object 3 again, so
  // after the rebuild the last header in the file must win, which gives the same "1099" as the
  // newest section.
  for (int i = 0; i < 1100; i++) {
    many = Update(many, {{3, fmt::format("({})", i)}},
                  "/Root 1 0 R /Prev " + std::to_string(LastStartxref(many)));
  }
  f = MustOpen(many);
  EXPECT_THAT(f->Diagnostics(), ElementsAre(Rebuilt("xref: /Prev chain too long")));
  EXPECT_EQ(f->Resolve(Object::MakeRef(3, 0)).Str().first, "1099");
}

std::string WithXrefStream(const PdfBuilder& b, uint32_t num,
                           const std::vector<std::vector<uint64_t>>& rows, std::string_view widths,
                           std::string_view keys) {
  // The stream object begins where the builder's bytes end, so that size serves as the startxref
  // offset.
  return b.Bytes() + testing::XrefStream(num, rows, widths, keys) +
         fmt::format("startxref\n{}\n%%EOF\n", b.Size());
}

TEST(XrefStreamTest, RowsIndexAndWidths) {
  PdfBuilder b = testing::WithCatalog();
  const auto o1 = static_cast<uint64_t>(b.Offset(1)), o2 = static_cast<uint64_t>(b.Offset(2));
  // The five rows go to numbers 0, 1, 2, 10 and 11. The row {2, 9, 3} puts object 10 in object
  // stream 9 at index 3, and {5, 1, 1} has an unknown type, so 11 stays undefined.
  std::string data = WithXrefStream(b, 9, {{0, 0, 0}, {1, o1, 0}, {1, o2, 0}, {2, 9, 3}, {5, 1, 1}},
                                    "[1 2 1]", "/Index [0 3 10 2] /Root 1 0 R");
  testing::Opened f = MustOpen(data);
  EXPECT_THAT(f->Diagnostics(), IsEmpty());
  EXPECT_EQ(f->KnownNumbers(), (std::vector<uint32_t>{0, 1, 2, 10}));  // type 5 defines nothing
  EXPECT_EQ(f->EntryOf(10).kind, EntryKind::kCompressed);
  EXPECT_EQ(f->EntryOf(10).stm, 9u);
  EXPECT_EQ(f->EntryOf(10).idx, 3u);

  // Without a type field every row is in use, generation 0; a short last row is left out.
  data =
      WithXrefStream(b, 9, {{0, 0, 0}, {0, o1, 0}, {0, o2, 0}}, "[0 3 0]", "/Size 4 /Root 1 0 R");
  f = MustOpen(data);
  EXPECT_THAT(f->Diagnostics(), IsEmpty());
  // /Size asks for four rows but the data holds three, so number 3 is not defined, and running out
  // of data leaves no diagnostic.
  EXPECT_EQ(f->KnownNumbers(), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(f->EntryOf(2).kind, EntryKind::kInUse);
  EXPECT_EQ(f->EntryOf(2).off, b.Offset(2));

  // /W is checked before any data is decoded and the /Index case has no valid range, so these
  // streams need no rows.
  struct Case {
    std::string widths, keys, error;
  } cases[] = {
      {"[1 2 9]", "/Size 1", "xref stream /W out of range"},
      {"[1 2]", "/Size 1", "xref stream without /W"},
      {"[0 0 0]", "/Size 1", "xref stream with zero-width rows"},
      {"[1 2 1]", "/Index [-1 2]", "xref stream /Index out of range"},
  };
  for (const Case& c : cases) {
    f = MustOpen(WithXrefStream(b, 9, {}, c.widths, c.keys + " /Root 1 0 R"));
    EXPECT_THAT(f->Diagnostics(), Contains(Rebuilt(c.error))) << c.widths;
  }
  // The object at the offset is a well-formed stream with /W, so the missing type is what gets it
  // refused.
  std::string untyped = b.Bytes() + "9 0 obj\n" + testing::StreamBody("/W [1 2 1]", "") +
                        fmt::format("\nendobj\nstartxref\n{}\n%%EOF\n", b.Size());
  f = MustOpen(untyped);
  EXPECT_THAT(f->Diagnostics(), Contains(Rebuilt("xref stream lacks /Type /XRef")));
}

// The table lists 0 to 3 and frees 5, while the stream gives offsets for 4 and 5. Object 4 is
// found through the stream, and 5 stays free because the table of the same section is loaded
// first.
TEST(XrefStreamTest, HybridFileFillsTheGapsOfItsTable) {
  PdfBuilder b = testing::WithCatalog();
  b.Obj(3, "(three from the table)");
  b.Obj(4, "(four in the stream only)");
  b.Obj(5, "(five, freed by the table)");
  // Noted before the stream is appended, for /XRefStm to name. The size used for "startxref" is
  // taken after that and is the table's offset.
  const int64_t stm_at = b.Size();
  b.Raw(testing::XrefStream(
      8, {{1, static_cast<uint64_t>(b.Offset(4)), 0}, {1, static_cast<uint64_t>(b.Offset(5)), 0}},
      "[1 2 1]", "/Index [4 2] /Size 9"));
  const std::string data = b.Bytes() + "xref\n0 4\n0000000000 65535 f \n" +
                           fmt::format("{:010d} 00000 n \n{:010d} 00000 n \n{:010d} 00000 n \n",
                                       b.Offset(1), b.Offset(2), b.Offset(3)) +
                           "5 1\n0000000000 00001 f \n" +
                           fmt::format("trailer\n<< /Size 9 /Root 1 0 R /XRefStm {} >>\n", stm_at) +
                           fmt::format("startxref\n{}\n%%EOF\n", b.Size());
  testing::Opened f = MustOpen(data);
  EXPECT_THAT(f->Diagnostics(), IsEmpty());
  EXPECT_EQ(f->Resolve(Object::MakeRef(4, 0)).Str().first, "four in the stream only");
  EXPECT_EQ(f->EntryOf(5).kind, EntryKind::kFree);
}

}  // namespace
}  // namespace tavry::pdfrender::xref
