#include "vsync/docstore/assets.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavry::vsync {
namespace {

TEST(AssetManifest, RoundTripAndDamage) {
  AssetManifest m{3 * 1024, "image/png", {Hash32{1}, Hash32{2}}};
  std::vector<uint8_t> bytes = EncodeAssetManifest(m).value();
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
  const std::vector<Case> cases = {
      {"trailing byte", [](auto& b) { b.push_back(0); }, ErrMalformedManifest},
      {"cut short", [](auto& b) { b.pop_back(); }, ErrMalformedManifest},
      {"magic", [](auto& b) { b[0] = 'W'; }, ErrMalformedManifest},
      {"top bit of the size", [](auto& b) { b[7] = 0x80; }, ErrMalformedManifest},
      {"type longer than the rest", [](auto& b) { b[15] = 0xFF; }, ErrMalformedManifest},
      {"count past the limit",
       [](auto& b) {
         b[17 + 9] = 0;
         b[17 + 9 + 1] = 0;
         b[17 + 9 + 2] = 0x40;
         b[17 + 9 + 3] = 0x01;
       },
       ErrAssetTooLarge},
      {"short", [](auto& b) { b.resize(20); }, ErrMalformedManifest},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> hurt = bytes;
    c.hurt(hurt);
    auto decoded = DecodeAssetManifest(hurt);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_TRUE(base::Is(decoded.error(), c.want)) << c.name << ": " << decoded.error().Text();
  }
  m.pieces.resize(kMaxAssetPieces + 1);
  EXPECT_EQ(EncodeAssetManifest(m).error().Text(),
            "vsync: asset larger than the maximum: more than 16384 pieces");
}

TEST(AssetManifest, SplitsAtWholePieces) {
  for (size_t size : {size_t{0}, size_t{1}, kAssetPieceSize, kAssetPieceSize + 1}) {
    std::istringstream in(std::string(size, 'x'));
    SplitAsset split = SplitAssetFrom(in, "text/plain").value();
    EXPECT_EQ(split.manifest.size, static_cast<int64_t>(size));
    EXPECT_EQ(split.pieces.size(), (size + kAssetPieceSize - 1) / kAssetPieceSize) << size;
    EXPECT_EQ(split.manifest.pieces.size(), split.pieces.size());
  }
}

}  // namespace
}  // namespace tavry::vsync
