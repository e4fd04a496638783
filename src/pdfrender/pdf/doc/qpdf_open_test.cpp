// Every file of the shared PDF fixtures opened as qpdf, pdfinfo and mutool open it: the page
// count, the in-use objects, every stream's encoded and decoded bytes, and each page's boxes and
// rotation. Files qpdf opens cleanly must agree in every respect; of damaged files only the page
// count is compared, where the other tools agree on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "pdfrender/pdf/doc/doc.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::doc {
namespace {

using nlohmann::json;
namespace t = ::tavry::pdfrender::testing;

// Passwords of the fixtures that need one and do not carry it in their names.
const std::map<std::string, std::string> kPasswords = {
    {"20-pages.pdf", "user"},
    {"pages-copy-encryption.pdf", "user"},
    {"job-json-encrypt-128.pdf", "u"},
    {"job-json-encrypt-40.pdf", "u"},
    {"PasswordEncrypted.pdf", "password"},
};

// "enc-R3,V2,U=view,O=master.pdf" names its user password.
std::string PasswordOf(const std::filesystem::path& file) {
  // An exact name in the table wins over the pattern below. A file that matches neither gets the
  // empty password, which CheckFile reads as no password known.
  std::string name = file.filename().string();
  if (auto it = kPasswords.find(name); it != kPasswords.end()) return it->second;
  // The value ends at a comma or a dot, so neither a following O= part nor the file extension is
  // taken into it.
  static const std::regex kUser(R"([,-]U=([^,.]+))");
  std::smatch m;
  if (std::regex_search(name, m, kUser)) return m[1];
  return "";
}

// What qpdf says of one file at two decode levels: streams with their filters left on, and streams
// decoded as far as that level goes. QpdfOf sets both or neither, so testing raw is enough before
// using either.
struct Oracle {
  std::optional<json> raw, decoded;
  bool warned = false;
};

Oracle QpdfOf(const std::filesystem::path& file, const std::string& password) {
  Oracle o;
  for (const std::string level : {"none", "generalized"}) {
    t::CommandResult r = t::RunCommand(
        "timeout 60 qpdf --json=2 --json-key=qpdf --json-key=pages --json-stream-data=inline "
        "--password=" +
        t::ShellQuote(password) + " --decode-level=" + level + " " + t::ShellQuote(file.string()));
    // qpdf exits with 3 when it succeeded with warnings, and that output is still used. Any other
    // failure, a timeout included, drops the whole Oracle, even a first level already read.
    if (r.status != 0 && r.status != 3) return {};
    // With exceptions turned off, broken JSON comes back as a discarded value, so one bad output
    // does not end the run over the other files.
    json j = json::parse(r.out, nullptr, false);
    if (j.is_discarded()) return {};
    // A warning at either level marks the file as damaged, because decoding can turn up trouble
    // that the undecoded dump does not meet.
    o.warned = o.warned || r.status == 3;
    (level == "none" ? o.raw : o.decoded) = std::move(j);
  }
  return o;
}

std::optional<int> PdfinfoPages(const std::filesystem::path& file, const std::string& password) {
  t::CommandResult r = t::RunCommand("timeout 20 pdfinfo -upw " + t::ShellQuote(password) + " " +
                                     t::ShellQuote(file.string()));
  static const std::regex kPages(R"(Pages:\s+(\d+))");
  std::smatch m;
  // A failed or timed-out run and an output without a count both give nullopt, which CheckFile
  // treats as no agreement on the page count.
  if (r.status != 0 || !std::regex_search(r.out, m, kPages)) return std::nullopt;
  return std::stoi(m[1]);
}

// One page as pdfinfo reports it, in the same terms as Page's media_box, crop_box and rotate.
struct PageBoxes {
  geom::Rect media, crop;
  int rotate = 0;
};

// pdfinfo's boxes and rotation of every page.
std::map<int, PageBoxes> PdfinfoBoxes(const std::filesystem::path& file,
                                      const std::string& password, size_t pages) {
  // Keyed by pdfinfo's page numbers, which start at 1. A page it prints nothing about has no
  // entry, and CheckPages passes over it.
  std::map<int, PageBoxes> out;
  t::CommandResult r =
      t::RunCommand("timeout 20 pdfinfo -box -f 1 -l " + std::to_string(pages) + " -upw " +
                    t::ShellQuote(password) + " " + t::ShellQuote(file.string()));
  // Takes lines such as "Page    1 MediaBox:     0.00     0.00   612.00   792.00", whose four
  // numbers become x0, y0, x1 and y1. The other boxes pdfinfo lists do not match and are ignored.
  static const std::regex kBox(
      R"(Page\s+(\d+) (MediaBox|CropBox):\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  static const std::regex kRot(R"(Page\s+(\d+) rot:\s+(-?\d+))");
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kBox)) {
      // A box and the rotation of one page arrive on separate lines, so each line fills in its
      // part of the entry that the first of them created.
      geom::Rect box{std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])};
      (m[2] == "MediaBox" ? out[std::stoi(m[1])].media : out[std::stoi(m[1])].crop) = box;
    } else if (std::regex_search(line, m, kRot)) {
      out[std::stoi(m[1])].rotate = std::stoi(m[2]);
    }
  }
  return out;
}

