#include "vsync/chunks/chunk_compress.h"

#include <fmt/format.h>
#include <zstd.h>

#include <array>
#include <memory>
#include <optional>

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

namespace {

const base::Error ErrImplausiblyLarge =
    base::Error::New("vsync: decompressed chunk is implausibly large");

using Decoder = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

// One decoding of every frame in `stored`. With `out` null the output passes through a small
// window and is only counted; otherwise it is written to `out`, which has room for `cap` bytes.
// Returns the output's length; more than `cap` bytes is ErrImplausiblyLarge.
base::Result<size_t> DecodePass(ZSTD_DCtx* ctx, base::ByteSpan stored, size_t cap, uint8_t* out) {
  ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
  std::array<uint8_t, 16 << 10> window;
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  size_t produced = 0;
  for (;;) {
    // Once `out` is full, the window tells whether anything more would come.
    ZSTD_outBuffer ob = out != nullptr && produced < cap
                            ? ZSTD_outBuffer{out + produced, cap - produced, 0}
                            : ZSTD_outBuffer{window.data(), window.size(), 0};
    size_t rc = ZSTD_decompressStream(ctx, &ob, &in);
    produced += ob.pos;
    if (ZSTD_isError(rc)) {
      return base::Error::New(
          fmt::format("vsync: unreadable compressed payload: {}", ZSTD_getErrorName(rc)));
    }
    if (produced > cap) return ErrImplausiblyLarge;
    if (rc == 0 && in.pos == in.size) return produced;  // the last frame is complete
    if (ob.pos < ob.size && in.pos == in.size) {
      return base::Error::New("vsync: unreadable compressed payload: the frame is cut short");
    }
  }
}

// The payload decoded straight into memory of the size its frame states, when the frame states
// one within the cap and tells the truth; nullopt otherwise.
std::optional<base::Result<std::vector<uint8_t>>> DecodeAsStated(ZSTD_DCtx* ctx,
                                                                 base::ByteSpan stored) {
  unsigned long long stated = ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (stated == ZSTD_CONTENTSIZE_UNKNOWN || stated == ZSTD_CONTENTSIZE_ERROR ||
      stated > kMaxDecompressed) {
    return std::nullopt;
  }
  std::vector<uint8_t> out(static_cast<size_t>(stated));
  auto n = DecodePass(ctx, stored, out.size(), out.data());
  if (n.ok() && *n == out.size()) return out;
  if (!n.ok() && !base::Is(n.error(), ErrImplausiblyLarge)) return n.error();
  return std::nullopt;
}

}  // namespace

base::Result<std::vector<uint8_t>> DecompressPayload(std::string_view magic,
                                                     base::ByteSpan stored) {
  if (magic == chunk::kMagicPlain) return std::vector<uint8_t>(stored.begin(), stored.end());
  if (magic != chunk::kMagicZstd) {
    return base::Error::New(fmt::format("vsync: no decoder for magic {}", base::Quote(magic)));
  }
  Decoder ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return base::Error::New("vsync: no zstd decoder");
  // Never memory from what a frame claims alone: the frames this program writes state their
  // size and decode once into exactly that; any other frame is first decoded only to count its
  // output, so that a refused one holds no more than a window.
  if (auto stated = DecodeAsStated(ctx.get(), stored)) return *std::move(stated);
  TAVRY_ASSIGN_OR_RETURN(size_t size, DecodePass(ctx.get(), stored, kMaxDecompressed, nullptr));
  std::vector<uint8_t> out(size);
  TAVRY_ASSIGN_OR_RETURN(size_t written, DecodePass(ctx.get(), stored, size, out.data()));
  if (written != size) {  // the same frames decode the same way twice
    return base::Error::New("vsync: unreadable compressed payload: it decodes two ways");
  }
  return out;
}

}  // namespace tavry::vsync
