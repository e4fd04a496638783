// Speed of the JPEG 2000 front half: main headers (and JP2 boxes) of every fixture, and tier-2
// with its packet iteration over kodak_2layers_lrcp.j2c and p0_08.j2k in packets a second and
// MB/s; opj_dump -i on the same files for scale (a whole process, so startup included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/pi.h"
#include "pdfrender/jpx/t2.h"

namespace {

using namespace tavry::pdfrender::jpx;
namespace fs = std::filesystem;

const std::string kRoot = std::string(TAVRY_SHARED_DIR) + "/fixtures/jpeg2000";

// A file that cannot be read gives an empty vector, which callers must check for themselves.
std::vector<uint8_t> Load(const std::string& path) {
  auto s = tavry::base::ReadFile(path);
  return s.ok() ? std::vector<uint8_t>(s->begin(), s->end()) : std::vector<uint8_t>{};
}

// Collects path and contents of the fixtures, picked by extension, from the three suites. A suite
// that is not checked out is passed over, so the "files" counter tells how much a run covered.
std::vector<std::pair<std::string, std::vector<uint8_t>>> AllFixtures() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (const char* sub :
       {"openjpeg-conformance", "openjpeg-nonregression", "serenity-test-inputs"}) {
    fs::path dir = fs::path(kRoot) / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      if (ext == ".j2k" || ext == ".j2c" || ext == ".jp2" || ext == ".jpf" || ext == ".jpc") {
        out.emplace_back(e.path().string(), Load(e.path().string()));
      }
    }
  }
  return out;
}

// Tells a raw codestream, which opens with the SOC marker FF 4F, from a JP2 file, which opens with
// a box. Data shorter than two bytes counts as not a codestream.
bool IsCodestream(const std::vector<uint8_t>& d) {
  return d.size() >= 2 && d[0] == 0xFF && d[1] == 0x4F;
}

void BM_HeadersOfAllFixtures(benchmark::State& state) {
  auto files = AllFixtures();
  for (auto _ : state) {
    for (const auto& [path, data] : files) {
      if (IsCodestream(data)) {
        // Only the cost of opening matters here: a fixture that is refused is timed like one that
        // is accepted.
        benchmark::DoNotOptimize(OpenJ2K(data, Limits{}).ok());
      } else {
        benchmark::DoNotOptimize(OpenJP2(data, Limits{}).ok());
      }
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_HeadersOfAllFixtures)->Unit(benchmark::kMillisecond);

// Tier-2 of a codestream whose one tile part follows the main header with SOD at once.
void BM_Tier2(benchmark::State& state, const std::string& name) {
  std::vector<uint8_t> cs = Load(kRoot + "/" + name);
  // This untimed probe checks that the file has the expected shape and supplies the parameters for
  // counting packets.
  J2k probe{Limits{}};
  Stream s(cs);
  if (cs.empty() || !ReadHeader(probe, s).ok() || probe.cp.tcps.size() != 1) {
    state.SkipWithError("fixture missing or not a single tile");
    return;
  }
  // The header reader stops just behind the two-byte SOT marker. The rest of that segment takes 10
  // bytes (length 2, tile 2, part length 4, part number 1, part count 1), so an SOD marker, FF 93,
  // must follow at once.
  size_t start = s.Tell() + 10;
  if (start + 2 > cs.size() || cs[start] != 0xFF || cs[start + 1] != 0x93) {
    state.SkipWithError("tile part header not empty");
    return;
  }
  // Leaves out the SOD marker in front and the two-byte EOC marker at the end: with start = 200 in
  // a file of 1,000 bytes, the packets run from 202 up to 998, which is 796 bytes.
  std::span<const uint8_t> data(cs.data() + start + 2, cs.size() - start - 4);
  int64_t budget = kWorkBudget;
  auto set = PiCreateDecode(probe.header_image, probe.cp, 0, &budget);
  int64_t packets = 0;
  // Walks the packet sequence without decoding, just to learn how many packets one pass handles.
  for (PacketIterator& pi : (*set)->iterators) {
    (void)pi.Iterate([&](const PacketIterator&) -> tavry::base::Result<void> {
      ++packets;
      return {};
    });
  }
  for (auto _ : state) {
    // Decoding fills the tile structures, so each pass starts from a new object. Reading the
    // header and setting up the tile are therefore timed together with tier-2.
    J2k j2k{Limits{}};
    Stream st(cs);
    if (!ReadHeader(j2k, st).ok() || !j2k.tcd->InitDecodeTile(0).ok() ||
        !T2Decode(*j2k.tcd, data).ok()) {
      state.SkipWithError("tier-2 failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * packets);
  // Counts the whole file, headers included, and not just the packet data.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK_CAPTURE(BM_Tier2, kodak, std::string("openjpeg-nonregression/kodak_2layers_lrcp.j2c"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tier2, p0_08, std::string("openjpeg-conformance/p0_08.j2k"))
    ->Unit(benchmark::kMillisecond);

// Starts the tool through the shell once per iteration. Its work happens in a child process, so it
// shows in the wall-clock time and not in this process's CPU time.
void BM_OpjDump(benchmark::State& state, const std::string& name) {
  std::string cmd = "opj_dump -i '" + kRoot + "/" + name + "' >/dev/null 2>&1";
  if (std::system("command -v opj_dump >/dev/null") != 0) {
    state.SkipWithError("opj_dump not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK_CAPTURE(BM_OpjDump, kodak, std::string("openjpeg-nonregression/kodak_2layers_lrcp.j2c"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpjDump, p0_08, std::string("openjpeg-conformance/p0_08.j2k"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
