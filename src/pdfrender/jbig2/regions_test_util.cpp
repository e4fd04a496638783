/*
 * Decodes JBIG2 region segments from a listing made by a Python script and loads reference bitmaps
 * to compare the result with. ListRegions yields one JSON text per file, and DecodeListedPage
 * walks its segments in order, reading each region's data at the offset the listing gives. Pattern
 * dictionaries and intermediate regions are kept by segment number, so a segment must come after
 * those it refers to. OraclePage and ReadBmp build their bitmaps with set bits for black, which
 * lets FirstDifference compare them with a decoded page directly.
 */
#include "pdfrender/jbig2/regions_test_util.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/halftone/halftone.h"
#include "pdfrender/jbig2/refinement/refinement.h"

namespace tavry::jbig2 {
namespace {

using base::Error;
using base::Result;
using nlohmann::json;

// Captures standard output only and drops the exit status, so a command that fails shows up just
// as empty or unexpected text. A caller that wants the error messages too has to add 2>&1 to the
// command.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Results that later segments may refer to, keyed by segment number. The procedures borrow raw
// pointers to these regions, so the maps have to outlive each decode call.
struct Decoded {
  std::map<int64_t, std::unique_ptr<page::Image>> regions;
  std::map<int64_t, halftone::PatternDict> patterns;
};

// Going through 64 bits lets the listing give unsigned 32-bit fields: 4294967295 becomes -1, as a
// position stored in two's complement should.
int32_t I32(const json& v) { return static_cast<int32_t>(v.get<int64_t>()); }

// Any kind other than "generic" or "refine" is taken as a halftone, so the caller must have dealt
// with pages, stripes and patterns before. `page` is read only by a refinement without references;
// nothing is drawn here.
Result<std::unique_ptr<page::Image>> DecodeRegion(const std::vector<uint8_t>& file, const json& s,
                                                  const Decoded& done, page::Image* page,
                                                  state::WorkBudget* work) {
  bio::BitStream stream(file);
  // The offset counts from the start of the whole file, not from the segment header.
  stream.SetOffset(s["data"].get<uint64_t>());
  std::string kind = s["kind"];
  if (kind == "generic") {
    generic::Proc proc;
    proc.GBW = s["w"];
    proc.GBH = s["h"];
    proc.GBTEMPLATE = s["template"];
    proc.TPGDON = s["tpgdon"].get<int>() != 0;
    // All eight entries are read whatever the template, so the listing has to supply them even
    // where a template uses fewer.
    for (int i = 0; i < 8; ++i) proc.GBAT[i] = static_cast<int8_t>(s["at"][i].get<int>());
    // MMR data carry no arithmetic coding, so this path returns before a decoder and contexts are
    // set up.
    if (s["mmr"].get<int>()) {
      std::unique_ptr<page::Image> out;
      TAVRY_RETURN_IF_ERROR(generic::DecodeMMR(&proc, &out, &stream));
      return out;
    }
    arith::Decoder decoder(&stream, work);
    // The contexts are new for each region, so no adaptive state passes from one region to the
    // next. Their number depends on the template.
    std::vector<arith::Ctx> contexts(generic::ContextCount(proc.GBTEMPLATE));
    return generic::DecodeArith(&proc, &decoder, contexts, work);
  }
  if (kind == "refine") {
    refinement::Proc proc;
    proc.GRW = I32(s["w"]);
    proc.GRH = I32(s["h"]);
    proc.GRTEMPLATE = s["template"];
    proc.TPGRON = s["tpgron"].get<int>() != 0;
    for (int i = 0; i < 4; ++i) proc.GRAT[i] = static_cast<int8_t>(s["at"][i].get<int>());
    std::unique_ptr<page::Image> from_page;
    // With no reference the page itself is refined, so the area under the region is cut out first.
    // `from_page` is declared outside this block because GRREFERENCE does not own the bitmap and
    // must stay valid until Decode returns.
    if (s["refs"].empty()) {
      from_page = page->SubImage(I32(s["x"]), I32(s["y"]), proc.GRW, proc.GRH);
      proc.GRREFERENCE = from_page.get();
    } else {
      auto it = done.regions.find(s["refs"][0].get<int64_t>());
      if (it == done.regions.end()) return Error::New("harness: missing reference");
      proc.GRREFERENCE = it->second.get();
    }
    arith::Decoder decoder(&stream, work);
    std::vector<arith::Ctx> contexts(refinement::ContextCount(proc.GRTEMPLATE));
    return proc.Decode(&decoder, contexts, work);
  }
  // halftone
  auto it = done.patterns.find(s["refs"][0].get<int64_t>());
  // Patterns are stored as the listing is walked, so this also catches a dictionary listed after
  // the halftone that uses it.
  if (it == done.patterns.end()) return Error::New("harness: missing patterns");
  halftone::HTRDProc proc;
  proc.HBW = s["w"];
  proc.HBH = s["h"];
  proc.HMMR = s["mmr"].get<int>() != 0;
  proc.HTEMPLATE = s["template"];
  proc.HNUMPATS = it->second.NUMPATS;
  proc.HPATS = it->second.Patterns();
  proc.HDEFPIXEL = s["defpixel"].get<int>() != 0;
  proc.HCOMBOP = s["combop"];
  proc.HENABLESKIP = s["skip"].get<int>() != 0;
  proc.HGW = s["gw"];
  proc.HGH = s["gh"];
  proc.HGX = s["gx"];
  proc.HGY = s["gy"];
  proc.HRX = s["rx"];
  proc.HRY = s["ry"];
  // The listing does not give the cell size with the halftone. The first pattern supplies it,
  // since the patterns of one dictionary share a size, and the format stores each side in one
  // byte.
  if (!proc.HPATS.empty() && proc.HPATS[0] != nullptr) {
    proc.HPW = static_cast<uint8_t>(proc.HPATS[0]->Width());
    proc.HPH = static_cast<uint8_t>(proc.HPATS[0]->Height());
  }
  if (proc.HMMR) return proc.DecodeMMR(&stream, work);
  arith::Decoder decoder(&stream, work);
  std::vector<arith::Ctx> contexts(generic::ContextCount(proc.HTEMPLATE));
  return proc.DecodeArith(&decoder, contexts, work);
}

}  // namespace

// A name equal to the suffix itself is left out, as it has nothing in front of it. Sorting gives a
// stable order, which readdir does not promise. A folder that cannot be opened gives an empty
// list.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > suffix.size() && name.ends_with(suffix)) out.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Halftone patterns composed with AND or XNOR onto a black region, refinement of a part of the
// page, and symbol dictionaries that inherit contexts, refer to many dictionaries or refine with
// custom Huffman tables.
const char* KnownOriginal(const std::string& path) {
  static const char* const kFiles[] = {"bitmap-halftone-composite.jbig2",
                                       "bitmap-halftone-refine.jbig2",
                                       "bitmap-refine-page-subrect.jbig2",
                                       "bitmap-symbol-context-reuse-huffman-refagg.jbig2",
                                       "bitmap-symbol-context-reuse-refagg.jbig2",
                                       "bitmap-symbol-context-reuse.jbig2",
                                       "bitmap-symbol-manyrefs.jbig2",
                                       "bitmap-symbol-symhuffrefineone.jbig2",
                                       "bitmap-symbol-texthuffrefinecustom.jbig2",
                                       "bitmap-symbol-texthuffrefinecustomposdims.jbig2"};
  for (const char* name : kFiles) {
    // The added slash makes the whole file name count: "dir/x-bitmap-symbol-manyrefs.jbig2" does
    // not match, and neither does a bare name without a folder.
    if (path.ends_with(std::string("/") + name)) return "json/bitmap.bmp";
  }
  return nullptr;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the script once for all paths and pairs output line i with path i, so the script must print
// one line per path, also for a file it cannot list. Without TAVRY_JBIG2_TESTDATA every entry
// stays nullopt.
std::vector<std::optional<std::string>> ListRegions(const std::vector<std::string>& paths) {
  std::vector<std::optional<std::string>> out(paths.size());
  const char* testdata = std::getenv("TAVRY_JBIG2_TESTDATA");
  if (testdata == nullptr || paths.empty()) return out;
  std::string cmd = "python3 '" + std::string(testdata) + "/regions.py'";
  for (const std::string& p : paths) cmd += " '" + p + "'";
  std::string lines = RunCommand(cmd);
  size_t start = 0;
  // If the output ends early, the remaining entries stay nullopt.
  for (size_t i = 0; i < paths.size() && start < lines.size(); ++i) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    // With exceptions turned off, a line that is not JSON gives a discarded value instead of
    // throwing, and its entry stays nullopt.
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.contains("segments")) out[i] = line;
  }
  return out;
}

