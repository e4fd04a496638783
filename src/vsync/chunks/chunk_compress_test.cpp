#include "vsync/chunks/chunk_compress.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>

#include "base/heappeak/heap_peak_test_util.h"

namespace tavry::vsync {
namespace {

// A frame of `n` zero bytes, made piece by piece so the test never holds the whole payload; it
// states its size only when `stated` says so.
std::vector<uint8_t> ZeroFrame(size_t n, bool stated = false) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  if (stated) ZSTD_CCtx_setPledgedSrcSize(ctx, n);
  std::vector<uint8_t> zeros(1 << 20), out, buf(ZSTD_CStreamOutSize());
  for (size_t left = n; left > 0;) {
    size_t take = std::min(left, zeros.size());
    left -= take;
    ZSTD_inBuffer in{zeros.data(), take, 0};
    ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
    for (bool done = false; !done;) {
      ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
      size_t rc = ZSTD_compressStream2(ctx, &ob, &in, mode);
      out.insert(out.end(), buf.begin(), buf.begin() + ob.pos);
      done = mode == ZSTD_e_end ? rc == 0 : in.pos == in.size;
    }
  }
  ZSTD_freeCCtx(ctx);
  return out;
}

TEST(Compress, DecodingRefusesBadInput) {
  std::vector<uint8_t> frame = ZeroFrame(5000);
  EXPECT_EQ(DecompressPayload("VLT4", frame)->size(), 5000u);
  std::vector<uint8_t> cut(frame.begin(), frame.end() - 2);
  struct Case {
    std::string name, magic;
    std::vector<uint8_t> bytes;
    std::string prefix;
  } cases[] = {
      {"not a frame", "VLT4", {1, 2, 3, 4, 5}, "vsync: unreadable compressed payload: "},
      {"cut short", "VLT4", cut, "vsync: unreadable compressed payload: "},
      {"unknown magic", "VLT5", frame, "vsync: no decoder for magic \"VLT5\""},
      // A small frame that claims more than the cap is stopped while it decodes.
      {"above the cap", "VLT4", ZeroFrame(kMaxDecompressed + 1),
       "vsync: decompressed chunk is implausibly large"},
  };
  for (const Case& c : cases) {
    auto r = DecompressPayload(c.magic, c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Text().substr(0, c.prefix.size()), c.prefix) << c.name;
  }
  EXPECT_EQ(DecompressPayload("VLT4", ZeroFrame(kMaxDecompressed))->size(), kMaxDecompressed);
}

// A frame is decoded into memory only as large as what it truly holds: a refused one holds no
// more than a window, whatever it states, and an accepted one its own size.
TEST(Compress, DecodingTakesMemoryOnlyForWhatIsKept) {
  constexpr size_t kMiB = size_t{1} << 20;
  std::vector<uint8_t> two_frames = ZeroFrame(5000, true);  // the first frame states 5000 alone
  std::vector<uint8_t> second = ZeroFrame(3000);
  two_frames.insert(two_frames.end(), second.begin(), second.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    size_t size;  // 0: refused as implausibly large
  } cases[] = {
      {"a gigabyte stating nothing", ZeroFrame(size_t{1} << 30), 0},
      {"a gigabyte stating it", ZeroFrame(size_t{1} << 30, true), 0},
      {"24 MiB stating it", ZeroFrame(24 * kMiB, true), 24 * kMiB},
      {"24 MiB stating nothing", ZeroFrame(24 * kMiB), 24 * kMiB},
      {"more than the first frame states", two_frames, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::HeapPeak peak;
    auto r = DecompressPayload("VLT4", c.frame);
    EXPECT_LT(peak.Above(), c.size + kMiB) << "held " << peak.Above() << " bytes";
    if (c.size == 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Text(), "vsync: decompressed chunk is implausibly large");
    } else {
      ASSERT_TRUE(r.ok()) << r.error().Text();
      EXPECT_EQ(r->size(), c.size);
      EXPECT_TRUE(std::all_of(r->begin(), r->end(), [](uint8_t b) { return b == 0; }));
    }
  }
}

}  // namespace
}  // namespace tavry::vsync