// qpdf's cross-reference entries: number to "u OFFSET" or "c STREAM INDEX".
std::map<uint32_t, std::string> QpdfXref(const std::filesystem::path& file,
                                         const std::string& password) {
  std::map<uint32_t, std::string> out;
  t::CommandResult r =
      t::RunCommand("timeout 60 qpdf --show-xref --password=" + t::ShellQuote(password) + " " +
                    t::ShellQuote(file.string()));
  // "12/0: uncompressed; offset = 3456" becomes entry 12 with "u 3456", and "7/0: compressed;
  // stream = 5, index = 2" becomes entry 7 with "c 5 2". The colon and space before the word keep
  // the second pattern from matching an uncompressed line.
  static const std::regex kU(R"((\d+)/\d+: uncompressed; offset = (\d+))");
  static const std::regex kC(R"((\d+)/\d+: compressed; stream = (\d+), index = (\d+))");
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kU)) {
      out[std::stoul(m[1])] = "u " + std::string(m[2]);
    } else if (std::regex_search(line, m, kC)) {
      out[std::stoul(m[1])] = "c " + std::string(m[2]) + " " + std::string(m[3]);
    }
  }
  return out;
}

// Must write entries exactly as QpdfXref does, since CheckFile compares the two as strings. Every
// kind but the two handled first reads "free", which matches nothing QpdfXref produces, so an
// object qpdf finds and we lack shows up as a mismatch.
std::string EntryText(const xref::Entry& e) {
  if (e.kind == xref::EntryKind::kInUse) return "u " + std::to_string(e.off);
  if (e.kind == xref::EntryKind::kCompressed) {
    return "c " + std::to_string(e.stm) + " " + std::to_string(e.idx);
  }
  return "free";
}

