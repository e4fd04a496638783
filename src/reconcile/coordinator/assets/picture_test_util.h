// What the tests of pictures in notes share: pictures of noise of a chosen size, and a stand-in
// for sharing that has every note carried by a second scope once switched on.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_PICTURE_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_PICTURE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/panic.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_carriage.h"
#include "reconcile/test_dir_test_util.h"
#include "thumb/picture.h"

namespace tavry::reconcile {

// The picture as a JPEG, padded after its end marker to exactly `size` bytes when that is larger.
inline std::string PaddedJpeg(const thumb::Rgb& rgb, size_t size) {
  std::string jpeg = thumb::EncodeJpeg(rgb, 95).value();
  if (jpeg.size() < size) jpeg.resize(size, '\0');
  return jpeg;
}

// A JPEG of noise, padded as PaddedJpeg.
inline std::string NoiseJpeg(int side, size_t size, uint32_t seed) {
  thumb::Rgb rgb{side, side, std::vector<uint8_t>(3u * side * side)};
  std::mt19937 gen(seed);
  for (uint8_t& b : rgb.pixels) b = static_cast<uint8_t>(gen());
  return PaddedJpeg(rgb, size);
}

// A white JPEG with one line of text across its middle as the text reader finds it: a black bar
// 4 pixels high and 4 pixels in from either side. Padded as PaddedJpeg.
inline std::string LineJpeg(int side, size_t size) {
  thumb::Rgb rgb{side, side, std::vector<uint8_t>(3u * side * side, 255)};
  for (int y = side / 2 - 2; y < side / 2 + 2; ++y) {
    std::fill_n(&rgb.pixels[3u * (y * side + 4)], 3u * (side - 8), 0);
  }
  return PaddedJpeg(rgb, size);
}

class TwoScopes : public HomeOnlyCarriage {
 public:
  explicit TwoScopes(vsync::ScopeID extra) : extra_(extra) {}
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID&, const vsync::ScopeID&) override {
    if (!on) return {};
    return {extra_};
  }
  std::atomic<bool> on{false};

 private:
  vsync::ScopeID extra_;
};

// Options whose seams carry attachments through `scopes`.
inline OpenOptions CarryingInto(std::shared_ptr<ScopeCarriage> scopes) {
  OpenOptions options;
  options.attach = [scopes](Coordinator&, VaultSeams& seams) { seams.carriage = scopes; };
  return options;
}

inline void Put(const std::string& path, std::string_view bytes) {
  (void)base::MakeDirs(path.substr(0, path.rfind('/')), 0755);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A plain-files vault whose note Pics.md embeds pictures put under it beforehand.
class PictureNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(localsettings::Update(dir_.root(), nullptr, [](auto& s) {
                  s.plaintext_files = true;
                }).ok());
  }
  // Opens the vault with `body` at Pics.md, its embeds imported and its projection current.
  void OpenWith(const std::string& body, OpenOptions options = {}) {
    Put(dir_ / "Pics.md", body);
    auto c = Coordinator::Open(dir_.root(), std::move(options));
    if (!c.ok()) throw base::Panic(c.error().Text());
    c_ = std::move(*c);
    TakeEmbeds();
  }
  // Imports the embeds of Pics.md and waits until its projection names them by reference.
  void TakeEmbeds() {
    Counted done = c_->assets().ImportNoteAssets("Pics.md");
    ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
    note_ = *Inside(*c_).index().IDForPath("Pics.md");
    ASSERT_TRUE(Eventually([&] {
      Inside(*c_).engine().Drain();
      auto text = c_->notes().NoteRefText("Pics.md");
      return text && text->find("](assets/") == std::string::npos;
    }));
  }
  std::string Ref(const std::string& path) {
    return "tavry-asset:" + Inside(*c_).assets().DigestFor(path).value() + ".jpg";
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  vsync::NoteID note_{};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_PICTURE_TEST_UTIL_H_
