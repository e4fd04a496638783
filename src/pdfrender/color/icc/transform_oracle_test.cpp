// Profiles of other projects through our transform and through lcms2 (python3-pil's ImageCms,
// perceptual intent with black point compensation), over a grid of every input: they must agree
// within 2/255 on every channel. Each profile's class (converted, unsupported, invalid) is checked
// against what the engine promises for its kind.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdfrender/color/icc/transform.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::icc {
namespace {

namespace fs = std::filesystem;
using pdfrender::testing::HaveTool;
using pdfrender::testing::ReadFile;
using pdfrender::testing::RunCommand;
using pdfrender::testing::ShellQuote;

constexpr int kGrid = 17;

// Reads N-byte pixels from argv[3], converts them with lcms2 to its built-in sRGB and writes
// the RGB bytes to standard output. Without precalculation lcms2 runs its full pipeline on each
// colour: its 8-bit tables interpolate linearly across the steep start of sRGB's curve and miss
// dark greys by up to 10/255.
constexpr const char* kLcms = R"(
import sys
from PIL import Image, ImageCms
path, mode, data = sys.argv[1], sys.argv[2], open(sys.argv[3], 'rb').read()
n = {'L': 1, 'RGB': 3, 'CMYK': 4}[mode]
img = Image.frombytes(mode, (len(data) // n, 1), data)
t = ImageCms.buildTransform(ImageCms.getOpenProfile(path), ImageCms.createProfile('sRGB'), mode,
                            'RGB', ImageCms.INTENT_PERCEPTUAL,
                            ImageCms.FLAGS['BLACKPOINTCOMPENSATION'] | ImageCms.FLAGS['NOTPRECALC'])
sys.stdout.buffer.write(ImageCms.applyTransform(img, t).tobytes())
)";

bool HavePil() { return RunCommand("/usr/bin/python3 -c 'from PIL import ImageCms'").status == 0; }

// Every combination of kGrid levels over n channels (all 256 levels for one channel).
std::string GridInputs(int n) {
  const int levels = n == 1 ? 256 : kGrid;
  std::string out;
  size_t count = 1;
  for (int i = 0; i < n; ++i) count *= static_cast<size_t>(levels);
  for (size_t k = 0; k < count; ++k) {
    size_t rest = k;
    for (int i = 0; i < n; ++i, rest /= static_cast<size_t>(levels)) {
      const int step = static_cast<int>(rest % static_cast<size_t>(levels));
      out += static_cast<char>(n == 1 ? step : (step * 255 + 8) / 16);
    }
  }
  return out;
}

struct Diff {
  int max = 0;
  size_t at = 0;
};

// Our bytes against lcms2's for the grid of `profile`; nothing when lcms2 cannot convert it
// (its image modes have no XYZ data).
std::optional<Diff> CompareWithLcms(const fs::path& profile, const Transform& t) {
  const int n = t.N();
  const std::string in = GridInputs(n);
  const fs::path scratch = fs::temp_directory_path() / fmt::format("tavry-icc-{}.bin", getpid());
  std::ofstream(scratch, std::ios::binary) << in;
  const char* mode = n == 1 ? "L" : n == 3 ? "RGB" : "CMYK";
  const auto r =
      RunCommand(fmt::format("/usr/bin/python3 -c {} {} {} {}", ShellQuote(kLcms),
                             ShellQuote(profile.string()), mode, ShellQuote(scratch.string())));
  fs::remove(scratch);
  const size_t pixels = in.size() / static_cast<size_t>(n);
  if (r.status != 0) return std::nullopt;
  EXPECT_EQ(r.out.size(), 3 * pixels) << profile;
  Diff d;
  if (r.out.size() != 3 * pixels) return d;
  for (size_t p = 0; p < pixels; ++p) {
    const auto px =
        std::span(reinterpret_cast<const uint8_t*>(in.data()) + p * static_cast<size_t>(n),
                  static_cast<size_t>(n));
    const std::array<uint8_t, 3> ours = t.Translate8(px);
    for (size_t c = 0; c < 3; ++c) {
      const int diff = std::abs(int{ours[c]} - static_cast<uint8_t>(r.out[3 * p + c]));
      if (diff > d.max) d = {diff, p};
    }
  }
  return d;
}

// The class the engine gives each installed profile: "" where it converts it.
const std::map<std::string, std::string> kClasses = {
    {"CineLogCurve.icc", "icc: unsupported profile"},  // abstract
    {"Crayons.icc", "icc: unsupported profile"},       // named colours
    {"x11-colors.icc", "icc: unsupported profile"},
    {"Gray-CIE_L.icc", "icc: unsupported profile"},  // tone curve over a Lab connection space
    {"ITULab.icc", "icc: unsupported profile"},      // Lab data
    {"LCMSLABI.ICM", "icc: unsupported profile"},
};

std::vector<fs::path> InstalledProfiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/color/icc")) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".icc" || ext == ".ICM")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A CMYK profile with a 16-bit A2B0 table over an XYZ connection space, made by argyll's colprof
// from FOGRA39 measurements once per build folder (it takes half a minute).
std::optional<fs::path> Fogra39Profile() {
  const fs::path ti3 = "/usr/share/color/icc/FOGRA39L.ti3";
  if (!fs::exists(ti3) || !HaveTool("colprof")) return std::nullopt;
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path icc = dir / "fogra39-xyz.icc";
  if (fs::exists(icc)) return icc;
  const fs::path base = dir / fmt::format("fogra39-{}", getpid());
  fs::copy_file(ti3, base.string() + ".ti3", fs::copy_options::overwrite_existing);
  RunCommand(fmt::format("colprof -ql -bn -ax -D fogra39 {}", ShellQuote(base.string())));
  fs::remove(base.string() + ".ti3");
  if (!fs::exists(base.string() + ".icc")) return std::nullopt;
  fs::rename(base.string() + ".icc", icc);
  return icc;
}

void ExpectAgreement(const fs::path& f, const std::string& bytes) {
  base::Result<TransformPtr> t = NewFromData(bytes);
  ASSERT_TRUE(t.ok()) << f << ": " << t.error().Text();
  const std::optional<Diff> d = CompareWithLcms(f, **t);
  if (!d) return;
  EXPECT_LE(d->max, 2) << f << " at grid point " << d->at;
}

TEST(TransformOracleTest, InstalledProfilesAgreeWithLcms) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  if (!fs::is_directory("/usr/share/color/icc/colord") ||
      !fs::exists("/usr/share/color/icc/ITULab.icc")) {
    GTEST_SKIP() << "colord-data or icc-profiles-free is not installed";
  }
  int compared = 0;
  for (const fs::path& f : InstalledProfiles()) {
    const std::string bytes = ReadFile(f);
    const auto want = kClasses.find(f.filename().string());
    if (want != kClasses.end()) {
      base::Result<TransformPtr> t = NewFromData(bytes);
      ASSERT_FALSE(t.ok()) << f;
      EXPECT_EQ(t.error().Text(), want->second) << f;
      continue;
    }
    ExpectAgreement(f, bytes);
    ++compared;
  }
  EXPECT_GE(compared, 30);
}

TEST(TransformOracleTest, CmykLutProfileAgreesWithLcms) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  const std::optional<fs::path> icc = Fogra39Profile();
  if (!icc) GTEST_SKIP() << "argyll or icc-profiles-free is not installed";
  ExpectAgreement(*icc, ReadFile(*icc));
}

