// Reading CSV: the header's columns, the cells' words and defaults, the quoted form, line
// numbers over records, and what is refused.
#include "directory/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "directory/csv_writer_test_util.h"

namespace tavry::directory {
namespace {

// Takes the fields in the order in which ParseCSV fills a person.
Person P(std::string id, std::string login, std::string email, std::string name, bool active) {
  return {std::move(id), std::move(login), std::move(email), std::move(name), active};
}

TEST(CsvTest, ReadsTable) {
  struct Case {
    const char* name;
    std::string text;
    // Compared after Validate has run. The collector keeps groups in order of appearance and adds
    // a person once for each mention, so "staff;admins;;staff" first lists u1 twice under staff;
    // the sorted order and single mention expected here come from that last step.
    Snapshot want;
  } cases[] = {
      {"header cells are trimmed and lower-cased; E-Mail is no email column",
       " ID ,Login,E-Mail,Name,Active,Groups\nu1,jdoe,j@example.org,Jane Doe,no,staff\n",
       {"csv", {P("u1", "jdoe", "", "Jane Doe", false)}, {{"staff", "staff", {"u1"}}}}},
      {"login from id, name from login, active when there is no column",
       "id,name\nu1\nu2,Bob\n",
       {"csv", {P("u1", "u1", "", "u1", true), P("u2", "u2", "", "Bob", true)}, {}}},
      {"name from login",
       "id,login,name\nu1,jdoe,\n",
       {"csv", {P("u1", "jdoe", "", "jdoe", true)}, {}}},
      {"active words in any case and with blanks around",
       "id,active\na,TRUE\nb, Enabled \nc,\nd,Inactive\ne,0\nf,YES\ng,ACT\u0130VE\n",
       {"csv",
        {P("a", "a", "", "a", true), P("b", "b", "", "b", true), P("c", "c", "", "c", true),
         P("d", "d", "", "d", false), P("e", "e", "", "e", false), P("f", "f", "", "f", true),
         P("g", "g", "", "g", true)},
        {}}},
      {"groups split at ';', trimmed, empty parts skipped, repeats once",
       "id,groups\nu1,staff;admins;;staff\nu2, admins ;\n",
       {"csv",
        {P("u1", "u1", "", "u1", true), P("u2", "u2", "", "u2", true)},
        {{"admins", "admins", {"u1", "u2"}}, {"staff", "staff", {"u1"}}}}},
      {"people, groups and members come back in byte order",
       "id,groups\nb,y;x\na,x;y\n",
       {"csv",
        {P("a", "a", "", "a", true), P("b", "b", "", "b", true)},
        {{"x", "x", {"a", "b"}}, {"y", "y", {"a", "b"}}}}},
      {"quoted commas, doubled quotes and line breaks",
       "id,name,email\n\"u1\",\"Doe, Jane\",\" say \"\"hi\"\" \"\n  \"u2\",\"two\nlines\",x\n",
       {"csv",
        {P("u1", "u1", "say \"hi\"", "Doe, Jane", true), P("u2", "u2", "x", "two\nlines", true)},
        {}}},
      {"CR LF line ends, also inside quotes",
       "id,name\r\nu1,\"a\r\nb\"\r\nu2,c\r\n",
       {"csv", {P("u1", "u1", "", "a\nb", true), P("u2", "u2", "", "c", true)}, {}}},
      {"a byte-order mark does not hide the id column",
       "\xEF\xBB\xBFid,name\nu1,One\n",
       {"csv", {P("u1", "u1", "", "One", true)}, {}}},
      {"of two equal column names the later wins",
       "id,login,ID\nx,l,y\n",
       {"csv", {P("y", "l", "", "l", true)}, {}}},
      {"ragged records, empty lines and blank records",
       "id,login,email,name\n\nu1\n   \n\nu2,l2,e2,n2,extra,more\n",
       {"csv", {P("u1", "u1", "", "u1", true), P("u2", "l2", "e2", "n2", true)}, {}}},
      {"a last line without a line break", "id\nu1", {"csv", {P("u1", "u1", "", "u1", true)}, {}}},
      {"a header alone", "id,name\n", {"csv", {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Snapshot> got = ParseCSV(c.text);
    // Stops the whole test at the first refused text, since the result holds no snapshot to
    // compare; the trace names the case.
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(CsvTest, RefusesTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // after "invalid directory snapshot: "
  } cases[] = {
      {"no records", "", "empty file"},
      {"only empty lines", "\n\r\n\n", "empty file"},
      {"no id column", "login,name\njdoe,Jane\n", "no \"id\" column in the header"},
      {"a record of commas", "id,login,email,name,active\n,,,,\n", "line 2 has no id"},
      {"a line of blanks counts, an empty line does not", "id,name\nu1,a\n\n  \t \nu3,c\n,x\n",
       "line 5 has no id"},
      {"a record with line breaks inside quotes counts once", "id,name\nu1,\"a\n\nb\"\n,x\n",
       "line 3 has no id"},
      {"an active word outside both lists, as written", "id,active\nu1,true\nu2, Y \n",
       "line 3: active is \"Y\""},
      {"a repeated id", "id\nu1\nu2\nu1\n", "person id \"u1\" listed twice"},
      {"a quote inside an unquoted field", "id,name\nu1,Jane \"J\" Doe\n",
       "parse error on line 2, column 9: bare \" in non-quoted-field"},
      {"text after a closing quote", "id,name\nu1,\"Jane\" Doe\n",
       "parse error on line 2, column 10: extraneous or missing \" in quoted-field"},
      {"a quote never closed", "id,name\nu1,\"Jane\n\nDoe\n",
       "record on line 2; parse error on line 5, column 1: extraneous or missing \" in "
       "quoted-field"},
      {"a header that does not read", "id,\"name\n",
       "record on line 1; parse error on line 2, column 1: extraneous or missing \" in "
       "quoted-field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Snapshot> got = ParseCSV(c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidSnapshot));
    // The full text is compared as well as the kind, because every refusal here wraps the same
    // error.
    EXPECT_EQ(got.error().Text(), "invalid directory snapshot: " + c.want);
  }
}

TEST(CsvTest, BoundsTextAndPeople) {
  std::string header = "id,name\nu1,";
  // The header and "u1," take 11 bytes and one long name fills the rest, so the text is exactly
  // kMaxCsvBytes long. The limit itself is allowed.
  std::string at_bound = header + std::string(kMaxCsvBytes - header.size(), 'n');
  base::Result<Snapshot> fits = ParseCSV(at_bound);
  ASSERT_TRUE(fits.ok()) << fits.error().Text();
  EXPECT_EQ(fits->people.at(0).name.size(), kMaxCsvBytes - header.size());

  // One byte more is refused by the length check, before any record is read.
  base::Result<Snapshot> over = ParseCSV(at_bound + "n");
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(base::Is(over.error(), ErrInvalidSnapshot));
  EXPECT_EQ(over.error().Text(), "invalid directory snapshot: the text is over 16 MiB");

  std::string people = "id\n";
  // The ids must differ, or Validate would refuse the list for a repeat before the bound could be
  // shown to fit.
  for (size_t i = 0; i < kMaxPeople; ++i) people += "u" + std::to_string(i) + "\n";
  base::Result<Snapshot> all = ParseCSV(people);
  ASSERT_TRUE(all.ok()) << all.error().Text();
  EXPECT_EQ(all->people.size(), kMaxPeople);
  // ParseCSV compares the count before it adds a person, so exactly kMaxPeople pass and the next
  // record with an id fails.
  base::Result<Snapshot> more = ParseCSV(people + "one-more\n");
  ASSERT_FALSE(more.ok());
  EXPECT_TRUE(base::Is(more.error(), ErrInvalidSnapshot));
  EXPECT_EQ(more.error().Text(), "invalid directory snapshot: more than 100000 people");
}

// The writer the fuzz target checks against reads back as what it wrote, also for cells that
// need quoting and for a CR before a line break.
TEST(CsvTest, WrittenSnapshotReadsBack) {
  // The name cell holds CR CR LF. The reader takes the last CR with the LF as one line break and
  // keeps the first, which leaves CR LF in the name; WriteCSV has to double that CR again for the
  // second read to agree. The other cells bring in a comma, a doubled quote, a lone CR, empty
  // defaults and a group shared by two people.
  base::Result<Snapshot> snap = ParseCSV(
      "id,login,email,name,active,groups\n"
      "\"b,1\",\"lo\"\"gin\",,\"two\r\r\nlines\",no,\"x;y\"\n"
      "a,,a@example.org,,yes,y\n"
      "c,,,\"a\rb\",,\n");
  ASSERT_TRUE(snap.ok()) << snap.error().Text();
  // Has to stop the test on a wrong count, since the next check indexes the list.
  ASSERT_EQ(snap->people.size(), 3u);
  // Index 1 is the person "b,1": people come back in byte order of id, after "a" and before "c".
  EXPECT_EQ(snap->people[1].name, "two\r\nlines");
  base::Result<Snapshot> again = ParseCSV(testing::WriteCSV(*snap));
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ(*again, *snap);
}

}  // namespace
}  // namespace tavry::directory
