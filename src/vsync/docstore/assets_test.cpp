/*
 * Checks the manifest format from both sides: what the encoder writes must decode to the same
 * values, and bytes altered or assembled by hand must be refused with the right error. Splitting
 * is tried on sizes around a piece boundary, and the rule tying count to size is put to the
 * encoder and the decoder separately, since a peer's bytes never pass through this encoder.
 */
#include "vsync/docstore/assets.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/sha256.h"

namespace tavry::vsync {
namespace {

TEST(AssetManifest, RoundTripAndDamage) {
  // 3 KiB past one full piece, so the size calls for exactly two digests.
  AssetManifest m{int64_t{kAssetPieceSize} + 3 * 1024, "image/png", {Hash32{1}, Hash32{2}}};
  std::vector<uint8_t> bytes = EncodeAssetManifest(m).value();
  // 21 fixed bytes, 9 for "image/png" and two digests of 32.
  ASSERT_EQ(bytes.size(), 21u + 9 + 64);
  AssetManifest back = DecodeAssetManifest(bytes).value();
  EXPECT_EQ(back.size, m.size);
  EXPECT_EQ(back.media_type, m.media_type);
  EXPECT_EQ(back.pieces, m.pieces);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> hurt;
    base::Error want;
  };
  // The offsets follow the layout: size from 7, type length from 15, and the count at 17 + 9,
  // behind the type. Setting byte 15 to 0xFF makes the type length 0xFF09, or 65,289.
  const std::vector<Case> cases = {
      {"trailing byte", [](auto& b) { b.push_back(0); }, ErrMalformedManifest},
      {"cut short", [](auto& b) { b.pop_back(); }, ErrMalformedManifest},
      {"magic", [](auto& b) { b[0] = 'W'; }, ErrMalformedManifest},
      {"top bit of the size", [](auto& b) { b[7] = 0x80; }, ErrMalformedManifest},
      {"type longer than the rest", [](auto& b) { b[15] = 0xFF; }, ErrMalformedManifest},
      {"count past the limit",
       [](auto& b) {
         // Writes 0x4001, which is 16,385 and one over the limit. The decoder tests the limit
         // before it compares the remaining length, hence ErrAssetTooLarge although only two
         // digests follow.
         b[17 + 9] = 0;
         b[17 + 9 + 1] = 0;
         b[17 + 9 + 2] = 0x40;
         b[17 + 9 + 3] = 0x01;
       },
       ErrAssetTooLarge},
      {"short", [](auto& b) { b.resize(20); }, ErrMalformedManifest},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no damage carries over to the next.
    std::vector<uint8_t> hurt = bytes;
    c.hurt(hurt);
    auto decoded = DecodeAssetManifest(hurt);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_TRUE(base::Is(decoded.error(), c.want)) << c.name << ": " << decoded.error().Text();
  }
  // The size no longer fits the count either, but the encoder tests the limit first.
  m.pieces.resize(kMaxAssetPieces + 1);
  EXPECT_EQ(EncodeAssetManifest(m).error().Text(),
            "vsync: asset larger than the maximum: more than 16384 pieces");
}

TEST(AssetManifest, SplitsAtWholePieces) {
  for (size_t size : {size_t{0}, size_t{1}, kAssetPieceSize, kAssetPieceSize + 1}) {
    std::string content(size, 'x');
    // A distinct last byte makes the final piece's digest depend on the right range: at 1 MiB + 1
    // that piece is the single byte 'y'.
    if (size > 0) content.back() = 'y';
    std::istringstream in(content);
    AssetManifest m = AssetManifestFrom(in, "text/plain").value();
    EXPECT_EQ(m.size, static_cast<int64_t>(size));
    // Rounding up gives 0, 1, 1 and 2 pieces for the four sizes.
    ASSERT_EQ(m.pieces.size(), (size + kAssetPieceSize - 1) / kAssetPieceSize) << size;
    if (size > 0) {
      const size_t last = m.pieces.size() - 1;
      EXPECT_EQ(
          m.pieces[last],
          base::Sha256Of(base::Bytes(std::string_view(content).substr(last * kAssetPieceSize))));
    }
    EXPECT_EQ(EncodeAssetManifest(m)->size(), 21 + 10 + 32 * m.pieces.size());
  }
}

// A count that is not the size's would let a few bytes of manifest claim 16 GiB, or name pieces
// that are not full.
TEST(AssetManifest, CountMustBeTheSizes) {
  struct Case {
    int64_t size;
    size_t count;
    bool ok;
  };
  const int64_t mib = kAssetPieceSize;
  // Zero, one byte and both sides of a piece boundary, each also with a count one off, up to the
  // largest attachment allowed: 16,384 full pieces, or 16 GiB.
  const std::vector<Case> cases = {{0, 0, true},
                                   {1, 1, true},
                                   {mib, 1, true},
                                   {mib + 1, 2, true},
                                   {0, 1, false},
                                   {1, 0, false},
                                   {mib, 2, false},
                                   {mib + 1, 1, false},
                                   {int64_t{1} << 40, 1, false},
                                   {2 * mib, 1, false},
                                   {16384 * mib, 16384, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    AssetManifest m{c.size, "audio/ogg", std::vector<Hash32>(c.count, Hash32{7})};
    auto encoded = EncodeAssetManifest(m);
    EXPECT_EQ(encoded.ok(), c.ok);
    // The same manifest written by hand, as a peer could send it.
    m.size = 0;
    m.pieces.clear();
    // The encoder refuses the bad pairs, so an empty manifest is encoded and patched. With no
    // digests behind it, the count is the last 4 of its 30 bytes.
    std::vector<uint8_t> bytes = EncodeAssetManifest(m).value();
    for (int i = 0; i < 8; ++i)
      bytes[7 + i] = static_cast<uint8_t>(uint64_t(c.size) >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
      bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(c.count >> (24 - 8 * i));
    // As many digests as claimed, so the length check passes and only the tie between count and
    // size can refuse the bytes.
    for (size_t i = 0; i < c.count; ++i) bytes.insert(bytes.end(), 32, 7);
    auto decoded = DecodeAssetManifest(bytes);
    ASSERT_EQ(decoded.ok(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(base::Is(decoded.error(), ErrMalformedManifest)) << decoded.error().Text();
    }
  }
  // 2^40 bytes would need 1,048,576 pieces. One piece is within the limit, so the error names the
  // mismatch and both numbers.
  AssetManifest big{int64_t{1} << 40, "", std::vector<Hash32>(1)};
  EXPECT_EQ(EncodeAssetManifest(big).error().Text(),
            "vsync: malformed asset manifest: 1 pieces for 1099511627776 bytes");
}

}  // namespace
}  // namespace tavry::vsync
