#include "vsync/chunks/chunk_compress.h"

#include <gtest/gtest.h>
#include <zstd.h>

namespace tavry::vsync {
namespace {

// A frame of `n` zero bytes, made piece by piece so the test never holds the whole payload.
std::vector<uint8_t> ZeroFrame(size_t n) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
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

}  // namespace
}  // namespace tavry::vsync
