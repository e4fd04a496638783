// Whole JPEG 2000 decodes beside libopenjp2's opj_decode on the same bytes in the same run:
// test_lossless.j2k and p0_08.j2k (5-3, many layers), kodak_2layers_lrcp.j2c (9-7, 2048 × 1556)
// at reduction 0 and 2. Both decoders use as many threads as the process may run on: compare
// `taskset -c 0` with `taskset -c 0-7`.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/worker_pool.h"
#include "pdfrender/jpx/decode.h"

namespace {

using namespace tavry::pdfrender::jpx;

const std::string kRoot = std::string(TAVRY_SHARED_DIR) + "/fixtures/jpeg2000/";

std::vector<uint8_t> Load(const std::string& name) {
  auto s = tavry::base::ReadFile(kRoot + name);
  return s.ok() ? std::vector<uint8_t>(s->begin(), s->end()) : std::vector<uint8_t>{};
}

// The benchmark argument is the number of highest resolution levels to leave out: at 2, the 2048 ×
// 1556 image comes out as 512 × 389.
void BM_Ours(benchmark::State& state, const std::string& name) {
  std::vector<uint8_t> cs = Load(name);
  Limits limits;
  limits.reduce = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    auto r = DecodeJ2K(cs, limits);
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->comps.data());
  }
  // These are compressed input bytes, so reductions 0 and 2 are credited with the same amount per
  // pass although the second produces fewer pixels.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
  state.counters["threads"] = static_cast<double>(tavry::base::Processors());
}

// The read position behind the stream callbacks below. The bytes are borrowed and must outlive the
// stream; pos stays between 0 and their size.
struct Mem {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};

// Copies what is left when less than n remains: with 10 bytes and pos 8, a request for 4 yields 2.
// The next call returns -1, which is how OpenJPEG recognizes the end of the data; 0 would not say
// so.
OPJ_SIZE_T MemRead(void* buf, OPJ_SIZE_T n, void* user) {
  Mem* m = static_cast<Mem*>(user);
  if (m->pos >= m->data->size()) return static_cast<OPJ_SIZE_T>(-1);
  size_t k = std::min<size_t>(n, m->data->size() - m->pos);
  std::memcpy(buf, m->data->data() + m->pos, k);
  m->pos += k;
  return k;
}

// Stops at the end of the data and reports the distance really moved: from pos 8 of 10, a skip of
// 5 returns 2.
OPJ_OFF_T MemSkip(OPJ_OFF_T n, void* user) {
  Mem* m = static_cast<Mem*>(user);
  size_t k = std::min<size_t>(static_cast<size_t>(n), m->data->size() - m->pos);
  m->pos += k;
  return static_cast<OPJ_OFF_T>(k);
}

// Seeks to an absolute offset. The end itself is allowed, and a refused offset leaves the position
// as it was.
OPJ_BOOL MemSeek(OPJ_OFF_T n, void* user) {
  Mem* m = static_cast<Mem*>(user);
  if (n < 0 || static_cast<size_t>(n) > m->data->size()) return OPJ_FALSE;
  m->pos = static_cast<size_t>(n);
  return OPJ_TRUE;
}

// Runs one complete decode with a stream and codec of its own, so setup and teardown are part of
// the time measured for the library.
bool OpjDecode(const std::vector<uint8_t>& cs, uint32_t reduce) {
  Mem mem{&cs};
  opj_stream_t* s = opj_stream_default_create(OPJ_TRUE);
  // The null free function keeps the library from trying to release mem, which lives on this stack
  // frame.
  opj_stream_set_user_data(s, &mem, nullptr);
  opj_stream_set_user_data_length(s, cs.size());
  opj_stream_set_read_function(s, MemRead);
  opj_stream_set_skip_function(s, MemSkip);
  opj_stream_set_seek_function(s, MemSeek);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  // Set after the defaults are filled in, since those would overwrite it, and before
  // opj_setup_decoder reads it.
  params.cp_reduce = reduce;
  opj_setup_decoder(codec, &params);
  // The thread count has to be set after the decoder's setup and before the header is read.
  opj_codec_set_threads(codec, static_cast<int>(tavry::base::Processors()));
  opj_image_t* image = nullptr;
  // The chain stops at the first failing step. If the header fails, image may still be null, which
  // opj_image_destroy accepts, so the cleanup below serves success and failure alike.
  bool ok = opj_read_header(s, codec, &image) && opj_decode(codec, s, image) &&
            opj_end_decompress(codec, s);
  opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(s);
  return ok;
}

void BM_Openjp2(benchmark::State& state, const std::string& name) {
  std::vector<uint8_t> cs = Load(name);
  for (auto _ : state) {
    if (!OpjDecode(cs, static_cast<uint32_t>(state.range(0)))) {
      state.SkipWithError("opj_decode failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
}

// Registers both decoders on one file at full resolution, so they run next to each other under the
// same label. The last statement has no semicolon; the use of the macro supplies it.
#define JPX_PAIR(label, file)                                                                  \
  BENCHMARK_CAPTURE(BM_Ours, label, std::string(file))->Arg(0)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Openjp2, label, std::string(file))->Arg(0)->Unit(benchmark::kMillisecond)

JPX_PAIR(test_lossless, "openjpeg-nonregression/test_lossless.j2k");
JPX_PAIR(p0_08, "openjpeg-conformance/p0_08.j2k");
JPX_PAIR(kodak, "openjpeg-nonregression/kodak_2layers_lrcp.j2c");
// Written out by hand because JPX_PAIR fixes the reduction at 0.
BENCHMARK_CAPTURE(BM_Ours, kodak_reduce2,
                  std::string("openjpeg-nonregression/kodak_2layers_lrcp.j2c"))
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Openjp2, kodak_reduce2,
                  std::string("openjpeg-nonregression/kodak_2layers_lrcp.j2c"))
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