// `listing` should be a text that ListRegions returned, because this parse throws on bad JSON. One
// work budget covers the whole file. A further "page" entry replaces the bitmap, so the last page
// is the one returned.
Result<std::unique_ptr<page::Image>> DecodeListedPage(const std::vector<uint8_t>& file,
                                                      const std::string& listing) {
  json segs = json::parse(listing)["segments"];
  state::WorkBudget work;
  std::unique_ptr<page::Image> page;
  bool striped = false;
  Decoded done;
  for (const json& s : segs) {
    std::string kind = s["kind"];
    if (kind == "page") {
      striped = s["striped"];
      // A striped page starts one row high and grows as stripes and regions arrive.
      page = page::Image::New(I32(s["w"]), striped ? 1 : I32(s["h"]));
      if (!page) return Error::New("harness: page size");
      page->Fill(s["default_pixel"].get<int>() != 0);
      continue;
    }
    if (kind == "stripe") {
      if (!page) return Error::New("harness: stripe before page");
      // `row` is the index of the stripe's last row, so row 99 means a height of 100.
      if (striped) page->Expand(I32(s["row"]) + 1, false, &work);
      continue;
    }
    int64_t num = s["num"];
    if (kind == "patterns") {
      halftone::PDDProc pdd;
      pdd.HDMMR = s["mmr"].get<int>() != 0;
      pdd.HDTEMPLATE = s["template"];
      pdd.HDPW = s["pw"];
      pdd.HDPH = s["ph"];
      pdd.GRAYMAX = s["graymax"];
      bio::BitStream stream(file);
      stream.SetOffset(s["data"].get<uint64_t>());
      // The lambda is called at once, so both codings end in one Result and share the error check
      // below.
      Result<halftone::PatternDict> dict = [&]() -> Result<halftone::PatternDict> {
        if (pdd.HDMMR) return pdd.DecodeMMR(&stream, &work);
        arith::Decoder decoder(&stream, &work);
        std::vector<arith::Ctx> contexts(generic::ContextCount(pdd.HDTEMPLATE));
        return pdd.DecodeArith(&decoder, contexts, &work);
      }();
      if (!dict.ok()) return dict.error();
      done.patterns[num] = std::move(*dict);
      continue;
    }
    if (!page) return Error::New("harness: region before page");
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<page::Image> region,
                           DecodeRegion(file, s, done, page.get(), &work));
    // An intermediate region is not drawn; it waits in `done` for a refinement that refers to it.
    if (!s["immediate"].get<bool>()) {
      done.regions[num] = std::move(region);
      continue;
    }
    int32_t x = I32(s["x"]), y = I32(s["y"]);
    // A region can come before the entry that ends its stripe, so the page grows to fit: y 40 with
    // height 30 on a 50-row page makes it 70 rows.
    if (striped && y + region->Height() > page->Height()) {
      page->Expand(y + region->Height(), false, &work);
    }
    uint32_t op = s["op"];
    // A refinement of the page replaces the part it refines.
    if (kind == "refine" && s["refs"].empty()) op = page::kComposeReplace;
    region->ComposeTo(page.get(), x, y, op, &work);
  }
  if (!page) return Error::New("harness: no page");
  return page;
}

