#include "vsync/chunks/chunk_compress.h"

#include <fmt/format.h>
#include <zstd.h>

#include <memory>

#include "base/quote.h"
#include "vsync/chunks/chunk_format.h"

namespace tavry::vsync {
namespace {

constexpr size_t kMinCompress = 1024;
constexpr int kLevel = 3;

bool NeverCompressed(uint8_t kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 7; }

}  // namespace

std::string_view StoredPayload::Magic() const {
  return compressed ? chunk::kMagicZstd : chunk::kMagicPlain;
}

StoredPayload CompressPayload(uint8_t kind, base::ByteSpan payload) {
  if (payload.size() < kMinCompress || NeverCompressed(kind)) return {};
  size_t limit = payload.size() - std::max(kMinCompress, payload.size() / 8);
  std::vector<uint8_t> frame(ZSTD_compressBound(payload.size()));
  size_t n = ZSTD_compress(frame.data(), frame.size(), payload.data(), payload.size(), kLevel);
  if (ZSTD_isError(n) || n > limit) return {};
  frame.resize(n);
  return {std::move(frame), true};
}

base::Result<std::vector<uint8_t>> DecompressPayload(std::string_view magic,
                                                     base::ByteSpan stored) {
  if (magic == chunk::kMagicPlain) return std::vector<uint8_t>(stored.begin(), stored.end());
  if (magic != chunk::kMagicZstd) {
    return base::Error::New(fmt::format("vsync: no decoder for magic {}", base::Quote(magic)));
  }
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return base::Error::New("vsync: no zstd decoder");
  // Grown as the frame decodes, never from the size the frame claims.
  std::vector<uint8_t> out(
      std::min<size_t>(std::max<size_t>(stored.size() * 4, 4096), kMaxDecompressed + 1));
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  size_t produced = 0;
  for (;;) {
    ZSTD_outBuffer ob{out.data(), out.size(), produced};
    size_t rc = ZSTD_decompressStream(ctx.get(), &ob, &in);
    produced = ob.pos;
    if (ZSTD_isError(rc)) {
      return base::Error::New(
          fmt::format("vsync: unreadable compressed payload: {}", ZSTD_getErrorName(rc)));
    }
    if (produced > kMaxDecompressed) {
      return base::Error::New("vsync: decompressed chunk is implausibly large");
    }
    if (rc == 0 && in.pos == in.size) break;  // the last frame is complete
    if (ob.pos < ob.size) {
      if (in.pos == in.size) {
        return base::Error::New("vsync: unreadable compressed payload: the frame is cut short");
      }
      continue;
    }
    out.resize(std::min(out.size() * 2, kMaxDecompressed + 1));
  }
  out.resize(produced);
  return out;
}

}  // namespace tavry::vsync