bool Near(const geom::Rect& a, const geom::Rect& b) {
  // pdfinfo prints boxes to two decimals, which can move a coordinate by 0.005; the tolerance
  // leaves room for that and no visible difference.
  auto near = [](double x, double y) { return std::abs(x - y) < 0.01; };
  return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

// Counts and complaints gathered over many files, so that one failure does not hide the rest. The
// mismatch texts double as keys: kKnownDifferences is matched against them whole, so rewording a
// message or changing a byte count in it means changing the list too.
struct Tally {
  int files = 0, clean = 0, streams = 0, decoded = 0, pages_compared = 0, password_checked = 0;
  std::vector<std::string> mismatches;
};

// Compares every stream qpdf dumps with ours, first as stored and then decoded. Both parts of the
// Oracle must be set. Differences are only recorded, and the caller decides which of them count.
void CheckStreams(const std::string& name, const xref::File& f, const Oracle& q, Tally& tally) {
  // In version 2 of qpdf's JSON the "qpdf" value is an array of two: general data about the file,
  // then the map of objects.
  const json& raw_objects = (*q.raw)["qpdf"][1];
  const json& dec_objects = (*q.decoded)["qpdf"][1];
  for (auto [key, entry] : raw_objects.items()) {
    std::optional<std::string> want_raw = t::QpdfStreamData(entry);
    if (!want_raw) continue;
    unsigned num = 0, gen = 0;
    // A key such as "obj:12 0 R" gives number 12 and generation 0.
    std::sscanf(key.c_str(), "obj:%u %u R", &num, &gen);
    const std::string where = name + " " + key;
    // Lookups ignore generations: an older generation of a reused number is out of reach.
    if (f.EntryOf(num).kind == xref::EntryKind::kInUse && f.EntryOf(num).gen != gen) continue;
    // A failed lookup and an object of another kind are reported alike: qpdf has a stream here and
    // we do not.
    base::Result<obj::Object> o = f.Get(obj::Ref{num, static_cast<uint16_t>(gen)});
    if (!o.ok() || o->kind() != obj::Kind::kStream) {
      tally.mismatches.push_back(where + ": no stream");
      continue;
    }
    const obj::Stream& s = *o->Stream().first;
    tally.streams++;
    // qpdf removes the encryption even when it leaves the filters on, so in an encrypted file this
    // comparison tests decryption apart from any decoder.
    if (f.Encoded(s) != *want_raw) tally.mismatches.push_back(where + ": encoded bytes differ");
    // Indexing a const json value never inserts, so the key has to exist in the decoded dump as
    // well.
    const json& dec = dec_objects[key];
    // Decoded bytes are worth comparing only where qpdf took every filter off. A stream that had
    // none was covered by the comparison above, and one that still names a filter was left encoded
    // by qpdf, as happens with DCT images at this level.
    if (!entry["stream"]["dict"].contains("/Filter") || dec["stream"]["dict"].contains("/Filter")) {
      continue;
    }
    std::optional<std::string> want = t::QpdfStreamData(dec);
    if (!want) continue;
    tally.decoded++;
    filter::Decoded d = f.Decode(s);
    // Only the bytes are judged here; an error reported beside them does not count as a
    // difference.
    if (d.bytes != *want) {
      tally.mismatches.push_back(where + ": decoded bytes differ (" +
                                 std::to_string(d.bytes.size()) + " for " +
                                 std::to_string(want->size()) + ")");
    }
  }
}

void CheckPages(const std::string& name, const std::filesystem::path& file,
                const std::string& password, const Doc& d, Tally& tally) {
  // The first call to Pages() walks the whole page tree; later calls return the same finished
  // list, so calling it in the loop costs little.
  std::map<int, PageBoxes> boxes = PdfinfoBoxes(file, password, d.Pages().size());
  for (size_t i = 0; i < d.Pages().size(); i++) {
    // Our index starts at 0 and pdfinfo's numbering at 1, so page 0 here is looked up as 1.
    auto it = boxes.find(static_cast<int>(i + 1));
    if (it == boxes.end()) continue;
    const Page& p = d.Pages()[i];
    const std::string where = name + " page " + std::to_string(i + 1);
    if (!Near(p.media_box, it->second.media)) tally.mismatches.push_back(where + ": media box");
    if (!Near(p.crop_box, it->second.crop)) tally.mismatches.push_back(where + ": crop box");
    if (p.rotate != it->second.rotate) tally.mismatches.push_back(where + ": rotation");
  }
}

// Opens the file with our code and with qpdf, then takes one of three routes: qpdf cannot open it,
// qpdf opens it with warnings, or qpdf opens it cleanly. Only the last goes on to cross-reference
// entries, streams and boxes.
void CheckFile(const std::filesystem::path& file, Tally& tally) {
  const std::string name = file.filename().string();
  const std::string password = PasswordOf(file);
  const std::string data = t::ReadFile(file);
  tally.files++;
  // Declared before the Doc because the Doc keeps a pointer to the File; locals are destroyed in
  // reverse order, so the File outlives it.
  base::Result<std::unique_ptr<xref::File>> f = xref::File::Open(data, {.password = password});
  // When the File does not open, its error is carried over, so d.error() explains the failure
  // whichever step it came from.
  base::Result<std::unique_ptr<Doc>> d =
      f.ok() ? Doc::Open(**f) : base::Result<std::unique_ptr<Doc>>(f.error());
  Oracle q = QpdfOf(file, password);
  if (!q.raw) {
    // A password neither tool knows (the Unicode-password files among them): neither opens it.
    if (password.empty() &&
        t::RunCommand("timeout 20 qpdf --requires-password " + t::ShellQuote(file.string()))
                .status == 0) {
      // Exit status 0 from --requires-password means the file needs a password other than the one
      // given, here none.
      tally.password_checked++;
      if (f.ok()) {
        tally.mismatches.push_back(name + ": opens without its password");
      }
    }
    return;
  }
  const size_t qpdf_pages = (*q.raw)["pages"].size();
  if (q.warned) {
    // A damaged file: each tool repairs in its own way, so only an agreed count is binding.
    std::optional<int> info = PdfinfoPages(file, password);
    // With no count from pdfinfo, two different counts or a count of zero there is nothing
    // reliable to hold us to, so the file is left out of the tally.
    if (!info || static_cast<size_t>(*info) != qpdf_pages || qpdf_pages == 0) return;
    tally.pages_compared++;
    // A file that does not open counts as having no pages and so always differs from the non-zero
    // count agreed on above.
    const size_t ours = d.ok() ? (*d)->Pages().size() : 0;
    if (ours != qpdf_pages) {
      tally.mismatches.push_back(name + ": " + std::to_string(ours) + " pages for " +
                                 std::to_string(qpdf_pages) +
                                 (d.ok() ? "" : " (" + d.error().Text() + ")"));
    }
    return;
  }
  tally.clean++;
  if (qpdf_pages == 0) {
    // Doc::Open has to fail for this very reason: another error would mean the file was given up
    // on before its empty page tree was reached.
    if (d.ok() || d.error() != ErrNoPages)
      tally.mismatches.push_back(name + ": opens without pages");
    return;
  }
  if (!d.ok()) {
    tally.mismatches.push_back(name + ": does not open: " + d.error().Text());
    return;
  }
  tally.pages_compared++;
  // A differing count does not end the check, since a known difference, such as a page listed
  // twice, should not keep the streams and boxes from being compared.
  if ((*d)->Pages().size() != qpdf_pages) {
    tally.mismatches.push_back(name + ": " + std::to_string((*d)->Pages().size()) + " pages for " +
                               std::to_string(qpdf_pages));
  }
  // Entries that were repaired need not be where qpdf's repair put them.
  const bool repaired = !(*f)->Diagnostics().empty();
  // An empty map skips the comparison for a repaired file. The check runs one way: each entry qpdf
  // lists must match ours, but entries only we have are not looked at.
  for (const auto& [num, want] :
       repaired ? std::map<uint32_t, std::string>() : QpdfXref(file, password)) {
    std::string got = EntryText((*f)->EntryOf(num));
    if (got != want) {
      tally.mismatches.push_back(name + ": object " + std::to_string(num) + " is " + got +
                                 ", qpdf " + want);
    }
  }
  CheckStreams(name, **f, q, tally);
  CheckPages(name, file, password, **d, tally);
}

// Where the rules here knowingly differ from the other tools: a page listed twice in the tree
// is kept once (qpdf copies it); a missing /Length in an encryption dictionary means 40 bits
// (qpdf guesses 128); a Crypt filter naming a filter of /CF does not select that filter; string
// and stream filters that are both identity open without a password check; and the two
// predictor differences the filter tests list.
const std::set<std::string> kKnownDifferences = {
    "xref-compressed-in-compressed.pdf: 29 pages for 30",
    "duplicate-page-inherited.pdf: 1 pages for 2",
    "page_api_2.pdf: 2 pages for 3",
    "bad-encryption-length.pdf: does not open: crypt: a password is required to open this "
    "document",
    "enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf obj:60 0 R: encoded bytes differ",
    "enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf obj:60 0 R: decoded bytes differ (4 "
    "for 30)",
    "enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf obj:61 0 R: encoded bytes differ",
    "enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf obj:61 0 R: decoded bytes differ (0 "
    "for 2620)",
    "unfilterable-with-crypt.pdf: opens without its password",
    "nontrivial-crypt-filter.pdf: opens without its password",
    "png-filters-1-column.pdf obj:4 0 R: decoded bytes differ (5293 for 5298)",
    "issue-1688b.pdf obj:4 0 R: decoded bytes differ (0 for 1)",
};

class QpdfOpenTest : public ::testing::TestWithParam<t::FixtureSlice> {};

TEST_P(QpdfOpenTest, AgreesWithQpdfAndPdfinfo) {
  const t::FixtureSlice& slice = GetParam();
  std::optional<std::filesystem::path> dir = t::Fixtures(slice.folder);
  if (!dir) GTEST_SKIP() << "fixture folder " << slice.folder << " is absent";
  if (!t::HaveTool("qpdf") || !t::HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
  Tally tally;
  // One tally serves the whole slice, so the totals and the list of mismatches below cover all its
  // files.
  for (const auto& file : t::FilesOf(*dir, slice)) CheckFile(file, tally);
  std::cout << tally.files << " files, " << tally.clean << " clean, " << tally.pages_compared
            << " page counts, " << tally.streams << " streams, " << tally.decoded
            << " decoded compared, " << tally.password_checked << " refused for a password\n";
  // Without this, a slice in which no page count could be compared would pass without having
  // tested anything.
  EXPECT_GT(tally.pages_compared, 0);
  // Matches whole texts, so a listed file that starts to differ in another way, even by another
  // byte count, still fails.
  std::erase_if(tally.mismatches,
                [](const std::string& m) { return kKnownDifferences.contains(m); });
  std::string list;
  for (const std::string& m : tally.mismatches) list += "\n  " + m;
  EXPECT_TRUE(tally.mismatches.empty()) << tally.mismatches.size() << " mismatches:" << list;
}

// Files encrypted by qpdf in every revision and method, with and without object streams and
// encrypted metadata: they need their password, open with the user's or the owner's, and every
// stream reads as qpdf reads it.
TEST(QpdfEncryptTest, EveryRevisionAndMethod) {
  std::optional<std::filesystem::path> dir = t::Fixtures("pdf/qpdf-qtest");
  if (!dir) GTEST_SKIP() << "fixture folder pdf/qpdf-qtest is absent";
  if (!t::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::filesystem::path base = *dir / "compressed-metadata-out-normal.pdf";
  // The process id keeps test processes that run at the same time from writing over each other's
  // files.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("pdfopen-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp);
  // Each string follows "--encrypt u o" on the command line: the key length, its options, and the
  // "--" that closes qpdf's encryption options.
  const std::string kinds[] = {
      "40 --",
      "128 --use-aes=n --",
      "128 --force-V4 --use-aes=n --",
      "128 --use-aes=y --",
      "128 --use-aes=y --cleartext-metadata --",
      "256 --force-R5 --",
      "256 --",
      "256 --cleartext-metadata --",
  };
  Tally tally;
  int made = 0;
  // Eight kinds in two object-stream modes make 16 files, and each is opened with both passwords,
  // 32 opens in all.
  for (const std::string& kind : kinds) {
    for (const std::string stm : {"preserve", "generate"}) {
      const std::filesystem::path out = tmp / ("enc" + std::to_string(made++) + ".pdf");
      t::CommandResult r = t::RunCommand(
          "qpdf --allow-weak-crypto --object-streams=" + stm + " --encrypt u o " + kind + " " +
          t::ShellQuote(base.string()) + " " + t::ShellQuote(out.string()));
      ASSERT_EQ(r.status, 0) << kind;
      const std::string data = t::ReadFile(out);
      base::Result<std::unique_ptr<xref::File>> none = xref::File::Open(data);
      ASSERT_FALSE(none.ok()) << kind;
      // The particular error matters: the file must be recognized as one that needs a password,
      // not rejected as broken.
      EXPECT_EQ(none.error(), xref::ErrPassword) << kind;
      for (const std::string password : {"u", "o"}) {
        SCOPED_TRACE(kind + " " + stm + " with " + password);
        base::Result<std::unique_ptr<xref::File>> f =
            xref::File::Open(data, {.password = password});
        ASSERT_TRUE(f.ok()) << f.error().Text();
        base::Result<std::unique_ptr<Doc>> d = Doc::Open(**f);
        ASSERT_TRUE(d.ok()) << d.error().Text();
        EXPECT_EQ((*d)->Pages().size(), 30u);
        // Asked with the user's password in both rounds, because the content is the same whichever
        // password opens the file.
        Oracle q = QpdfOf(out, "u");
        ASSERT_TRUE(q.raw.has_value());
        CheckStreams(out.filename().string() + " " + kind, **f, q, tally);
      }
    }
  }
  std::filesystem::remove_all(tmp);
  EXPECT_GT(tally.streams, 0);
  std::string list;
  // kKnownDifferences is not applied here, so any mismatch fails the test.
  for (const std::string& m : tally.mismatches) list += "\n  " + m;
  EXPECT_TRUE(tally.mismatches.empty()) << tally.mismatches.size() << " mismatches:" << list;
}

// Each slice becomes a test of its own. GoogleTest wants the generated names unique and made of
// letters, digits and underscores, so SliceName has to supply such names.
INSTANTIATE_TEST_SUITE_P(Fixtures, QpdfOpenTest,
                         ::testing::ValuesIn(t::SlicesOf({"pdf/qpdf-qtest", "pdf/safedocs",
                                                          "pdf/pdf-differences",
                                                          "pdf/poppler-test"})),
                         [](const auto& info) { return t::SliceName(info.param); });

}  // namespace
}  // namespace tavry::pdfrender::doc
