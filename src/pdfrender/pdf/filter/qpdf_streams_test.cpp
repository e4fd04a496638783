// Every stream of the shared PDF fixtures that qpdf decodes: our raw bytes (from the object's
// offset and /Length) equal qpdf's raw stream data, and our Decode of them equals qpdf's
// filtered stream data. Objects inside object streams and encrypted files belong to the file
// layer and are left out here.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "pdfrender/pdf/filter/filter.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/obj/parser.h"

namespace tavry::pdfrender::filter {
namespace {

using nlohmann::json;
using obj::Object;

// Object number to offset, for the objects qpdf finds stored uncompressed.
std::map<obj::Ref, int64_t> Offsets(const std::filesystem::path& file) {
  std::map<obj::Ref, int64_t> out;
  testing::CommandResult r = testing::RunCommand("qpdf --show-xref " + testing::ShellQuote(file));
  static const std::regex kLine(R"((\d+)/(\d+): uncompressed; offset = (\d+))");
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kLine)) {
      obj::Ref ref{static_cast<uint32_t>(std::stoul(m[1])),
                   static_cast<uint16_t>(std::stoul(m[2]))};
      out[ref] = std::stoll(m[3]);
    }
  }
  return out;
}

struct FileCheck {
  std::string data;
  std::map<obj::Ref, int64_t> offsets;

  Object Resolve(const Object& o) const {
    auto [ref, is_ref] = o.Ref();
    if (!is_ref) return o;
    auto it = offsets.find(ref);
    if (it == offsets.end()) return Object();
    obj::Parser p(data, it->second);
    base::Result<obj::Indirect> r = p.ParseIndirect();
    return r.ok() ? r->object : Object();
  }
};

// Where the rules here knowingly differ from qpdf: the data of a stream whose keyword is followed
// by a space begins at that space; a /Colors out of range reads as 1 rather than turning the
// predictor off; a short last PNG row gives its own bytes instead of a whole row.
const std::set<std::string> kKnownDifferences = {
    "stream-line-enders.pdf obj:6 0 R: raw bytes differ",
    "stream-line-enders.pdf obj:8 0 R: raw bytes differ",
    "issue-1688b.pdf obj:4 0 R: decoded bytes differ (0 for 1)",
    "png-filters-1-column.pdf obj:4 0 R: decoded bytes differ (5293 for 5298)",
};

// Whether our dictionary has the keys of qpdf's (which leaves out /Length): a damaged file may
// hold two objects of one number, and qpdf's offset and its data may come from different ones.
bool SameKeys(const obj::Dict& ours, const json& theirs) {
  size_t n = 0;
  for (size_t i = 0; i < ours.Len(); i++) {
    std::string key(ours.At(i).first);
    if (key == "Length") continue;
    if (!theirs.contains("/" + key)) return false;
    n++;
  }
  return n == theirs.size();
}

struct Tally {
  int raw_checked = 0, decoded_checked = 0;
  std::vector<std::string> mismatches;
};

void CheckFile(const std::filesystem::path& file, Tally& tally) {
  std::optional<testing::QpdfView> raw = testing::QpdfJson(file, "none");
  std::optional<testing::QpdfView> dec = testing::QpdfJson(file, "generalized");
  if (!raw || !dec) return;
  // Offsets of a file qpdf had to repair may not be where its data came from.
  const bool clean = !raw->warned;
  if (raw->json["encrypt"].value("encrypted", false)) return;
  FileCheck f{testing::ReadFile(file), Offsets(file)};
  const json& raw_objects = raw->json["qpdf"][1];
  const json& dec_objects = dec->json["qpdf"][1];
  for (auto [key, entry] : raw_objects.items()) {
    std::optional<std::string> qpdf_raw = testing::QpdfStreamData(entry);
    if (!qpdf_raw) continue;
    std::string where = file.filename().string() + " " + key;
    unsigned num = 0, gen = 0;
    std::sscanf(key.c_str(), "obj:%u %u R", &num, &gen);
    auto at = f.offsets.find(obj::Ref{num, static_cast<uint16_t>(gen)});
    if (at == f.offsets.end()) continue;
    obj::Parser p(f.data, at->second);
    base::Result<obj::Indirect> ind = p.ParseIndirect();
    if (!ind.ok() || ind->ref != obj::Ref{num, static_cast<uint16_t>(gen)}) continue;
    if (ind->object.kind() != obj::Kind::kStream) {
      if (clean) tally.mismatches.push_back(where + ": no stream parsed at its offset");
      continue;
    }
    const obj::Dict* dict = ind->object.Dict().first;
    if (!SameKeys(*dict, entry["stream"]["dict"])) continue;
    auto [length, has_length] = f.Resolve(dict->Get("Length")).Int();
    if (clean && has_length && length == std::ssize(*qpdf_raw) &&
        ind->data_offset + length <= std::ssize(f.data)) {
      tally.raw_checked++;
      if (f.data.compare(static_cast<size_t>(ind->data_offset), static_cast<size_t>(length),
                         *qpdf_raw) != 0) {
        tally.mismatches.push_back(where + ": raw bytes differ");
      }
    }
    const json& dec_entry = dec_objects[key];
    bool qpdf_decoded = entry["stream"]["dict"].contains("/Filter") &&
                        !dec_entry["stream"]["dict"].contains("/Filter");
    if (!qpdf_decoded) continue;
    std::optional<std::string> want = testing::QpdfStreamData(dec_entry);
    if (!want) continue;
    tally.decoded_checked++;
    auto resolve = [&f](const Object& o) { return f.Resolve(o); };
    std::vector<Step> steps = Chain(dict, resolve);
    Decoded d = Decode(*qpdf_raw, steps, 0);
    if (d.bytes != *want) {
      tally.mismatches.push_back(
          where + ": decoded bytes differ (" + std::to_string(d.bytes.size()) + " for " +
          std::to_string(want->size()) + ")" + (d.error ? ", " + d.error->Text() : ""));
    }
  }
}

class QpdfStreamsTest : public ::testing::TestWithParam<testing::FixtureSlice> {};

TEST_P(QpdfStreamsTest, RawAndDecodedBytesMatchQpdf) {
  const testing::FixtureSlice& slice = GetParam();
  std::optional<std::filesystem::path> dir = testing::Fixtures(slice.folder);
  if (!dir) GTEST_SKIP() << "fixture folder " << slice.folder << " is absent";
  if (!testing::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  Tally tally;
  for (const auto& file : testing::FilesOf(*dir, slice)) CheckFile(file, tally);
  EXPECT_GT(tally.raw_checked, 0);
  std::cout << tally.raw_checked << " raw and " << tally.decoded_checked
            << " decoded streams compared\n";
  std::erase_if(tally.mismatches,
                [](const std::string& m) { return kKnownDifferences.contains(m); });
  std::string list;
  for (const std::string& m : tally.mismatches) list += "\n  " + m;
  EXPECT_TRUE(tally.mismatches.empty())
      << tally.mismatches.size() << " mismatches (" << tally.raw_checked << " raw, "
      << tally.decoded_checked << " decoded streams checked):" << list;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QpdfStreamsTest,
                         ::testing::ValuesIn(testing::SlicesOf({"pdf/qpdf-qtest", "pdf/safedocs",
                                                                "pdf/pdf-differences",
                                                                "pdf/poppler-test"})),
                         [](const auto& info) { return testing::SliceName(info.param); });

}  // namespace
}  // namespace tavry::pdfrender::filter