std::unique_ptr<page::Image> OraclePage(const std::string& path) {
  char name[] = "/tmp/jbig2_oracle_XXXXXX";
  // mkstemp creates the file and so reserves the name; the descriptor is not needed, as jbig2dec
  // writes by name. Each path after this point unlinks the file.
  int fd = mkstemp(name);
  if (fd < 0) return nullptr;
  close(fd);
  std::string errors =
      RunCommand("jbig2dec -q -t pbm -o '" + std::string(name) + "' '" + path + "' 2>&1");
  // RunCommand gives no exit status, so the merged error text is searched instead. If jbig2dec
  // cannot be started, the file stays empty and the header check below returns null.
  if (errors.find("FATAL") != std::string::npos) {
    unlink(name);
    return nullptr;  // jbig2dec 0.19 lacks intermediate generic regions, for one
  }
  std::vector<uint8_t> pbm = ReadFileBytes(name);
  unlink(name);
  // P4: "P4", whitespace, width, whitespace, height, one whitespace byte, packed rows.
  std::string head(pbm.begin(), pbm.begin() + std::min<size_t>(pbm.size(), 64));
  int w = 0, h = 0, used = 0;
  // %n stores the characters read so far and does not count towards the 2. For "P4 399 400" `used`
  // is 10, so with the single whitespace byte after it the rows start at 11.
  if (sscanf(head.c_str(), "P4 %d %d%n", &w, &h, &used) != 2) return nullptr;
  std::unique_ptr<page::Image> img = page::Image::New(w, h);
  size_t start = static_cast<size_t>(used) + 1;
  // The rows are copied as one block, which relies on Image packing them to whole bytes with 1 for
  // black, as PBM does.
  if (!img || pbm.size() < start + img->Data().size()) return nullptr;
  std::copy(pbm.begin() + static_cast<std::ptrdiff_t>(start),
            pbm.begin() + static_cast<std::ptrdiff_t>(start + img->Data().size()),
            img->Data().begin());
  return img;
}

