// FlateDecode against bare zlib and ASCII85Decode against Python's base64.a85decode(adobe=True),
// on random inputs and on a 4 KB stream cut at every byte: partial output must be exactly what
// the reference produces, and a cut stream must be told from a whole one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "pdfrender/pdf/filter/filter.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::filter {
namespace {

using nlohmann::json;

std::string Compress(std::string_view in, int level) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), level);
  out.resize(n);
  return out;
}

// What zlib's own inflate makes of `in`, and whether it reached the end of the stream.
std::pair<std::string, bool> BareInflate(std::string_view in) {
  z_stream z{};
  inflateInit(&z);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return {out, rc == Z_STREAM_END};
}

std::string RandomText(std::mt19937& rng, size_t n, int alphabet) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % static_cast<unsigned>(alphabet));
  return s;
}

struct Case {
  std::string label, name, in, want;
  std::optional<base::Error> err;  // the error expected, when one is
};

std::vector<Case> FlateCases() {
  std::mt19937 rng(104);
  std::vector<Case> cases;
  for (int i = 0; i < 40; i++) {
    std::string plain = RandomText(rng, rng() % 30000, 1 + static_cast<int>(rng() % 60));
    int level = static_cast<int>(rng() % 10);
    cases.push_back({"random " + std::to_string(i), "Fl", Compress(plain, level), plain, {}});
  }
  std::string plain = RandomText(rng, 6000, 40);
  std::string stream = Compress(plain, 9);
  EXPECT_GT(stream.size(), 3500u);
  for (size_t cut = 0; cut < stream.size(); cut++) {
    std::string in = stream.substr(0, cut);
    auto [want, complete] = BareInflate(in);
    std::optional<base::Error> err;
    if (!complete) err = ErrFlateTruncated;
    // Only the Adler-32 trailer is missing: the data itself is whole.
    if (cut + 4 >= stream.size()) err.reset();
    cases.push_back({"flate cut at " + std::to_string(cut), "Fl", in, want, err});
  }
  return cases;
}

constexpr char kA85Oracle[] = R"(
import base64, json, random, sys
rng = random.Random(104)
def bytes_(n):
    return bytes(0 if rng.random() < 0.2 else rng.randrange(256) for _ in range(n))
def decode(text):
    try:
        return base64.a85decode(text + b'~>', adobe=True).hex()
    except ValueError:
        return None
cases = []
for i in range(60):
    text = base64.a85encode(bytes_(rng.randrange(200)), wrapcol=rng.choice([0, 7, 76]))
    cases.append(['random %d' % i, text.hex(), decode(text)])
text = base64.a85encode(bytes_(3300), wrapcol=64)
for cut in range(len(text)):
    cases.append(['a85 cut at %d' % cut, text[:cut].hex(), decode(text[:cut])])
json.dump(cases, sys.stdout)
)";

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(CodecOracleTest, FlateAndAscii85MatchTheirReferences) {
  std::vector<Case> cases = FlateCases();
  if (!testing::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  testing::CommandResult r =
      testing::RunCommand("/usr/bin/python3 -c " + testing::ShellQuote(kA85Oracle));
  ASSERT_EQ(r.status, 0);
  size_t a85_cases = 0;
  for (const json& c : json::parse(r.out)) {
    if (c[2].is_null()) continue;  // Python refused it; only what it decodes is compared
    std::string text = Unhex(c[1].get<std::string>());
    cases.push_back({c[0].get<std::string>(), "A85", text, Unhex(c[2].get<std::string>()), {}});
    a85_cases++;
  }
  EXPECT_GT(a85_cases, 4000u);
  for (const Case& c : cases) {
    std::vector<Step> steps = {{c.name, nullptr}};
    Decoded d = Decode(c.in, steps, 0);
    ASSERT_EQ(d.bytes, c.want) << c.label;
    ASSERT_EQ(d.error.has_value(), c.err.has_value()) << c.label;
    if (c.err) {
      ASSERT_EQ(*d.error, *c.err) << c.label;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender::filter