// The ICC profiles embedded in the corpus PDFs, each once.
std::vector<std::string> CorpusProfiles() {
  std::vector<std::string> out;
  std::set<std::string> seen;
  const std::optional<fs::path> dir = pdfrender::testing::Fixtures("pdf");
  if (!dir) return out;
  for (const fs::path& pdf : pdfrender::testing::PdfFiles(*dir)) {
    const std::string bytes = ReadFile(pdf);
    if (bytes.find("ICCBased") == std::string::npos) continue;
    auto file = xref::File::Open(bytes);
    if (!file.ok()) continue;
    for (uint32_t num : (*file)->KnownNumbers()) {
      base::Result<obj::Object> o = (*file)->Get({num, 0});
      if (!o.ok() || !o->Stream().second) continue;
      std::string data = (*file)->Decode(*o->Stream().first).bytes;
      if (data.size() < 132 || data.substr(36, 4) != "acsp") continue;
      if (seen.insert(data).second) out.push_back(std::move(data));
    }
  }
  return out;
}

TEST(TransformOracleTest, CorpusProfilesAgreeWithLcms) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  const std::vector<std::string> profiles = CorpusProfiles();
  if (profiles.empty()) GTEST_SKIP() << "no corpus PDF with an ICC profile (TAVRY_SHARED unset?)";
  const fs::path scratch = fs::temp_directory_path() / fmt::format("tavry-corpus-{}.icc", getpid());
  RecordProperty("profiles", static_cast<int>(profiles.size()));
  for (const std::string& p : profiles) {
    std::ofstream(scratch, std::ios::binary) << p;
    ExpectAgreement(scratch, p);
  }
  fs::remove(scratch);
}

TEST(TransformOracleTest, DamagedProfilesAreInvalid) {
  const fs::path adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!fs::exists(adobe)) GTEST_SKIP() << "colord-data is not installed";
  const std::string bytes = ReadFile(adobe);
  std::string no_acsp = bytes, short_size = bytes;
  no_acsp[36] = 'x';
  short_size.replace(0, 4, std::string("\0\0\0\xc8", 4));  // declared 200 bytes: every tag dropped
  for (const std::string& bad : {bytes.substr(0, 100), no_acsp, short_size}) {
    base::Result<TransformPtr> t = NewFromData(bad);
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(base::Is(t.error(), ErrInvalidProfile)) << t.error().Text();
  }
}

}  // namespace
}  // namespace tavry::pdfrender::icc