std::unique_ptr<page::Image> ReadBmp(const std::string& path) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  // Reads n bytes with the lowest first: 3E 00 00 00 gives 62.
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
  };
  // 62 bytes hold the 14-byte file header, a 40-byte info header and two 4-byte palette entries.
  // The field at 28 is the bits per pixel.
  if (b.size() < 62 || b[0] != 'B' || b[1] != 'M' || le(28, 2) != 1) return nullptr;
  uint32_t offset = le(10, 4);
  int32_t w = static_cast<int32_t>(le(18, 4));
  int32_t h = static_cast<int32_t>(le(22, 4));
  // A positive height means that the last row is stored first; a negative one means top-down rows.
  bool bottom_up = h > 0;
  h = std::abs(h);
  size_t palette = 14 + le(14, 4);
  // Palette entry 0 counts as black when its three channels add up to less than 384. Its bits are
  // then inverted so that 1 means black: 0x0F becomes 0xF0.
  bool zero_is_black = b[palette] + b[palette + 1] + b[palette + 2] < 3 * 128;
  std::unique_ptr<page::Image> img = page::Image::New(w, h);
  // BMP rows are padded to four bytes, so a width of 399 takes 52. The copy below stops at the
  // image's own stride and leaves the rest of the padding behind.
  size_t stride = static_cast<size_t>((w + 31) / 32) * 4;
  if (!img || b.size() < offset + stride * static_cast<size_t>(h)) return nullptr;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row =
        b.data() + offset + stride * static_cast<size_t>(bottom_up ? h - 1 - y : y);
    for (int32_t i = 0; i < img->Stride(); ++i) {
      img->Row(y)[i] = zero_is_black ? static_cast<uint8_t>(~row[i]) : row[i];
    }
  }
  return img;
}

// Scans row by row from the top, so the pixel reported is the topmost, then leftmost. Comparing
// pixels instead of bytes keeps padding bits beyond the width out of the result.
std::string FirstDifference(const page::Image& a, const page::Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    return "size " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " vs " +
           std::to_string(b.Width()) + "x" + std::to_string(b.Height());
  }
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

}  // namespace tavry::jbig2
